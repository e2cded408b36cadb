// The Bench dialog: further meters with their test, computed channels with their live check, and
// section BENCH written on Ok only.
#include "SimMeter.h"
#include "TestDir.h"
#include "dialogs/TfrmBench.h"
#include "dialogs/TfrmDriver.h"
#include "meters/BenchSpec.h"
#include "settings/Global.h"
#include "settings/Sections.h"
#include "ui/ModalDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Pictures of the dialog for a person to look at, when ZENTRIX_SHOTS_DIR names a folder.
void shot(QWidget &w, const QString &name)
{
    // An unset or empty variable makes this do nothing, so ordinary runs never show a window; only
    // a named folder turns the pictures on.
    const QString dir = qEnvironmentVariable("ZENTRIX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    w.show();
    // Showing a widget does not paint it at once; waiting 50 ms runs the event loop so the grab
    // catches the laid-out dialog.
    QTest::qWait(50);
    w.grab().save(dir + "/" + name + ".png");
}

// Builds a bench meter from "name=source" through ParseMeterOption, the parser the settings use.
// The text carries no meter number, so Index is set afterwards: meter(2, "v", "COM2") parses
// "v=COM2" and gives a meter numbered 2.
TBenchMeter meter(int index, const QString &name, const QString &source)
{
    QString error;
    std::optional<TBenchMeter> m = ParseMeterOption(name + "=" + source, &error);
    // A parse failure is reported with the parser's own words as the failure message.
    EXPECT_TRUE(m) << error.toStdString();
    m->Index = index;
    return *m;
}

// Meter 1 "m1", v on COM2, i a libsigrok demo; p = v.main * i.main, then q = p * 2.
TBenchSpec sampleSpec()
{
    TBenchSpec spec;
    spec.Meters << meter(2, "v", "COM2") << meter(3, "i", "sigrok:demo");
    // q reads p, so the order of Calcs matters: a channel may read only the channels before it,
    // which the editor cases below rely on.
    spec.Calcs << TCalcDef{"p", "v.main * i.main", "W"} << TCalcDef{"q", "p * 2", "W"};
    return spec;
}

// Each meter row as its three cells joined by spaces: number, name and source, e.g. "2 v COM2",
// the form every expectation compares against.
QStringList meterRows(const TfrmBench &dlg)
{
    QStringList rows;
    for (int r = 0; r < dlg.lvMeters->rowCount(); ++r)
        rows << dlg.lvMeters->item(r, 0)->text() + " " + dlg.lvMeters->item(r, 1)->text() + " " +
                    dlg.lvMeters->item(r, 2)->text();
    return rows;
}

// Each test gets its own program folder through TestProgramDir, and the dialogs read and write the
// ini written there.
class BenchDialog : public ::testing::Test
{
protected:
    TestProgramDir program;

    // Clearing the responder after each test keeps an answer set in one test from answering a
    // dialog opened in the next.
    void TearDown() override { SetModalResponder({}); }

    // Answers the next meter editor with name and source; false when its Ok stays off.
    void answerMeter(const QString &name, const QString &source, bool *accepted = nullptr)
    {
        // The responder stands in for the user at the next modal dialog. The name is typed key by
        // key so the live check runs, and the source is set as the combo's edit text. The dialog's
        // result is returned, which stays short of Accepted when Ok is off, because a click on a
        // disabled button does nothing.
        SetModalResponder([=](QDialog &d) {
            auto *editor = qobject_cast<TfrmBenchMeter *>(&d);
            // Fails the test when the dialog that opened is not the meter editor.
            EXPECT_NE(editor, nullptr);
            QTest::keyClicks(editor->eMeterName, name);
            editor->cbMeterSource->setEditText(source);
            // Ok's state is read before the click, since it says whether the entry passed the
            // editor's check.
            if (accepted)
                *accepted = editor->btnOk->isEnabled();
            editor->btnOk->click();
            return editor->result();
        });
    }
    void answerCalc(const QString &name, const QString &expression, const QString &unit)
    {
        // Only the final text matters here, so the fields are set whole. Ok must be on, and if it
        // is not, the failure prints the check's words.
        SetModalResponder([=](QDialog &d) {
            auto *editor = qobject_cast<TfrmBenchCalc *>(&d);
            EXPECT_NE(editor, nullptr);
            editor->eCalcName->setText(name);
            editor->eExpression->setText(expression);
            editor->eUnit->setText(unit);
            EXPECT_TRUE(editor->btnOk->isEnabled()) << editor->lblCheck->text().toStdString();
            editor->btnOk->click();
            return editor->result();
        });
    }
};

// The check as the expression is typed, key by key: what the label says at the end, and whether Ok
// may be pressed.
TEST_F(BenchDialog, TheChannelEditorChecksAsTheUserTypes)
{
    // Each case types name, unit and then expression into a fresh editor. says is matched as a
    // prefix, so a long message may be cut short, as in the "v * 2" case.
    const struct
    {
        int row; // the channel edited; -1 a new one
        const char *name, *expression, *unit;
        const char *says; // the label's words at the end
    } cases[] = {
        {-1, "r", "v.main / i.main", "Ohm", "The expression is fine."},
        {-1, "r", "v.main * * i.main", "", "At character 10: Unexpected operator"},
        {-1, "r", "(v.main + 1", "", "At character 12: Missing parenthesis"},
        {-1, "r", "nobody.main * 2", "", "At character 1: Unknown channel \"nobody.main\"."},
        {-1, "r", "v * 2", "", "At character 1: Unknown channel \"v\": a meter's channels are v.main,"},
        // Divisions by zero that the compiler lets through, found by evaluating.
        {-1, "r", "v.main / 0", "", "The expression divides by zero: it gives no number for any input."},
        {-1, "r", "q / (p - p)", "", "The expression divides by zero: it gives no number for any input."},
        {-1, "r", "integral(v.main) / 0", "", "The expression divides by zero"},
        // Zero at some inputs only, or a function of a constant that a run feeds varying: fine.
        {-1, "r", "1 / (v.main - 1)", "", "The expression is fine."},
        {-1, "r", "1 / (v.main - 1) / (i.main - 3)", "", "The expression is fine."},
        {-1, "r", "v.main / slope(v.main, 3)", "", "The expression is fine."},
        {-1, "r", "mean(i.main, 4) / mean(v.main, 5)", "", "The expression is fine."},
        // p may not read q, which comes after it; q may read p.
        {0, "p", "q / 2", "W", "At character 1: Channel \"q\" is not defined before this one"},
        {1, "q", "p / 2", "W", "The expression is fine."},
        // Names: taken, reserved, malformed.
        {-1, "v", "1", "", "The name \"v\" is used twice (\"v\" is there already)."},
        {-1, "P", "1", "", "The name \"P\" is used twice (\"p\" is there already)."},
        {-1, "sin", "1", "", "\"sin\" is the name of a function or constant of the expressions."},
        {-1, "2x", "1", "", "\"2x\" is not a valid name"},
        {-1, "r", "", "", "The expression is missing."},
        {-1, "r", "v.main", "[V", "Brackets [ ] may only close the expression, around its unit."},
    };
    // One spec, meters v and i with channels p and q, backs every case. row picks the channel
    // edited, or -1 for a new one; a new one may read both p and q, as "q / (p - p)" only fails on
    // its division.
    const TBenchSpec spec = sampleSpec();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expression);
        TfrmBenchCalc editor(nullptr, spec, c.row);
        // The fields are cleared first, so whatever the editor filled in for the row does not run
        // into the typed text.
        editor.eCalcName->clear();
        editor.eExpression->clear();
        editor.eUnit->clear();
        QTest::keyClicks(editor.eCalcName, c.name);
        QTest::keyClicks(editor.eUnit, c.unit);
        // The expression is typed last, so the label read afterwards shows the check of the whole
        // input, name and unit included.
        QTest::keyClicks(editor.eExpression, c.expression);
        const QString said = editor.lblCheck->text();
        EXPECT_TRUE(said.startsWith(c.says)) << said.toStdString();
        // Only the exact fine message means Ok should be on. Then Calc() gives back the three
        // fields as typed, e.g. r, "v.main / i.main" and "Ohm".
        const bool fine = QString(c.says) == "The expression is fine.";
        EXPECT_EQ(editor.btnOk->isEnabled(), fine) << said.toStdString();
        // Ok is clicked in every case: with Ok off the click does nothing and the result does not
        // become Accepted.
        editor.btnOk->click();
        EXPECT_EQ(editor.result() == QDialog::Accepted, fine);
        if (fine) {
            EXPECT_EQ(editor.Calc().Name, c.name);
            EXPECT_EQ(editor.Calc().Expression, c.expression);
            EXPECT_EQ(editor.Calc().Unit, c.unit);
        }
    }
}

