/*
 * The application object. It sets the application name, maps old platform window fonts to
 * installed faces, and wraps every event delivery so that an exception escaping a handler is
 * counted and shown instead of ending the program.
 */
#include "ui/ErrorDisplay.h"

#include <QFont>

namespace Zentrix {

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Zentrix"));
    // The window fonts of the meter's home platform, by metric-compatible or near faces.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

namespace {
int g_escaped = 0;
}

int TApplication::EscapedErrors() { return g_escaped; }

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        // The error is shown inside the catch, while the exception is still current. The event
        // then counts as handled, and EscapedErrors reports how many exceptions have escaped so
        // far.
        return QApplication::notify(receiver, event);
    } catch (...) {
        ++g_escaped;
        ShowCurrentError();
    }
    return true;
}

} // namespace Zentrix
