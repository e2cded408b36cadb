/*
 * Tests the Configuration dialog against the global Settings and ModelTable, which it reads when
 * it is built and writes back on Ok. Each test sets the globals, builds a TfrmConfig, checks what
 * its controls show, then calls btnOkClick or btnCancelClick and checks what was stored. Numeric
 * fields are held at their limits, list positions are turned into stored numbers, and numbers
 * outside a list are kept. Some tests round-trip ZENTRIX.INI through ReadWriteSettings, and the
 * last checks how LimitText writes numbers.
 */
#include "ui/Controls.h"
#include "TestDir.h"
#include "dialogs/TfrmConfig.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <climits>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Refills the first ModelTable entries before each test, because tests change names and types in
// this global table.
class ConfigDialog : public ::testing::Test
{
protected:
    // Its writeIni and readIni give the settings file that ReadWriteSettings reads and writes in
    // the round-trip test.
    TestProgramDir program;

    void SetUp() override
    {
        const char *names[] = {"Alpha", "Beta", "Gamma"};
        for (int i = 0; i < 3; ++i) {
            // Only the first three entries get a nonzero Type here, and the dialog then lists
            // three models (cbModel count 3).
            ModelTable[i].Number = static_cast<std::uint8_t>(i + 1);
            ModelTable[i].Type = static_cast<std::int8_t>(i + 1);
            ModelTable[i].Name = names[i];
        }
        // Later entries get only their Number; their Type is not set here.
        for (int i = 3; i < kModelCount; ++i)
            ModelTable[i].Number = static_cast<std::uint8_t>(i + 1);
    }
};

TEST_F(ConfigDialog, OpensWithTheSettings)
{
    Settings.PORT = 3;
    Settings.MAINCHANNEL = 2;
    Settings.TRIGGER = 1;
    Settings.CAPTURE = 3;
    Settings.COUNT = 12345; // above the limit
    Settings.INTERVAL = 0;  // below the limit
    Settings.DELAY = 7;
    Settings.VALUE = "1.5";
    Settings.HIGH = "junk";
    Settings.LOW = "-0.25";
    Settings.COUNTREP = false;
    // The dialog takes its values from Settings as it is built, so every field above must be set
    // first.
    TfrmConfig dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Configuration");
    EXPECT_EQ(dlg.cbPort->currentText(), "COM3");
    EXPECT_EQ(dlg.lblPortDevice->text(), "COM3 = /dev/ttyS2");
    EXPECT_EQ(dlg.cbMainChannel->currentText(), "SUB2");
    EXPECT_EQ(dlg.cbTrigger->currentText(), "Rising Edge");
    EXPECT_EQ(dlg.cbCapture->currentText(), "Low <= Data <= High");
    // 12345 is shown as 10000, and 0 at the next field as 1, and Ok then stores these held values.
    EXPECT_DOUBLE_EQ(dlg.eCount->Value(), 10000);
    EXPECT_EQ(dlg.eCount->text(), QLocale::system().toString(10000));
    EXPECT_DOUBLE_EQ(dlg.eInterval->Value(), 1);
    EXPECT_DOUBLE_EQ(dlg.eDelay->Value(), 7);
    EXPECT_EQ(dlg.eValue->text(), "1.5000");
    // Text that is not a number ("junk") is shown as zero and stored as "0" on Ok.
    EXPECT_EQ(dlg.eHigh->text(), "0.0000");
    EXPECT_EQ(dlg.eLow->text(), "-0.2500");
    EXPECT_TRUE(dlg.rbCount->isChecked());
    EXPECT_TRUE(dlg.eCount->isEnabled());
    EXPECT_EQ(dlg.cbModel->count(), 3);
    EXPECT_EQ(dlg.cbModel->currentText(), "Alpha");

    dlg.btnOkClick();
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_EQ(Settings.COUNT, 10000);
    EXPECT_EQ(Settings.INTERVAL, 1);
    EXPECT_EQ(Settings.HIGH, "0");
    EXPECT_EQ(Settings.VALUE, "1.5");
    EXPECT_EQ(Settings.LOW, "-0.25");
    EXPECT_FALSE(Settings.COUNTREP);
}