TEST_F(BenchDialog, TheCheckFollowsEachKeyAndOkComesBackWhenMended)
{
    // "v.main / " is incomplete, so Ok is off. "0" makes it whole but a division by zero, still
    // off. ".5" turns the divisor into 0.5, and Ok comes back.
    TfrmBenchCalc editor(nullptr, sampleSpec(), -1);
    QTest::keyClicks(editor.eCalcName, "r");
    QTest::keyClicks(editor.eExpression, "v.main / ");
    EXPECT_FALSE(editor.btnOk->isEnabled());
    QTest::keyClicks(editor.eExpression, "0");
    EXPECT_TRUE(editor.lblCheck->text().contains("divides by zero"));
    EXPECT_FALSE(editor.btnOk->isEnabled());
    shot(editor, "bench-calc-divides-by-zero");
    QTest::keyClicks(editor.eExpression, ".5");
    EXPECT_EQ(editor.lblCheck->text(), "The expression is fine.");
    EXPECT_TRUE(editor.btnOk->isEnabled());
    // A channel's own name in its expression reads a later channel: itself.
    editor.eExpression->setText("r + 1");
    EXPECT_TRUE(editor.lblCheck->text().contains("\"r\" is not defined before this one"))
        << editor.lblCheck->text().toStdString();
    shot(editor, "bench-calc-later-channel");
}

