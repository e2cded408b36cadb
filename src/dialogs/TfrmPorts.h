#pragma once

#include "acquisition/PortList.h"
#include "acquisition/PortProbe.h"
#include "settings/Sections.h"

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTextEdit;

namespace Zentrix {

// The Serial Ports dialog: every serial device of the machine, which COMn stands for which,
// a test of one device with the meter's settings, and whether a run waits for a meter that goes
// away or falls silent. Ok writes the chosen devices under section PORTS of the settings file and
// the two choices under section LINK; Cancel writes nothing.
class TfrmPorts : public QDialog
{
    Q_OBJECT

public:
    // port: the COMn (1..6) to assign at first; extraPaths: devices to list besides the system's.
    TfrmPorts(QWidget *owner, int port, const QStringList &extraPaths = {});

    void btnRefreshClick();
    void btnTestClick();
    void btnOkClick();
    void btnCancelClick();
    void cbPortChange();
    void lvPortsSelect();

    // The COMn being assigned, and the device each COMn stands for in the dialog (chosen or as stored).
    int Port() const;
    QString Assigned(int port) const;
    const QList<PortEntry> &Entries() const { return m_entries; }
    // Shows the outcome of a test (also used for the test's pictures).
    void ShowResult(const ProbeResult &r);

    QComboBox *cbPort;
    QLabel *lblPortDevice;
    QTableWidget *lvPorts;
    QPushButton *btnRefresh;
    QPushButton *btnTest;
    QCheckBox *chkReconnect;
    QCheckBox *chkWaitSilent;
    QLabel *lblResult;
    QTextEdit *mmResult;
    QPushButton *btnOk;
    QPushButton *btnCancel;
    TPortProbe *Probe;

private:
    void fillList();
    // The COMn that stand for a device in the dialog, as the list's Port column shows them.
    QString portsOf(const PortEntry &e) const;
    void showPortDevice();
    void selectAssignedRow();
    void setTesting(bool testing);

    QStringList m_extraPaths;
    QList<PortEntry> m_entries;
    std::array<QString, 6> m_assigned;
    TLinkSection m_link; // as read when the dialog opened
};

// Details of a diagnosis as HTML: paragraphs, "- " items as a list, indented lines as they stand.
QString DiagnosisHtml(const QString &details);

} // namespace Zentrix
