#pragma once

#include "acquisition/SigrokSource.h"
#include "settings/Sections.h"

#include <array>

#include <QDialog>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QThread;

namespace Zentrix {

// What a test or scan found: whether it went well, a headline for the caption (empty: the one shown
// while it ran) and the details as HTML.
struct TTestOutcome
{
    bool ok = false;
    QString html;
    QString headline;
    // Connections a scan found, offered in the connection box.
    QStringList found = {};
};

// Runs work on a thread of its own and hands its outcome to done on owner's thread; an AppError in
// work is a failed outcome with its text. The thread is owner's child and deletes itself before
// done runs: an owner going away first waits for the returned thread.
QThread *RunAside(QObject *owner, std::function<TTestOutcome()> work, std::function<void(const TTestOutcome &)> done);

// Acquires from a libsigrok device for ms and tells the four lines a run would record.
TTestOutcome SigrokTest(const QString &driver, const QString &conn, const QString &serialComm, int ms);
// USB (usbtmc) and LXI instruments, the network browsed for browseMs.
TTestOutcome ScpiScan(int browseMs);
// Connects to a SCPI meter as a run would, and tells its *IDN? answer and the four lines.
TTestOutcome ScpiTest(const TMeterSection &meter);

// The Meter Driver dialog: the meter's own serial protocol, a SCPI bench meter with its setup and
// queries, or one of libsigrok's drivers with its connection. Scan looks for the device, Test acquires for three seconds and shows the four lines a
// run would record. Ok writes section METER of the settings file; Cancel writes nothing.
class TfrmDriver : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmDriver(QWidget *owner);
    ~TfrmDriver() override;

    void eSearchChange();
    void lvDriversSelect();
    void btnScanClick();
    void btnTestClick();
    void btnBenchClick();
    void btnOkClick();
    void btnCancelClick();

    // The chosen driver's name; empty for the serial protocol.
    QString Driver() const;
    // The section METER that Ok would write.
    TMeterSection Chosen() const;
    // Rows of the list: the serial protocol first, then libsigrok's drivers, multimeters first.
    const std::vector<TSigrokDriver> &Drivers() const { return m_drivers; }
    bool Busy() const { return m_worker != nullptr; }
    // How long Test acquires; tests shorten it.
    int TestMs = 3000;

    QLineEdit *eSearch;
    QTableWidget *lvDrivers;
    QComboBox *cbConn;
    QLineEdit *eSerialComm;
    // A SCPI meter's: shown when it is chosen.
    QWidget *pnlScpi;
    QLineEdit *eSetup;
    std::array<QLineEdit *, 4> eQuery;
    std::array<QLineEdit *, 4> eFunction;
    QPushButton *btnScan;
    QPushButton *btnTest;
    QPushButton *btnBench;
    QLabel *lblResult;
    QTextEdit *mmResult;
    QPushButton *btnOk;
    QPushButton *btnCancel;

signals:
    // A scan or test is over and its outcome is shown.
    void Finished();

private:
    void selectDriver(const QString &name);
    void showOutcome(bool ok, const QString &headline, const QString &html);
    // Runs work off the window's thread; its outcome comes back to the window.
    void runAside(const QString &headline, std::function<TTestOutcome()> work);
    void setBusy(bool busy);

    std::vector<TSigrokDriver> m_drivers;
    QThread *m_worker = nullptr;
};

} // namespace Zentrix