TEST_F(BenchDialog, TheMeterEditorSaysWhatIsWrongWithNameOrSource)
{
    // The sample spec has meters 2 and 3 besides meter 1, so a new meter is meter 4. Ok is on
    // exactly when the label begins with "Meter 4:", the summary a good entry gets.
    const struct
    {
        const char *name, *source, *says;
    } cases[] = {
        {"w", "COM3", "Meter 4: w on COM3."},
        {"w", "/dev/ttyUSB4,type=2", "Meter 4: w on /dev/ttyUSB4,type=2."},
        {"w", "sigrok:fluke-dmm:/dev/ttyUSB0", "Meter 4: w on sigrok:fluke-dmm:/dev/ttyUSB0."},
        {"w", "COM7", "COM7 is not a port: use COM1 to COM6"},
        {"w", "ttyUSB0", "\"ttyUSB0\" is not a source"},
        {"w", "sigrok:", "The libsigrok driver is missing after \"sigrok:\"."},
        {"w", "COM3,baud=9600", "\"baud=9600\" is not an option of a serial meter"},
        {"w", "", "The source is missing."},
        {"", "COM3", "The name is missing."},
        {"w.x", "COM3", "\"w.x\" is not a valid name"},
        {"p", "COM3", "The name \"p\" is used twice (\"p\" is there already)."},
        {"w", "sigrok:demo", "Meters \"i\" and \"w\" both use sigrok:demo."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.source);
        // A fresh editor for each case, -1 for a new meter, so nothing typed in an earlier case is
        // left in the fields.
        TfrmBenchMeter editor(nullptr, sampleSpec(), -1, "COM1");
        QTest::keyClicks(editor.eMeterName, c.name);
        // The source is set as edited text, as if typed into the combo's line rather than chosen
        // from its list.
        editor.cbMeterSource->setEditText(c.source);
        const QString said = editor.lblCheck->text();
        EXPECT_TRUE(said.startsWith(c.says)) << said.toStdString();
        EXPECT_EQ(editor.btnOk->isEnabled(), said.startsWith("Meter 4:")) << said.toStdString();
    }
}

