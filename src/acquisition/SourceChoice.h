#pragma once

namespace Zentrix {

class TRunCore;
struct TMeterSection;

// The run's source as a meter section asks: the libsigrok device of its driver when it names one;
// otherwise the serial meter of the PORT row in place of a libsigrok device chosen before (a source
// of another kind, such as a test's, stays). Throws SigrokError for a driver that cannot be made.
void ChooseSource(TRunCore &core, const TMeterSection &meter);

} // namespace Zentrix
