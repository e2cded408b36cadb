#pragma once

#include "model/AlarmRule.h"
#include "settings/Sections.h"

#include <QDialog>
#include <optional>

class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Zentrix {

// A rule's fault as the Alarms dialog tells it: A2, at character 17: there is no channel "vin.mian".
QString AlarmFaultText(const QString &name, const TAlarmRuleError &e);

// The Alarms dialog: the rules of section ALARMS in a list, one line each, checked against the run's
// channels as they are typed. Ok (off while any rule is wrong) leaves them in Rules(), numbered A1,
// A2, ... in the order listed, for the caller to store; Cancel leaves nothing. A run going on keeps
// the rules it started with.
class TfrmAlarms : public QDialog
{
    Q_OBJECT

public:
    // running: a run is in progress, which the dialog tells.
    TfrmAlarms(QWidget *owner, const QStringList &channels, const QList<TAlarmEntry> &rules,
               bool running = false);

    void lvRulesSelect();
    void lvRulesDoubleClick();
    void eRuleChange();
    void eRuleEdit();
    void cbChannelSelect(int index);
    void cmpChannelActivate(const QString &channel);
    void lblCheckLinkActivate(const QString &link);
    void btnAddClick();
    void btnRemoveClick();
    void btnOkClick();
    void btnCancelClick();

    // The rules as listed, named A1, A2, ... in order.
    QList<TAlarmEntry> Rules() const;
    // Why the rule at row does not parse; nothing when it does.
    std::optional<TAlarmRuleError> Fault(int row) const;
    // The selected rule's row, or -1.
    int CurrentRow() const;
    // Selects the rule at row and puts the edit's cursor where its fault is.
    void GoToFault(int row);

    QTableWidget *lvRules;
    QPushButton *btnAdd;
    QPushButton *btnRemove;
    QLineEdit *eRule;
    QComboBox *cbChannel;
    QCompleter *cmpChannel;
    QLabel *lblCheck;
    QLabel *lblHelp;
    QLabel *lblRunning;
    QPushButton *btnOk;
    QPushButton *btnCancel;

private:
    void fillRow(int row);
    // Every rule against the channels: the list's marks, the check under the edit, and Ok.
    void check();
    // The channel at the front of the edited rule, in place of the one there.
    void putChannel(const QString &channel);

    QStringList m_channels;
    QStringList m_texts;
    QList<std::optional<TAlarmRuleError>> m_faults;
};

} // namespace Zentrix
