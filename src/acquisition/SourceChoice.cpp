#include "acquisition/SourceChoice.h"

#include "acquisition/RunCore.h"
#include "acquisition/SigrokSource.h"
#include "settings/Sections.h"

namespace Zentrix {

void ChooseSource(TRunCore &core, const TMeterSection &meter)
{
    if (!meter.Driver.isEmpty())
        core.SetSource(MakeSigrokSource(meter.Driver, meter.Conn, meter.SerialComm));
    else if (dynamic_cast<TSigrokSource *>(core.Source()))
        core.SetSource(nullptr);
}

} // namespace Zentrix
