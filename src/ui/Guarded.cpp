#include "ui/Guarded.h"

#include "base/AppError.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <cstdio>
#include <exception>

namespace Zentrix {

void ShowError(const QString &text) { TMessageDlg::show(QApplication::activeWindow(), TMessageDlg::Error, text); }

void ShowCurrentError() noexcept
{
    const QString text = CurrentErrorText();
    try {
        ShowError(text);
    } catch (...) {
        // The error box itself failed (out of memory): say it where it can still be seen.
        std::fprintf(stderr, "zentrix: %s\n", text.toLocal8Bit().constData());
    }
}

} // namespace Zentrix
