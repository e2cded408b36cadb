/*
 * Turns a meter section into the run's reading source: a SCPI source from the section's copied
 * fields, or a libsigrok source for another named driver.
 */
#include "acquisition/SourceChoice.h"

#include "acquisition/RunCore.h"
#include "acquisition/ScpiSource.h"
#include "acquisition/SigrokSource.h"
#include "settings/Sections.h"

namespace Zentrix {

TScpiSettings ScpiSettingsOf(const TMeterSection &meter)
{
    TScpiSettings s;
    s.Conn = meter.Conn;
    s.SerialComm = meter.SerialComm;
    s.Setup = meter.Setup;
    s.Queries = meter.Queries;
    s.Functions = meter.Functions;
    return s;
}

void ChooseSource(TRunCore &core, const TMeterSection &meter)
{
    if (meter.IsScpi())
        core.SetSource(std::make_unique<TScpiSource>(ScpiSettingsOf(meter)));
    else if (!meter.Driver.isEmpty())
        core.SetSource(MakeSigrokSource(meter.Driver, meter.Conn, meter.SerialComm));
    else if (dynamic_cast<TSigrokSource *>(core.Source()) || dynamic_cast<TScpiSource *>(core.Source()))
        core.SetSource(nullptr);
}

} // namespace Zentrix
