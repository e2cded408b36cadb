// The SCPI scan from a command line, for the tests (run as another user for the permission note)
// and for a look at a real network. Not installed.
//   zx-scantool usbtmc DIR   the USBTMC devices in DIR: connection, label, note, one a line
//   zx-scantool lxi MS       browse for MS milliseconds: each service resolved, then what it stands for
#include "acquisition/ScpiScan.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

using namespace Zentrix;

namespace {

void print(const std::vector<TScpiFound> &found)
{
    for (const TScpiFound &f : found)
        std::printf("%s\t%s\t%s\n", qPrintable(f.Conn), qPrintable(f.Label), qPrintable(f.Note));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("usbtmc")) {
        print(ListUsbtmcDevices(args[1]));
        return 0;
    }
    if (args.size() == 2 && args[0] == QLatin1String("lxi")) {
        QString note;
        const std::vector<TMdnsService> services = BrowseMdns(args[1].toInt(), &note);
        for (const TMdnsService &s : services) {
            QStringList txt;
            for (auto it = s.Txt.cbegin(); it != s.Txt.cend(); ++it)
                txt << it.key() + QLatin1Char('=') + it.value();
            std::printf("service\t%s\t%s\t%s\t%s\t%d\t%s\n", qPrintable(s.Name), qPrintable(s.Type),
                        qPrintable(s.Host), qPrintable(s.Address), s.Port,
                        qPrintable(txt.join(QLatin1Char(' '))));
        }
        print(MdnsToFound(services));
        if (!note.isEmpty())
            std::printf("note\t%s\n", qPrintable(note));
        return 0;
    }
    std::fprintf(stderr, "usage: zx-scantool usbtmc DIR | lxi MS\n");
    return 2;
}