// Two meters on one port are refused with both names, meter 1 (the program's own) included; a
// COMn and the device it is mapped to are one port.
TEST_F(BenchDialog, TheSamePortTwiceIsRefusedByName)
{
    // port becomes Settings.PORT, meter 1's COM number, and [PORTS] maps a COMn to a device. With
    // meter 1 on COM4 and COM4 mapped to /dev/ttyUSB7, a new meter on /dev/ttyUSB7 clashes with
    // dmm.
    const struct
    {
        int port;           // the PORT row: meter 1's
        const char *ini;    // besides BENCH
        const char *source; // of the new meter w
        const char *says;   // empty: accepted
    } cases[] = {
        {1, "", "COM2", "Meters \"v\" and \"w\" are both on port COM2."},
        {1, "", "COM1", "Meters \"dmm\" and \"w\" are both on port COM1."},
        {4, "[PORTS]\nCOM2=/dev/ttyUSB7\n", "/dev/ttyUSB7",
         "Meters \"v\" and \"w\" are both on port /dev/ttyUSB7."},
        {4, "[PORTS]\nCOM4=/dev/ttyUSB7\n", "/dev/ttyUSB7",
         "Meters \"dmm\" and \"w\" are both on port /dev/ttyUSB7."},
        {4, "", "COM1", ""},
        // Meter 1 on libsigrok holds no serial port.
        {1, "[METER]\nDRIVER=demo\n", "COM1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ini);
        // Each case's sections go ahead of a BENCH with meter 1 "dmm" and v on COM2, so every
        // refusal names one of these two.
        program.writeIni(QByteArray(c.ini) + "[BENCH]\nNAME=lab\nMETER1=dmm\nMETER2=v,COM2\n");
        // Meter 1's port is set directly in Settings, after the ini is written.
        Settings.PORT = c.port;
        // The file as written is kept so the test can show that Cancel leaves it byte for byte.
        const QByteArray before = program.readIni();
        TfrmBench dlg(nullptr);
        QString said;
        bool accepted = true;
        // Captured by reference, so said and accepted can be read once Add returns.
        SetModalResponder([&](QDialog &d) {
            auto *editor = qobject_cast<TfrmBenchMeter *>(&d);
            QTest::keyClicks(editor->eMeterName, "w");
            editor->cbMeterSource->setEditText(c.source);
            said = editor->lblCheck->text();
            accepted = editor->btnOk->isEnabled();
            shot(*editor, "bench-meter-same-port");
            editor->btnOk->click(); // refused while the check fails
            return editor->result();
        });
        // Add opens the meter editor modally, and the responder answers it. A refused meter leaves
        // only v in the list, and an accepted one makes two rows.
        QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
        if (*c.says) {
            EXPECT_EQ(said, c.says);
            EXPECT_FALSE(accepted);
            EXPECT_EQ(dlg.lvMeters->rowCount(), 1);
        } else {
            EXPECT_TRUE(accepted) << said.toStdString();
            EXPECT_EQ(dlg.lvMeters->rowCount(), 2);
        }
        // Cancel must write nothing even after a meter was accepted into the list.
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        EXPECT_EQ(program.readIni(), before);
    }
}

// A name that the bench has twice, typed in meter 1's field, is told on Ok and nothing is written.
TEST_F(BenchDialog, OkRefusesABenchWithFaultsAndSaysWhich)
{
    // Meter 1 renamed to v clashes with meter 2. Ok then shows NOT STORED, the fault is given in
    // mmResult, and the file stays as it was.
    program.writeIni("[BENCH]\nNAME=lab\nMETER1=m1\nMETER2=v,COM2\nMETER3=i,sigrok:demo\n"
                     "CALC1=p=v.main*i.main[W]\n");
    const QByteArray before = program.readIni();
    TfrmBench dlg(nullptr);
    dlg.eMeter1Name->setText("v");
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.lblResult->text(), "BENCH: NOT STORED");
    EXPECT_TRUE(
        dlg.mmResult->toPlainText().contains("The name \"v\" is used twice (\"v\" is there already)."))
        << dlg.mmResult->toPlainText().toStdString();
    EXPECT_EQ(program.readIni(), before);
    shot(dlg, "bench-not-stored");

    // A meter removed from under a channel that reads it.
    dlg.eMeter1Name->setText("m1");
    dlg.lvMeters->selectRow(0);
    QTest::mouseClick(dlg.btnRemoveMeter, Qt::LeftButton);
    // Removing v renumbers i from 3 to 2.
    EXPECT_EQ(meterRows(dlg), QStringList{"2 i sigrok:demo"});
    dlg.eBenchName->setText("lab 2");
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    const QString text = dlg.mmResult->toPlainText();
    EXPECT_TRUE(text.contains("Computed channel \"p\": At character 1: Unknown channel \"v.main\"."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("\"lab 2\" is not a bench name")) << text.toStdString();
    EXPECT_EQ(program.readIni(), before);

    // Mended, Ok stores it.
    dlg.eBenchName->setText("lab2");
    // Editing p with a new expression through the calc editor removes its reading of v.
    dlg.lvCalcs->selectRow(0);
    answerCalc("p", "i.main * 230", "W");
    QTest::mouseClick(dlg.btnEditCalc, Qt::LeftButton);
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // The emptied METER3 line clears the slot where i was stored before, so it does not come back
    // as a meter 3 on the next read.
    EXPECT_TRUE(program.readIni().contains("[BENCH]\nNAME=lab2\nMETER1=m1\nMETER2=i,sigrok:demo\nMETER3=\n"
                                           "CALC1=p=i.main * 230[W]\n"))
        << program.readIni().toStdString();
}

TEST_F(BenchDialog, AddIsRefusedAtTheNinthMeter)
{
    // Seven meters stored besides meter 1 make the bench full at eight. Add refuses before any
    // editor opens, and the responder counts opens to show that.
    program.writeIni("[BENCH]\nMETER2=a,COM2\nMETER3=b,COM3\nMETER4=c,COM4\nMETER5=d,COM5\nMETER6=e,COM6\n"
                     "METER7=f,/dev/ttyUSB1\nMETER8=g,sigrok:demo\n");
    TfrmBench dlg(nullptr);
    ASSERT_EQ(dlg.lvMeters->rowCount(), 7);
    int opened = 0;
    SetModalResponder([&](QDialog &) {
        ++opened;
        return int(QDialog::Rejected);
    });
    QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(dlg.lblResult->text(), "ADD METER: REFUSED");
    EXPECT_EQ(dlg.mmResult->toPlainText(),
              "A bench has 8 meters at most: meter 1 and 7 more. Remove one before adding another.");
    EXPECT_EQ(dlg.lvMeters->rowCount(), 7);
    shot(dlg, "bench-ninth-meter");

    // One removed, the eighth may come again, and the numbers close up.
    dlg.lvMeters->selectRow(2);
    QTest::mouseClick(dlg.btnRemoveMeter, Qt::LeftButton);
    answerMeter("h", "COM4");
    QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
    EXPECT_EQ(meterRows(dlg), QStringList({"2 a COM2", "3 b COM3", "4 d COM5", "5 e COM6", "6 f /dev/ttyUSB1",
                                           "7 g sigrok:demo", "8 h COM4"}));
    QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
    EXPECT_EQ(dlg.lblResult->text(), "ADD METER: REFUSED");
    EXPECT_EQ(dlg.lvMeters->rowCount(), 7);
}

TEST_F(BenchDialog, OkWritesSectionBenchThatReadsBackEqual)
{
    // A fifth meter stored before must not outlive its removal.
    program.writeIni("[ZENTRIX]\nPORT=1\n[BENCH]\nNAME=old\nMETER2=x,COM5\nMETER3=y,COM6\nMETER4=z,COM4\n"
                     "CALC1=old=x.main[V]\n");
    TfrmBench dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Bench");
    EXPECT_EQ(dlg.eBenchName->text(), "old");
    // The old bench's three meters as stored; all are removed below.
    EXPECT_EQ(meterRows(dlg), QStringList({"2 x COM5", "3 y COM6", "4 z COM4"}));
    dlg.eBenchName->clear();
    QTest::keyClicks(dlg.eBenchName, "lab-3");
    dlg.eMeter1Name->setText("dmm");
    // Removing row 0 three times empties the list, since each removal moves the next meter to the
    // top.
    for (int i = 0; i < 3; ++i) {
        dlg.lvMeters->selectRow(0);
        QTest::mouseClick(dlg.btnRemoveMeter, Qt::LeftButton);
    }
    dlg.lvCalcs->selectRow(0);
    QTest::mouseClick(dlg.btnRemoveCalc, Qt::LeftButton);
    // Added meters are numbered 2, 3 and 4 in the order they are added.
    answerMeter("v", "COM2");
    QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
    answerMeter("i", "sigrok:demo");
    QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
    answerMeter("t", "/dev/ttyUSB9,type=2");
    QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
    // Edited in place: i moves to a connection of its own.
    dlg.lvMeters->selectRow(1);
    // The editor opens with the row's name and source filled in, and the test checks them before
    // changing the source.
    SetModalResponder([](QDialog &d) {
        auto *editor = qobject_cast<TfrmBenchMeter *>(&d);
        EXPECT_EQ(editor->eMeterName->text(), "i");
        EXPECT_EQ(editor->cbMeterSource->currentText(), "sigrok:demo");
        editor->cbMeterSource->setEditText("sigrok:fluke-dmm:/dev/ttyUSB0");
        editor->btnOk->click();
        return editor->result();
    });
    QTest::mouseClick(dlg.btnEditMeter, Qt::LeftButton);
    // Added in this order, each channel reads only earlier ones: e reads p, and dt reads meter t.
    answerCalc("p", "v.main * i.main", "W");
    QTest::mouseClick(dlg.btnAddCalc, Qt::LeftButton);
    answerCalc("e", "integral(p)", "J");
    QTest::mouseClick(dlg.btnAddCalc, Qt::LeftButton);
    answerCalc("dt", "slope(t.main, 10)", "");
    QTest::mouseClick(dlg.btnAddCalc, Qt::LeftButton);
    EXPECT_EQ(meterRows(dlg),
              QStringList({"2 v COM2", "3 i sigrok:fluke-dmm:/dev/ttyUSB0", "4 t /dev/ttyUSB9,type=2"}));
    ASSERT_EQ(dlg.lvCalcs->rowCount(), 3);
    EXPECT_EQ(dlg.lvCalcs->item(1, 1)->text(), "integral(p)");
    EXPECT_EQ(dlg.lvCalcs->item(1, 2)->text(), "J");

    // The spec as shown is taken before Ok, so the stored section can be compared against what the
    // dialog held.
    const TBenchSpec shown = dlg.Spec();
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    ASSERT_EQ(dlg.result(), QDialog::Accepted) << dlg.mmResult->toPlainText().toStdString();
    QStringList warnings;
    // The section written on Ok is read back, and no warnings means it parses without complaint.
    const TBenchSpec stored = ReadBenchSection(&warnings);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_EQ(stored.Name, "lab-3");
    ASSERT_EQ(stored.Meters.size(), 4);
    ASSERT_EQ(shown.Meters.size(), 4);
    for (int k = 0; k < 4; ++k) {
        // Stored meters count from 1, meter 1 included, so three rows in the list make four meters
        // in both specs.
        EXPECT_EQ(stored.Meters[k].Index, k + 1);
        EXPECT_EQ(stored.Meters[k].Index, shown.Meters[k].Index);
        EXPECT_EQ(stored.Meters[k].Name, shown.Meters[k].Name);
        EXPECT_EQ(stored.Meters[k].SourceText(), shown.Meters[k].SourceText());
    }
    EXPECT_EQ(stored.Meters[0].Name, "dmm");
    // Type 2 comes from the ",type=2" option in t's source.
    EXPECT_EQ(stored.Meters[3].Type, 2);
    ASSERT_EQ(stored.Calcs.size(), 3);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(stored.Calcs[n].Text(), shown.Calcs[n].Text());
    EXPECT_EQ(stored.Calcs[1].Text(), "e=integral(p)[J]");
    // The rest of the file is kept.
    EXPECT_TRUE(program.readIni().startsWith("[ZENTRIX]\nPORT=1\n")) << program.readIni().toStdString();

    // Opened again, the dialog shows what is stored.
    TfrmBench again(nullptr);
    EXPECT_EQ(again.eMeter1Name->text(), "dmm");
    EXPECT_EQ(meterRows(again), meterRows(dlg));
    EXPECT_EQ(again.lvCalcs->rowCount(), 3);
}

TEST_F(BenchDialog, CancelWritesNothing)
{
    // An empty file and one with a bench. The added channel makes one or two rows, and Cancel
    // leaves either file as it was.
    const QList<QByteArray> files = {"",
                                     "[BENCH]\nNAME=lab\nMETER1=m1\nMETER2=v,COM2\nCALC1=w=v.main*2[V]\n"};
    for (const QByteArray &file : files) {
        program.writeIni(file);
        TfrmBench dlg(nullptr);
        dlg.eBenchName->setText("other");
        answerMeter("k", "COM3");
        QTest::mouseClick(dlg.btnAddMeter, Qt::LeftButton);
        answerCalc("c", "k.main + 1", "");
        QTest::mouseClick(dlg.btnAddCalc, Qt::LeftButton);
        EXPECT_EQ(dlg.lvCalcs->rowCount(), file.isEmpty() ? 1 : 2);
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(program.readIni(), file);
    }
}

// A stored bench with faults opens with the faults told and the bad entries left out.
TEST_F(BenchDialog, TheStoredBenchsFaultsAreTold)
{
    // COM9 is refused as a port, so v is left out and only w is listed, with the fault shown under
    // SETTINGS.
    program.writeIni("[BENCH]\nMETER2=v,COM9\nMETER3=w,COM2\n");
    TfrmBench dlg(nullptr);
    EXPECT_EQ(meterRows(dlg), QStringList{"2 w COM2"});
    EXPECT_EQ(dlg.lblResult->text(), "SETTINGS");
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("COM9 is not a port"))
        << dlg.mmResult->toPlainText().toStdString();
}

