/*
 * Asks the user for one file name, either through a replaceable responder function or through a Qt
 * file dialog, and on a non-empty answer stores it as an absolute path in FileName.
 */
#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

namespace Zentrix {

namespace {
TFileDialog::Responder g_responder;
}

void TFileDialog::setResponder(Responder r) { g_responder = std::move(r); }

bool TFileDialog::Execute(QWidget *owner)
{
    std::optional<QString> chosen;
    // A set responder answers instead of the dialog, with the same outcome: no name or an empty
    // one returns false and leaves FileName as it was.
    if (g_responder) {
        chosen = g_responder(*this);
    } else {
        QFileDialog dlg(owner, Title, InitialDir, Filter);
        dlg.setAcceptMode(m_mode == Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dlg.setFileMode(m_mode == Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        dlg.setDefaultSuffix(DefaultExt);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, !OverwritePrompt);
        dlg.setOption(QFileDialog::ReadOnly, false);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            chosen = dlg.selectedFiles().constFirst();
    }
    if (!chosen || chosen->isEmpty())
        return false;
    FileName = QFileInfo(*chosen).absoluteFilePath();
    return true;
}

} // namespace Zentrix
