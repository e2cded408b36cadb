#pragma once

#include "ui/Guarded.h"

#include <QApplication>

namespace Zentrix {

// The application object. Errors of event handlers are caught where each handler is connected
// (Guarded); notify only keeps an error that still escapes one from ending the program, shows it,
// and counts it, since by then it has already unwound through Qt's frames.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    // Errors that reached notify: a handler that is not guarded.
    static int EscapedErrors();
};

} // namespace Zentrix
