/*
 * Shows the program's modal messages and yes/no questions, or hands them to test responders held
 * in file-level functions. show goes through execute, which calls the Responder when one is set.
 * ask calls the AskResponder when one is set. Otherwise both end in run, which builds the dialog,
 * waits in its event loop and deletes it. build alone returns the dialog unrun, for a caller to
 * own.
 */
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace Zentrix {

namespace {
TMessageDlg::Responder g_responder;
TMessageDlg::AskResponder g_askResponder;
}

void TMessageDlg::setResponder(Responder r) { g_responder = std::move(r); }

void TMessageDlg::setAskResponder(AskResponder r) { g_askResponder = std::move(r); }

bool TMessageDlg::ask(QWidget *owner, const QString &text)
{
    // A question always gets the Information icon; the AskResponder's answer stands for the Yes/No
    // choice without any dialog being built.
    if (g_askResponder)
        return g_askResponder(text);
    TMessageDlg box(owner);
    box.setKind(Information);
    return box.run(text, true);
}

void TMessageDlg::show(QWidget *owner, Kind kind, const QString &text)
{
    TMessageDlg box(owner);
    box.setKind(kind);
    box.execute(text);
}

void TMessageDlg::execute(const QString &text) const
{
    if (g_responder) {
        g_responder(m_kind, text);
        return;
    }
    run(text, false);
}

QDialog *TMessageDlg::build(QWidget *owner, Kind kind, const QString &text, bool question)
{
    auto *box = new QDialog(owner);
    QDialog &dlg = *box;
    dlg.setWindowTitle(QStringLiteral("Zentrix"));
    dlg.setModal(true);
    auto *layout = new QVBoxLayout(&dlg);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel(&dlg);
    const QStyle::StandardPixmap pix = kind == Error     ? QStyle::SP_MessageBoxCritical
                                       : kind == Warning ? QStyle::SP_MessageBoxWarning
                                                         : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(dlg.style()->standardIcon(pix).pixmap(32, 32));
    // Lines of a message are joined by carriage returns.
    QString shown = text;
    // The \r\n pairs are replaced first so that each pair gives one break: "a\r\nb" becomes
    // "a\nb", not "a\n\nb".
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QChar('\r'), QChar('\n'));
    auto *label = new QLabel(shown, &dlg);
    label->setObjectName(QStringLiteral("lblMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(13);
    label->setFont(f);
    // Wide enough for its longest line, so that a line breaks only where the message breaks it.
    int widest = 0;
    for (const QString &line : shown.split(QChar('\n')))
        widest = std::max(widest, QFontMetrics(f).horizontalAdvance(line));
    // Two pixels of slack, then held to 220..640. A longest line of 100 px gives 220, one of 300
    // px gives 302, and one of 900 px gives 640, so that line wraps.
    label->setMinimumWidth(std::clamp(widest + 2, 220, 640));
    label->setStyleSheet(QStringLiteral("color: blue;"));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    layout->addLayout(row);
    // Yes carries the accept role and No the reject role, so run returns true only for Yes; Escape
    // or closing the window rejects and gives false.
    auto *buttons = new QDialogButtonBox(question ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons, 0, Qt::AlignCenter);
    return box;
}

bool TMessageDlg::run(const QString &text, bool question) const
{
    // On the heap and watched: the owner may go away while the box's loop runs.
    QPointer<QDialog> guard = build(m_owner, m_kind, text, question);
    QDialog &dlg = *guard;
    if (!m_owner)
        QApplication::beep();
    const int result = dlg.exec();
    // If the owner's destruction took the dialog with it, the guard is null and this delete does
    // nothing.
    delete guard.data();
    return result == QDialog::Accepted;
}

} // namespace Zentrix
