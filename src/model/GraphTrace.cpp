/*
 * Keeps a Graph window's extreme texts together with their judgements, and works out the function
 * and unit panel texts from a reading line. ClearExtremes empties the texts, and Fold treats an
 * empty text as having no extreme yet.
 */
#include "model/GraphTrace.h"

#include "base/ReadingLine.h"

#include <utility>

namespace Zentrix {

void GraphTrace::SetMin(const QString &t, const ValueJudge *judged)
{
    m_minText = t;
    // A caller that has already judged the value passes that judgement, so the text is not judged
    // a second time.
    m_minJudge = judged ? *judged : JudgeValue(t);
}

void GraphTrace::SetMax(const QString &t, const ValueJudge *judged)
{
    m_maxText = t;
    m_maxJudge = judged ? *judged : JudgeValue(t);
}

void GraphTrace::ClearExtremes()
{
    SetMax(QString());
    SetMin(QString());
}

void GraphTrace::ShowFunction(int channel, QStringView main, QStringView line)
{
    const QStringView unit = TrimControls(UnitOf(line));
    m_unitText = unit.toString();
    const QStringView code = CodeOf(line);
    static const std::pair<QLatin1String, QLatin1String> names[] = {
        {QLatin1String("OH"), QLatin1String("Ohm")},  {QLatin1String("DI"), QLatin1String("DIODE")},
        {QLatin1String("FR"), QLatin1String("FREQ")}, {QLatin1String("CA"), QLatin1String("CAP")},
        {QLatin1String("LO"), QLatin1String("LOGIC")}, {QLatin1String("TE"), QLatin1String("TEMP")},
        {QLatin1String("HF"), QLatin1String("hFE")},  {QLatin1String("WT"), QLatin1String("WATT")},
        {QLatin1String("CO"), QLatin1String("PF")},
    };
    m_funcText = code.toString();
    // A code found in the table is shown by its name; any other code is shown as it stands.
    for (const auto &[c, name] : names)
        if (code == c)
            m_funcText = name;
    const QStringView mainCode = CodeOf(main);
    // Per-channel overrides replace the table's result, some of them depending on the main line's
    // code: for example, sub3 under a main LO code shows DC in V whatever its own line says.
    switch (channel) {
    case 1:
        if (code.trimmed() == QLatin1String("$")) {
            m_funcText = QStringLiteral("P/Hour");
            m_unitText = QStringLiteral("$");
        }
        if (mainCode == QLatin1String("WT") && unit == QLatin1String("A"))
            m_funcText = QStringLiteral("AC");
        break;
    case 2:
        if (mainCode == QLatin1String("FR") && code.trimmed().isEmpty())
            m_funcText = QStringLiteral("DC");
        break;
    case 3:
        if (mainCode == QLatin1String("LO")) {
            m_funcText = QStringLiteral("DC");
            m_unitText = QStringLiteral("V");
        }
        break;
    default:
        break;
    }
}

} // namespace Zentrix