TEST_F(ConfigDialog, ModelListAndType)
{
    // Entry 2 keeps its Type, so it is still listed at position 1, with empty text.
    ModelTable[1].Name.clear(); // in use with an empty name: listed empty
    ModelTable[5].Type = 0;
    // Entry 6 is not in use and MODEL 5 lies beyond the three listed, so the dialog falls back to
    // the last listed model and writes it to Settings while it is being built.
    Settings.MODEL = 5;
    {
        TfrmConfig dlg(nullptr);
        EXPECT_EQ(Settings.MODEL, 3); // at once, even if cancelled
        EXPECT_EQ(dlg.cbModel->currentText(), "Gamma");
        EXPECT_EQ(dlg.cbModel->itemText(1), "");
        dlg.btnCancelClick();
    }
    EXPECT_EQ(Settings.MODEL, 3);
    TfrmConfig dlg(nullptr);
    // List position 1 stores model 2 and that entry's Type 2; port position 5 stores PORT 6.
    dlg.cbModel->setCurrentIndex(1);
    dlg.cbPort->setCurrentIndex(5);
    dlg.btnOkClick();
    EXPECT_EQ(Settings.MODEL, 2);
    EXPECT_EQ(Settings.TYPE, 2);
    EXPECT_EQ(Settings.PORT, 6);
}

TEST_F(ConfigDialog, ModelsWithGapsMapToTheirOwnEntries)
{
    // With entry 2 unused the list holds Alpha and Gamma, so Gamma sits at position 1, yet Ok
    // stores model 3 and type 3 from its own entry, not from its list position.
    ModelTable[1].Type = 0; // entries 1 and 3 in use
    Settings.MODEL = 3;
    TfrmConfig dlg(nullptr);
    EXPECT_EQ(dlg.cbModel->currentText(), "Gamma");
    dlg.btnOkClick();
    EXPECT_EQ(Settings.MODEL, 3);
    EXPECT_EQ(Settings.TYPE, 3);
}

TEST_F(ConfigDialog, ListsWithoutSelectionKeepTheirSettings)
{
    // With no model in use the model list is empty and nothing is selected; Ok then leaves MODEL
    // and TYPE as they were.
    for (TMODEL &m : ModelTable)
        m.Type = 0;
    Settings.MODEL = 0;
    Settings.TYPE = 1;
    Settings.PORT = 9;
    Settings.TRIGGER = 7;
    TfrmConfig dlg(nullptr);
    EXPECT_EQ(dlg.cbModel->currentIndex(), -1);
    EXPECT_EQ(dlg.cbPort->currentIndex(), -1);
    dlg.btnOkClick();
    EXPECT_EQ(Settings.MODEL, 0);
    EXPECT_EQ(Settings.TYPE, 1);
    EXPECT_EQ(Settings.PORT, 9);
    EXPECT_EQ(Settings.TRIGGER, 7);
}

// Any port number in memory opens the dialog; only the listed six select an item.
TEST_F(ConfigDialog, PortNumbersAtTheEdgesOfInt)
{
    // None of these lies among COM1 to COM6, so the port list selects nothing, and Ok stores the
    // number unchanged, even at INT_MIN and INT_MAX.
    for (int port : {INT_MIN, -1, 0, 7, INT_MAX}) {
        Settings.PORT = port;
        TfrmConfig dlg(nullptr);
        EXPECT_EQ(dlg.cbPort->currentIndex(), -1) << port;
        dlg.btnOkClick();
        EXPECT_EQ(Settings.PORT, port);
    }
}

