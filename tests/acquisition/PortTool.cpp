// A small command line over the port list and the port test, for the tests: they run it as
// another user (permission) or keep a port open with it (busy). Not installed.
//   zx-porttool probe DEVICE [TIMEOUT_MS]   test one device; exit 0 when the meter answered
//   zx-porttool hold DEVICE                 open it as Zentrix does and keep it until stdin ends
//   zx-porttool list [PATH...]              the serial devices, with the paths given
#include "acquisition/PortList.h"
#include "acquisition/PortProbe.h"

#include <QCoreApplication>
#include <QSerialPort>
#include <cstdio>
#include <unistd.h>

using namespace Zentrix;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    if (command == QLatin1String("probe") && args.size() >= 2) {
        const ProbeResult r = ProbePort(args[1], args.size() >= 3 ? args[2].toInt() : kProbeTimeoutMs);
        std::printf("%s\n", qPrintable(r.text()));
        return r.ok() ? 0 : 10 + static_cast<int>(r.diagnosis.verdict);
    }
    if (command == QLatin1String("hold") && args.size() >= 2) {
        QSerialPort port(args[1]);
        if (!port.open(QIODevice::ReadWrite)) {
            std::fprintf(stderr, "zx-porttool: %s: %s\n", qPrintable(args[1]),
                         qPrintable(port.errorString()));
            return 1;
        }
        std::printf("holding %lld\n", static_cast<long long>(::getpid()));
        std::fflush(stdout);
        char c;
        while (::read(0, &c, 1) > 0) {
        }
        return 0;
    }
    if (command == QLatin1String("list")) {
        for (const PortEntry &e : ListPorts(args.mid(1)))
            std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", qPrintable(e.device), qPrintable(e.stablePath),
                        qPrintable(e.description), qPrintable(e.manufacturer), qPrintable(e.UsbId()),
                        qPrintable(e.serialNumber), qPrintable(e.access), qPrintable(e.ports.join(',')));
        return 0;
    }
    std::fprintf(stderr, "usage: zx-porttool probe DEVICE [TIMEOUT_MS] | hold DEVICE | list [PATH...]\n");
    return 2;
}