// dmm-sim behind a link: the test polls it once and shows the four lines it answered.
TEST_F(BenchDialog, TestOfASerialMeterShowsItsFourLines)
{
    QTemporaryDir dir;
    const QString link = dir.path() + "/meter";
    // SimMeter serves a simulated meter behind a link in a temporary folder, and the bench names
    // that link as meter 3's source.
    SimMeter sim;
    sim.Start(link);
    program.writeIni("[BENCH]\nMETER2=v,COM2\nMETER3=sim," + link.toUtf8() +
                     "\nCALC1=p=v.main*sim.main[W]\nCALC2=e=integral(p)[J]\n");
    TfrmBench dlg(nullptr);
    dlg.lvMeters->selectRow(1);
    // Finished marks the end of the test. While the test runs, the dialog reports Busy, Ok is off,
    // and the button reads "Testing...".
    QSignalSpy done(&dlg, &TfrmBench::Finished);
    QTest::mouseClick(dlg.btnTestMeter, Qt::LeftButton);
    EXPECT_TRUE(dlg.Busy());
    EXPECT_FALSE(dlg.btnOk->isEnabled());
    EXPECT_EQ(dlg.btnTestMeter->text(), "Testing...");
    ASSERT_TRUE(done.wait(10000));
    EXPECT_FALSE(dlg.Busy());
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    EXPECT_EQ(dlg.lblResult->text(), "TEST: THE METER ANSWERED");
    const QString shown = dlg.mmResult->toPlainText();
    EXPECT_TRUE(shown.startsWith("Meter 3, \"sim\", on " + link + ":")) << shown.toStdString();
    // The simulator logs one poll. Each bracketed part of its first log entry is a line it sent,
    // and all four must appear in the dialog's text.
    ASSERT_EQ(sim.Answered(), 1);
    // "poll 1: [DC ...] [FR ...] [...] [...]": each line the simulator sent is shown.
    static const QRegularExpression bracketed(R"(\[([^\]]*)\])");
    int lines = 0;
    for (auto it = bracketed.globalMatch(sim.Log()[0]); it.hasNext(); ++lines) {
        const QString line = it.next().captured(1).trimmed();
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << " in " << shown.toStdString();
    }
    EXPECT_EQ(lines, 4);
    dlg.show();
    QTest::qWait(50);
    ASSERT_TRUE(dlg.grab().save("/tmp/bench-dialog.png"));

    // COM2, mapped nowhere that answers: the failure in words, and the dialog usable again.
    program.writeIni("[PORTS]\nCOM2=" + dir.path().toUtf8() + "/gone\n[BENCH]\nMETER2=v,COM2\n");
    TfrmBench other(nullptr);
    other.lvMeters->selectRow(0);
    QSignalSpy otherDone(&other, &TfrmBench::Finished);
    QTest::mouseClick(other.btnTestMeter, Qt::LeftButton);
    ASSERT_TRUE(otherDone.wait(10000));
    EXPECT_EQ(other.lblResult->text(), "TEST: NOT THERE");
    EXPECT_TRUE(other.btnTestMeter->isEnabled());
    // The simulator process is stopped so it does not outlive the test.
    sim.process.terminate();
    sim.process.waitForFinished(3000);
}