// Numbers of the settings file outside the lists: the list shows no selection, Ok keeps the
// number, and the next store writes it back as it was read. Only a model beyond the listed ones
// falls back to the last, at once.
TEST_F(ConfigDialog, PositionsOutsideTheListsSelectNothingAndOkKeepsThem)
{
    // Each case names a key, the text written for it, the list and Settings field to check through
    // member pointers, and the number expected after reading.
    const struct
    {
        const char *key, *text;
        QComboBox *TfrmConfig::*list;
        int TSettings::*field;
        int kept;
    } cases[] = {
        {"TRIGGER", "5", &TfrmConfig::cbTrigger, &TSettings::TRIGGER, 5},
        {"TRIGGER", "3", &TfrmConfig::cbTrigger, &TSettings::TRIGGER, 3},
        {"TRIGGER", "-1", &TfrmConfig::cbTrigger, &TSettings::TRIGGER, -1},
        {"CAPTURE", "-1", &TfrmConfig::cbCapture, &TSettings::CAPTURE, -1},
        {"CAPTURE", "4", &TfrmConfig::cbCapture, &TSettings::CAPTURE, 4},
        {"CAPTURE", "$80000000", &TfrmConfig::cbCapture, &TSettings::CAPTURE, INT_MIN},
        {"MAINCHANNEL", "4", &TfrmConfig::cbMainChannel, &TSettings::MAINCHANNEL, 4},
        {"MAINCHANNEL", "-1", &TfrmConfig::cbMainChannel, &TSettings::MAINCHANNEL, -1},
        {"MAINCHANNEL", "2147483647", &TfrmConfig::cbMainChannel, &TSettings::MAINCHANNEL, INT_MAX},
        {"PORT", "7", &TfrmConfig::cbPort, &TSettings::PORT, 7},
        {"MODEL", "0", &TfrmConfig::cbModel, &TSettings::MODEL, 0},
        {"MODEL", "-1", &TfrmConfig::cbModel, &TSettings::MODEL, -1},
    };
    for (const auto &c : cases) {
        const QByteArray text = QByteArray(c.key) + "=" + c.text;
        const char *line = text.constData();
        // TYPE=7, DELAY=1000 and COUNT=-5 go into every file, so each case also checks that Ok
        // holds DELAY at 999 and COUNT at 0.
        program.writeIni("[ZENTRIX]\nTYPE=7\nDELAY=1000\nCOUNT=-5\n" + text + "\n");
        // Reads the file into Settings; the call with false at the end writes Settings back to the
        // file.
        ReadWriteSettings(true);
        EXPECT_EQ(Settings.*c.field, c.kept) << line;
        TfrmConfig dlg(nullptr);
        EXPECT_EQ((dlg.*c.list)->currentIndex(), -1) << line;
        EXPECT_EQ((dlg.*c.list)->currentText(), "") << line;
        // The other lists still show their settings.
        if (c.list != &TfrmConfig::cbPort) {
            EXPECT_EQ(dlg.cbPort->currentText(), "COM1") << line;
        }
        if (c.list != &TfrmConfig::cbModel) {
            EXPECT_EQ(dlg.cbModel->currentText(), "Alpha") << line;
        }
        dlg.btnOkClick();
        EXPECT_EQ(dlg.result(), 1) << line;
        EXPECT_EQ(Settings.*c.field, c.kept) << line;
        // A model left unselected takes no type; the numeric fields are held at their limits.
        EXPECT_EQ(Settings.TYPE, c.list == &TfrmConfig::cbModel ? 7 : 1) << line;
        EXPECT_EQ(Settings.DELAY, 999) << line;
        EXPECT_EQ(Settings.COUNT, 0) << line;
        ReadWriteSettings(false);
        // A newline on each side makes the match a whole line, so a longer number such as 40
        // cannot pass for 4.
        const QByteArray stored = "\n" + QByteArray(c.key) + "=" + QByteArray::number(c.kept) + "\n";
        EXPECT_TRUE(program.readIni().contains(stored)) << line << "\n" << program.readIni().constData();
    }

    // A model beyond the listed three: the last listed, at once.
    program.writeIni("[ZENTRIX]\nMODEL=10\n");
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.MODEL, 10);
    TfrmConfig dlg(nullptr);
    EXPECT_EQ(Settings.MODEL, 3);
    EXPECT_EQ(dlg.cbModel->currentText(), "Gamma");
}

