/*
 * Constructing one installs three handlers that capture this, for the message box, its yes/no
 * questions and the file dialogs; the destructor replaces them with empty functions. Because they
 * are set through static setters, a second Responders replaces the first's handlers, and whichever
 * is destroyed first clears them for both.
 */
#pragma once

#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"

#include <QStringList>
#include <optional>
#include <vector>

// Answers the message box and the file dialogs instead of a person, and keeps what was asked.
struct Responders
{
    struct Message
    {
        Zentrix::TMessageDlg::Kind kind;
        QString text;
    };
    std::vector<Message> messages;
    std::vector<QString> dialogTitles;
    // Handed back unchanged to every file dialog until the test sets another value.
    std::optional<QString> nextFile;
    std::vector<QString> questions;
    // Read at the time each question is asked, so a test may change it between questions.
    bool answerYes = true;

    Responders()
    {
        Zentrix::TMessageDlg::setResponder(
            [this](Zentrix::TMessageDlg::Kind k, const QString &t) { messages.push_back({k, t}); });
        Zentrix::TMessageDlg::setAskResponder([this](const QString &t) {
            questions.push_back(t);
            return answerYes;
        });
        Zentrix::TFileDialog::setResponder([this](const Zentrix::TFileDialog &d) {
            dialogTitles.push_back(d.Title);
            return nextFile;
        });
    }
    // The handlers hold this, so they must be cleared before the object goes away.
    ~Responders()
    {
        Zentrix::TMessageDlg::setResponder({});
        Zentrix::TMessageDlg::setAskResponder({});
        Zentrix::TFileDialog::setResponder({});
    }
};
