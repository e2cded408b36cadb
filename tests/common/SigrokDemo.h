#pragma once
// What libsigrok's demo device gives, read by sigrok-cli: the reference for tests that record it.
#include "acquisition/ReadingRule.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <map>
#include <set>

namespace Zentrix {

// The lines each demo channel can give, from sigrok-cli's own reading of the same device: the demo's
// patterns repeat every 20 samples whatever the rate.
inline std::map<QString, std::set<QString>> demoLinesFromSigrokCli()
{
    QProcess cli;
    cli.start("sigrok-cli", {"-d", "demo:analog_channels=4:logic_channels=0", "--config", "samplerate=1000",
                             "--samples", "40", "-O", "analog"});
    cli.waitForFinished(20000);
    // sigrok-cli 0.7.2 as packaged ends with a GLib assertion and exit 1 after printing: its
    // output is what counts.
    std::map<QString, std::set<QString>> lines;
    static const QRegularExpression re(R"(^(A\d): (-?[\d.]+) (m?)V DC$)");
    for (const QString &l : QString::fromUtf8(cli.readAllStandardOutput()).split('\n')) {
        const auto m = re.match(l.trimmed());
        if (!m.hasMatch())
            continue;
        const QString number = m.captured(2);
        const bool milli = !m.captured(3).isEmpty();
        // Its decimals are the device's precision, less three where it moved the value to mV.
        const int decimals = number.contains('.') ? int(number.size() - number.indexOf('.') - 1) : 0;
        const double v = number.toDouble() * (milli ? 1e-3 : 1);
        lines[m.captured(1)].insert(ReadingToLine({Quantity::Voltage, MqFlag::DC, Unit::Volt, v, decimals + (milli ? 3 : 0)}));
    }
    return lines;
}

} // namespace Zentrix