// Closed while its test waits for a silent meter: the dialog waits for the test, and what the test
// sends back finds no dialog.
TEST_F(BenchDialog, ClosingDuringATestIsSafe)
{
    QTemporaryDir dir;
    const QString link = dir.path() + "/meter";
    SimMeter sim;
    // With "--silent-after 0" the simulator answers nothing, so the test is still waiting when the
    // dialog is destroyed.
    sim.Start(link, {"--silent-after", "0"});
    program.writeIni("[BENCH]\nMETER2=quiet," + link.toUtf8() + "\n");
    auto dlg = std::make_unique<TfrmBench>(nullptr);
    dlg->lvMeters->selectRow(0);
    QTest::mouseClick(dlg->btnTestMeter, Qt::LeftButton);
    ASSERT_TRUE(dlg->Busy());
    QTest::qWait(100);
    // The dialog is destroyed in the middle of its test. The wait after it gives any late reply
    // time to arrive, and the test passes if nothing fails then.
    dlg.reset();
    QTest::qWait(100);
    sim.process.terminate();
    sim.process.waitForFinished(3000);
}

TEST_F(BenchDialog, TestOfALibsigrokMeterShowsTheDemosLines)
{
    program.writeIni("[BENCH]\nMETER2=d,sigrok:demo\n");
    TfrmBench dlg(nullptr);
    // Set before the Test click, so the test started afterwards uses this value.
    dlg.TestMs = 1500;
    dlg.lvMeters->selectRow(0);
    QSignalSpy done(&dlg, &TfrmBench::Finished);
    QTest::mouseClick(dlg.btnTestMeter, Qt::LeftButton);
    ASSERT_TRUE(done.wait(20000));
    EXPECT_EQ(dlg.lblResult->text(), "TEST: demo");
    const QString text = dlg.mmResult->toPlainText();
    // Each of the demo's four channels must be shown with its DC reading.
    for (const char *channel : {"MAIN  DC", "SUB1  DC", "SUB2  DC", "SUB3  DC"})
        EXPECT_TRUE(text.contains(channel)) << text.toStdString();
}

TEST_F(BenchDialog, OpenedFromTheMeterDriverDialog)
{
    // The bench dialog opened from the driver's Bench button reads the same ini, so it shows the
    // name lab. The responder counts one open and cancels.
    program.writeIni("[BENCH]\nNAME=lab\n");
    TfrmDriver driver(nullptr);
    int opened = 0;
    SetModalResponder([&](QDialog &d) {
        auto *bench = qobject_cast<TfrmBench *>(&d);
        EXPECT_NE(bench, nullptr);
        ++opened;
        EXPECT_EQ(bench->eBenchName->text(), "lab");
        bench->btnCancel->click();
        return bench->result();
    });
    QTest::mouseClick(driver.btnBench, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

} // namespace
