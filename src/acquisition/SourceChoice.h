#pragma once

namespace Zentrix {

class TRunCore;
struct TMeterSection;
struct TScpiSettings;

// A SCPI meter as the section describes it.
TScpiSettings ScpiSettingsOf(const TMeterSection &meter);

// The run's source as a meter section asks: a SCPI meter for driver scpi, the libsigrok device of
// any other driver it names; otherwise the serial meter of the PORT row in place of a device chosen
// before (a source of another kind, such as a test's, stays). Throws SigrokError for a driver that
// cannot be made, AppError for a SCPI connection it cannot read.
void ChooseSource(TRunCore &core, const TMeterSection &meter);

} // namespace Zentrix