TEST_F(ConfigDialog, CommaLocale)
{
    // With a comma separator, the dialog rewrites the stored VALUE from "1.5" to "1,5" as it is
    // built, before Ok or Cancel.
    SetDecimalSeparator(',');
    Settings.VALUE = "1.5";
    Settings.HIGH = "2.5";
    TfrmConfig dlg(nullptr);
    EXPECT_EQ(Settings.VALUE, "1,5"); // at once
    EXPECT_EQ(dlg.eValue->text(), "1,5000");
    dlg.eLow->SetValue(-0.125);
    dlg.btnOkClick();
    EXPECT_EQ(Settings.VALUE, "1,5");
    EXPECT_EQ(Settings.HIGH, "2,5");
    EXPECT_EQ(Settings.LOW, "-0,125");
}

// COUNTREP true checks rbAuto and disables eCount; checking rbCount afterwards does not enable it
// again in this dialog, but Ok stores COUNTREP false.
TEST_F(ConfigDialog, RepetitiveDisablesTheCountUntilReopened)
{
    Settings.COUNTREP = true;
    TfrmConfig dlg(nullptr);
    EXPECT_TRUE(dlg.rbAuto->isChecked());
    EXPECT_FALSE(dlg.eCount->isEnabled());
    dlg.rbCount->setChecked(true);
    EXPECT_FALSE(dlg.eCount->isEnabled());
    dlg.btnOkClick();
    EXPECT_FALSE(Settings.COUNTREP);
}

TEST_F(ConfigDialog, EnterFollowsTheKeyboardOrderAndBackspaceIsIgnored)
{
    Settings.COUNTREP = false;
    TfrmConfig dlg(nullptr);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    // Return in each widget must move focus to the next one in KeyboardOrder; the modulo sends
    // focus from the last widget back to the first.
    const QList<QWidget *> order = dlg.KeyboardOrder();
    for (qsizetype i = 0; i < order.size(); ++i) {
        order[i]->setFocus();
        QTest::keyClick(order[i], Qt::Key_Return);
        EXPECT_TRUE(order[(i + 1) % order.size()]->hasFocus()) << i;
    }
    // Fixes two positions in the order: eLow is ninth, and rbAuto follows it.
    EXPECT_EQ(order[8], dlg.eLow);
    EXPECT_EQ(order[9], dlg.rbAuto);
    // Backspace in a list changes nothing.
    dlg.cbTrigger->setCurrentIndex(2);
    QTest::keyClick(dlg.cbTrigger, Qt::Key_Backspace);
    EXPECT_EQ(dlg.cbTrigger->currentIndex(), 2);
}

TEST_F(ConfigDialog, CancelLeavesTheSettings)
{
    Settings.INTERVAL = 5;
    TfrmConfig dlg(nullptr);
    dlg.eInterval->SetValue(60);
    dlg.cbTrigger->setCurrentIndex(2);
    dlg.btnCancelClick();
    EXPECT_EQ(Settings.INTERVAL, 5);
    // TRIGGER stays 0 although position 2 was chosen, since Cancel stores nothing.
    EXPECT_EQ(Settings.TRIGGER, 0);
}

TEST(LimitText, PlainDecimal)
{
    SetDecimalSeparator('.');
    // Each value should print as a plain decimal: -0.0 as "0", and 1e-7 written out in full rather
    // than with an exponent.
    const std::pair<double, const char *> cases[] = {
        {2.5, "2.5"}, {0, "0"}, {-0.125, "-0.125"}, {99999, "99999"}, {0.0001, "0.0001"}, {-0.0, "0"},
        {1e-7, "0.0000001"},
    };
    for (const auto &[v, text] : cases)
        EXPECT_EQ(LimitText(v), text) << v;
    // Puts back the separator so later tests see the default.
    ResetDecimalSeparator();
}

} // namespace
