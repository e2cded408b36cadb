#pragma once

#include "meters/BenchSpec.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QThread;
class QVBoxLayout;

namespace Zentrix {

// The Bench dialog's small editors: fields over a line that checks them as they are typed, then
// Ok (off while the check fails) and Cancel.
class TBenchEditor : public QDialog
{
    Q_OBJECT

public:
    virtual void Check() = 0;
    void btnOkClick();
    void btnCancelClick();

    QLabel *lblCheck;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    TBenchEditor(QWidget *owner, const QString &name, const QString &title);
    // Adds the check and the buttons under the fields, and checks what the fields hold.
    void finish(int width, QWidget *focus);
    void showCheck(const QString &fault, const QString &fine);

    QVBoxLayout *m_layout;
};

// One further meter of a bench: its name and its source, checked against the bench it joins.
class TfrmBenchMeter : public TBenchEditor
{
    Q_OBJECT

public:
    // row: the meter's place in spec.Meters, or -1 for a new one.
    TfrmBenchMeter(QWidget *owner, const TBenchSpec &spec, int row, const QString &meter1Port);

    void Check() override;
    // The meter as the fields give it; valid only while Ok is on.
    const TBenchMeter &Meter() const { return m_meter; }

    QLineEdit *eMeterName;
    QComboBox *cbMeterSource;

private:
    TBenchSpec m_spec;
    int m_row;
    QString m_meter1Port;
    TBenchMeter m_meter;
};

// One computed channel: name, expression and unit, checked against the meters and the channels
// before it.
class TfrmBenchCalc : public TBenchEditor
{
    Q_OBJECT

public:
    // row: the channel's place in spec.Calcs, or -1 for a new one (after the others).
    TfrmBenchCalc(QWidget *owner, const TBenchSpec &spec, int row);

    void Check() override;
    const TCalcDef &Calc() const { return m_calc; }

    QLineEdit *eCalcName;
    QLineEdit *eExpression;
    QLineEdit *eUnit;

private:
    TBenchSpec m_spec;
    int m_row;
    TCalcDef m_calc;
};

// What is wrong with channel def at row of spec (-1: added last), in words; empty when nothing is.
// Beyond its form, names and compiling, an expression that gives no finite number whatever its
// inputs (as x/0) is refused here, since a run would only ever show it blank.
QString CalcFault(const TBenchSpec &spec, int row, const TCalcDef &def);

// The Bench dialog: meter 1 (the program's own meter) and up to seven further meters, each with a
// test, and the computed channels over their readings. Ok checks the whole bench and writes
// section BENCH of the settings file; Cancel writes nothing.
class TfrmBench : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmBench(QWidget *owner);
    ~TfrmBench() override;

    void btnAddMeterClick();
    void btnEditMeterClick();
    void btnRemoveMeterClick();
    void btnTestMeterClick();
    void btnAddCalcClick();
    void btnEditCalcClick();
    void btnRemoveCalcClick();
    void btnOkClick();
    void btnCancelClick();

    // The bench as the dialog holds it now, its names taken from the fields.
    TBenchSpec Spec() const;
    // Meter 1's port as the checks see it; empty when meter 1 is a libsigrok device.
    const QString &Meter1Port() const { return m_meter1Port; }
    bool Busy() const { return m_worker != nullptr; }
    // How long the test of a libsigrok meter acquires; tests shorten it.
    int TestMs = 3000;

    QLineEdit *eBenchName;
    QLineEdit *eMeter1Name;
    QTableWidget *lvMeters;
    QPushButton *btnAddMeter;
    QPushButton *btnEditMeter;
    QPushButton *btnRemoveMeter;
    QPushButton *btnTestMeter;
    QTableWidget *lvCalcs;
    QPushButton *btnAddCalc;
    QPushButton *btnEditCalc;
    QPushButton *btnRemoveCalc;
    QLabel *lblResult;
    QTextEdit *mmResult;
    QPushButton *btnOk;
    QPushButton *btnCancel;

signals:
    // A test is over and its outcome is shown.
    void Finished();

private:
    void fillMeters(int select);
    void fillCalcs(int select);
    int selectedMeter() const; // place in m_spec.Meters, or -1
    int selectedCalc() const;
    void showOutcome(bool ok, const QString &headline, const QString &html);
    void setBusy(bool busy);

    TBenchSpec m_spec;
    QString m_meter1Port;
    QThread *m_worker = nullptr;
};

} // namespace Zentrix
