/*
 * Tests the Serial Ports dialog, which lists serial devices, assigns one to a COM number, stores
 * it in the PORTS section on Ok and can test whether a meter answers on it. The fixture opens a
 * pseudo-terminal through MeterPty to play the meter's line. It also points the serial by-id
 * folder at a temporary directory, so the stable names are only the links a test makes there.
 * TearDown clears that folder setting and the modal responder, since both are global. A Test press
 * runs in the background through dlg.Probe, and the tests wait for it with qWaitFor while the
 * event loop runs.
 */
#include "../acquisition/MeterPty.h"
#include "settings/Global.h"
#include "settings/Sections.h"
#include "ui/ErrorDisplay.h"
#include "ui/ModalDialog.h"
#include "Responders.h"
#include "acquisition/PortList.h"
#include "TestDir.h"
#include "dialogs/TfrmConfig.h"
#include "dialogs/TfrmPorts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace Zentrix;

namespace {

// Four readings, each ended by a carriage return; the answering-meter test expects each one as a
// line in the result.
const QByteArray kResponse = "DC  1.234V   \rFR 50.00Hz   \rTE   23.1C   \rDC  0.000V   \r";

// Pictures of the dialog for a person to look at, when ZENTRIX_SHOTS_DIR names a folder.
void shot(QWidget &w, const QString &name)
{
    // With the variable unset or empty, no picture is taken and the widget is not shown.
    const QString dir = qEnvironmentVariable("ZENTRIX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    w.show();
    // Waits 50 ms with events running, so the shown window is laid out and painted before grab.
    QTest::qWait(50);
    w.grab().save(dir + "/" + name + ".png");
}

// Finds the device's position in Entries, or -1 if it is absent; the tests use that position as
// the row in lvPorts too.
int rowOf(const TfrmPorts &dlg, const QString &device)
{
    for (int r = 0; r < dlg.Entries().size(); ++r)
        if (dlg.Entries()[r].device == device)
            return r;
    return -1;
}

class PortsDialog : public ::testing::Test
{
protected:
    TestProgramDir program;
    MeterPty pty;
    // Stands as the serial by-id folder while the test runs; links made in it name the
    // pseudo-terminal.
    QTemporaryDir byId;

    void SetUp() override
    {
        // The copy of the test that runs as user nobody gets its device from this variable and
        // does not need the pseudo-terminal.
        if (qEnvironmentVariableIsEmpty("ZX_PORTS_NOBODY_DEVICE")) {
            ASSERT_TRUE(pty.ok());
        }
        SetSerialByIdDirForTests(byId.path());
    }
    void TearDown() override
    {
        SetSerialByIdDirForTests(QString());
        SetModalResponder({});
    }
    // Presses Test and waits for the outcome, the dialog's event loop running meanwhile.
    void test(TfrmPorts &dlg)
    {
        // Waits at most 5 s for the probe to stop; the ASSERT ends the calling test if it does
        // not.
        QTest::mouseClick(dlg.btnTest, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Probe->IsRunning(); }, 5000));
    }
};

TEST_F(PortsDialog, ListsTheGivenDeviceWithItsDetails)
{
    // A link in the by-id folder gives the pseudo-terminal a stable name, which the row's tooltip
    // must show.
    const QString stable = byId.path() + "/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0";
    ASSERT_TRUE(QFile::link(pty.slave, stable));
    // The third argument lists extra devices to show, here /dev/null, next to those the dialog
    // finds.
    TfrmPorts dlg(nullptr, 1, {"/dev/null"});
    EXPECT_EQ(dlg.windowTitle(), "Serial Ports");
    EXPECT_EQ(dlg.cbPort->currentText(), "COM1");
    const int r = rowOf(dlg, pty.slave);
    ASSERT_GE(r, 0);
    EXPECT_EQ(dlg.lvPorts->item(r, 0)->text(), pty.slave);
    EXPECT_EQ(dlg.lvPorts->item(r, 5)->text(), "yes");
    EXPECT_TRUE(dlg.lvPorts->item(r, 0)->toolTip().contains(stable));
    EXPECT_GE(rowOf(dlg, "/dev/null"), 0);
    EXPECT_EQ(dlg.lvPorts->horizontalHeaderItem(3)->text(), "USB ID");
    shot(dlg, "ports-list");
}

TEST_F(PortsDialog, RefreshFindsADevicePluggedInMeanwhile)
{
    TfrmPorts dlg(nullptr, 1);
    // Before the link exists the pseudo-terminal is not listed; Refresh must find it through the
    // new link.
    EXPECT_LT(rowOf(dlg, pty.slave), 0);
    ASSERT_TRUE(QFile::link(pty.slave, byId.path() + "/usb-Meter_Cable_42-if00-port0"));
    QTest::mouseClick(dlg.btnRefresh, Qt::LeftButton);
    EXPECT_GE(rowOf(dlg, pty.slave), 0);
}

TEST_F(PortsDialog, ChoosingADeviceAndOkWritesPortsAndTheLineFollows)
{
    // The other sections let the test check that Ok changes only PORTS.
    program.writeIni("[ZENTRIX]\nPORT=2\n[MODEL]\nNAME1=1Bench\n");
    TfrmPorts dlg(nullptr, 2, {pty.slave});
    // Before any choice, COM2 stands for /dev/ttyS1.
    EXPECT_EQ(dlg.lblPortDevice->text(), "COM2 = /dev/ttyS1");
    const int r = rowOf(dlg, pty.slave);
    ASSERT_GE(r, 0);
    dlg.lvPorts->selectRow(r);
    // Choosing a row assigns it to COM2 in the dialog and updates the label and column 6 at once,
    // but PortDevice still gives the old device until Ok.
    EXPECT_EQ(dlg.Assigned(2), pty.slave);
    EXPECT_EQ(dlg.lblPortDevice->text(), "COM2 = " + pty.slave);
    EXPECT_EQ(dlg.lvPorts->item(r, 6)->text(), "COM2");
    EXPECT_EQ(PortDevice(2), "/dev/ttyS1"); // nothing stored before Ok
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(PortDevice(2), pty.slave);
    EXPECT_TRUE(program.readIni().contains("[PORTS]\nCOM2=" + pty.slave.toUtf8() + "\n"))
        << program.readIni().toStdString();
    // The rest of the file stays as it was.
    EXPECT_TRUE(program.readIni().contains("[ZENTRIX]\nPORT=2\n")) << program.readIni().toStdString();
    EXPECT_TRUE(program.readIni().contains("[MODEL]\nNAME1=1Bench\n"));
}

// A settings file that cannot be written stops Ok with the file's name in the error box; the
// error ends at the dialog's handler and the dialog stays open.
TEST_F(PortsDialog, OkWithAnUnwritableSettingsFileShowsTheErrorAndStaysOpen)
{
    // Collects the message boxes the dialog shows, so the error can be checked without a person
    // clicking.
    Responders answer;
    TfrmPorts dlg(nullptr, 2, {pty.slave});
    const int r = rowOf(dlg, pty.slave);
    ASSERT_GE(r, 0);
    dlg.lvPorts->selectRow(r);
    // Root ignores permissions, so the settings file's folder is made a plain file.
    QFile blocker(program.path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString appPath = AppPath;
    AppPath = program.path("blocker") + "/";
    // The count of errors that escaped to the application must not change, so the dialog itself
    // handles the write error.
    const int escapedBefore = TApplication::EscapedErrors();
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    // AppPath is restored before any check, so a failing ASSERT below cannot leave it changed for
    // later tests.
    AppPath = appPath;
    EXPECT_EQ(TApplication::EscapedErrors(), escapedBefore);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, "Unable to write to " + program.path("blocker") + "/ZENTRIX.INI");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}

TEST_F(PortsDialog, TheStableNameIsWrittenWhereThereIsOne)
{
    const QString stable = byId.path() + "/usb-FTDI_FT232R_USB_UART_A6008isP-if00-port0";
    ASSERT_TRUE(QFile::link(pty.slave, stable));
    TfrmPorts dlg(nullptr, 1);
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    // The stable by-id name is stored in place of the pseudo-terminal's own path.
    EXPECT_EQ(PortDevice(1), stable);
}

TEST_F(PortsDialog, CancelWritesNothing)
{
    program.writeIni("[PORTS]\nCOM1=/dev/ttyUSB0\n");
    const QByteArray before = program.readIni();
    TfrmPorts dlg(nullptr, 1, {pty.slave});
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    // The port is changed and the row chosen again, so there is something to store, yet Cancel
    // must write nothing.
    dlg.cbPort->setCurrentIndex(3);
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(program.readIni(), before);
    // Ok without a choice writes nothing either.
    TfrmPorts again(nullptr, 1);
    QTest::mouseClick(again.btnOk, Qt::LeftButton);
    EXPECT_EQ(program.readIni(), before);
}

TEST_F(PortsDialog, WaitChoicesShowTheFileAndAreStoredOnOkOnly)
{
    // Each case gives the LINK section before, what the two boxes should show, whether Ok or
    // Cancel is pressed, and the LINK section expected after.
    const struct
    {
        const char *link;     // section LINK before
        bool reconnect, silent; // what the boxes show
        bool ok;              // Ok, else Cancel
        const char *after;    // section LINK after; null when the file stays as it was
    } cases[] = {
        {"", false, false, true, "[LINK]\nRECONNECT=1\nRECONNECTWAIT=0\nWAITSILENT=0\n"},
        {"", false, false, false, nullptr},
        // The wait limit, which the dialog does not offer, is kept.
        {"[LINK]\nRECONNECT=1\nRECONNECTWAIT=45\nWAITSILENT=1\n", true, true, true,
         "[LINK]\nRECONNECT=0\nRECONNECTWAIT=45\nWAITSILENT=0\n"},
        {"[LINK]\nRECONNECT=1\nRECONNECTWAIT=45\nWAITSILENT=1\n", true, true, false, nullptr},
    };
    for (const auto &c : cases) {
        program.writeIni(QByteArray("[ZENTRIX]\nPORT=1\n") + c.link);
        const QByteArray before = program.readIni();
        TfrmPorts dlg(nullptr, 1);
        EXPECT_EQ(dlg.chkReconnect->isChecked(), c.reconnect) << c.link;
        EXPECT_EQ(dlg.chkWaitSilent->isChecked(), c.silent) << c.link;
        // Each box turned over, by the mouse as the operator does.
        QTest::mouseClick(dlg.chkReconnect, Qt::LeftButton, {}, QPoint(6, dlg.chkReconnect->height() / 2));
        // WaitSilent is clicked only in the cases where both boxes start checked.
        if (c.reconnect)
            QTest::mouseClick(dlg.chkWaitSilent, Qt::LeftButton, {}, QPoint(6, dlg.chkWaitSilent->height() / 2));
        EXPECT_EQ(dlg.chkReconnect->isChecked(), !c.reconnect);
        EXPECT_EQ(program.readIni(), before) << "nothing stored before Ok";
        QTest::mouseClick(c.ok ? dlg.btnOk : dlg.btnCancel, Qt::LeftButton);
        // A null after means the file must be byte for byte as before.
        if (!c.after) {
            EXPECT_EQ(program.readIni(), before) << c.link;
            continue;
        }
        EXPECT_TRUE(program.readIni().contains(c.after)) << program.readIni().toStdString();
        // The ZENTRIX section must stay first, as it was written.
        EXPECT_TRUE(program.readIni().startsWith("[ZENTRIX]\nPORT=1\n")) << program.readIni().toStdString();
        const TLinkSection stored = ReadLinkSection();
        EXPECT_EQ(stored.Reconnect, !c.reconnect);
        // And the next dialog shows what was stored.
        TfrmPorts again(nullptr, 1);
        EXPECT_EQ(again.chkReconnect->isChecked(), stored.Reconnect);
        EXPECT_EQ(again.chkWaitSilent->isChecked(), stored.WaitSilent);
    }
}

TEST_F(PortsDialog, TheConfigurationDialogsLineUnderPortFollowsOk)
{
    // COM4 names the pseudo-terminal, which puts it in the list the Ports dialog shows.
    program.writeIni("[PORTS]\nCOM4=" + pty.slave.toUtf8() + "\n");
    Settings.PORT = 1;
    TfrmConfig config(nullptr);
    EXPECT_EQ(config.lblPortDevice->text(), "COM1 = /dev/ttyS0");
    int opened = 0;
    // Takes the place of running the Ports dialog modally: it gets the dialog opened from the
    // Configuration dialog, acts on it and returns its result.
    SetModalResponder([&](QDialog &d) {
        auto *ports = qobject_cast<TfrmPorts *>(&d);
        EXPECT_NE(ports, nullptr);
        ++opened;
        // The Ports dialog opens on the COM number the Configuration dialog holds, here 1 from
        // Settings.PORT.
        EXPECT_EQ(ports->Port(), 1);
        ports->cbPort->setCurrentIndex(2);                   // COM3
        ports->lvPorts->selectRow(rowOf(*ports, pty.slave)); // listed, as COM4 stands for it
        ports->btnOk->click();
        return ports->result();
    });
    QTest::mouseClick(config.btnPorts, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // After Ok in the Ports dialog, the Configuration dialog shows COM3 with its new device, and
    // PORTS holds it at once, while Settings.PORT waits for the Configuration dialog's own Ok.
    EXPECT_EQ(config.cbPort->currentText(), "COM3");
    EXPECT_EQ(config.lblPortDevice->toolTip(), "COM3 = " + pty.slave);
    EXPECT_EQ(PortDevice(3), pty.slave);
    EXPECT_EQ(Settings.PORT, 1); // the Configuration dialog's own Ok stores PORT
    shot(config, "config-port-line");

    // Cancel leaves the line and the file as they were.
    const QByteArray before = program.readIni();
    // Selects the first row and then cancels, so the file and the label must stay as they were.
    SetModalResponder([&](QDialog &d) {
        auto *ports = qobject_cast<TfrmPorts *>(&d);
        ports->lvPorts->selectRow(0);
        ports->btnCancel->click();
        return ports->result();
    });
    QTest::mouseClick(config.btnPorts, Qt::LeftButton);
    EXPECT_EQ(program.readIni(), before);
    EXPECT_EQ(config.lblPortDevice->toolTip(), "COM3 = " + pty.slave);
}

TEST_F(PortsDialog, TestShowsTheFourLinesOfAMeterThatAnswers)
{
    // The pseudo-terminal answers any poll with the four readings.
    pty.reply = [](const QByteArray &) { return kResponse; };
    TfrmPorts dlg(nullptr, 1, {pty.slave});
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    test(dlg);
    EXPECT_EQ(dlg.lblResult->text(), "TEST: THE METER ANSWERED");
    const QString shown = dlg.mmResult->toPlainText();
    for (const char *line : {"DC  1.234V", "FR 50.00Hz", "TE   23.1C", "DC  0.000V"})
        EXPECT_TRUE(shown.contains(line)) << shown.toStdString();
    // pty.polls records what the dialog sent; exactly one "D" is expected.
    EXPECT_EQ(pty.polls, "D");
    EXPECT_TRUE(dlg.btnTest->isEnabled());
    shot(dlg, "ports-test-answered");
}

TEST_F(PortsDialog, TheDialogStaysAliveWhileATestWaits)
{
    // No reply is set, so the device stays silent and the probe runs until it gives up, leaving
    // time to check the dialog during the test.
    TfrmPorts dlg(nullptr, 1, {pty.slave});
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    QTest::mouseClick(dlg.btnTest, Qt::LeftButton);
    EXPECT_TRUE(dlg.Probe->IsRunning());
    // While the probe runs, Test and Ok are disabled and Test reads "Testing..."; both are enabled
    // again when it ends.
    EXPECT_FALSE(dlg.btnTest->isEnabled());
    EXPECT_FALSE(dlg.btnOk->isEnabled());
    EXPECT_EQ(dlg.btnTest->text(), "Testing...");
    shot(dlg, "ports-testing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg.Probe->IsRunning(); }, 5000));
    EXPECT_EQ(dlg.lblResult->text(), "TEST: OPENED BUT SILENT");
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("DTR"));
    EXPECT_TRUE(dlg.btnOk->isEnabled());
    shot(dlg, "ports-test-silent");
}

TEST_F(PortsDialog, TestShowsGarbageInHex)
{
    // The length 6 is passed explicitly; the result should show the six bytes in hex, two digits
    // each, separated by spaces.
    pty.reply = [](const QByteArray &) {
        return QByteArray("\x13\xff\x80"
                          "ab\r",
                          6);
    };
    TfrmPorts dlg(nullptr, 1, {pty.slave});
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    test(dlg);
    EXPECT_EQ(dlg.lblResult->text(), "TEST: ANSWERED, BUT NOT AS A METER");
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("13 FF 80 61 62 0D"));
    shot(dlg, "ports-test-garbage");
}

TEST_F(PortsDialog, TestOfAVanishedDeviceSaysNotThere)
{
    // The stored path lies in the test folder but is never created, so the row reads "missing" and
    // Test reports NOT THERE.
    program.writeIni("[PORTS]\nCOM2=" + program.path("ttyUSB0").toUtf8() + "\n");
    TfrmPorts dlg(nullptr, 2);
    const int r = rowOf(dlg, program.path("ttyUSB0"));
    ASSERT_GE(r, 0);
    EXPECT_EQ(dlg.lvPorts->item(r, 5)->text(), "missing");
    test(dlg);
    EXPECT_EQ(dlg.lblResult->text(), "TEST: NOT THERE");
    shot(dlg, "ports-test-notthere");
}

TEST_F(PortsDialog, TestOfAPortHeldByAnotherProgramSaysBusy)
{
    // zx-porttool holds the pseudo-terminal open; a line from it is awaited before the dialog is
    // built, and the result must name the holding program.
    QProcess holder;
    holder.start(qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/zx-porttool", {"hold", pty.slave});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine(); }, 5000));
    TfrmPorts dlg(nullptr, 1, {pty.slave});
    dlg.lvPorts->selectRow(rowOf(dlg, pty.slave));
    test(dlg);
    EXPECT_EQ(dlg.lblResult->text(), "TEST: BUSY");
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("zx-porttool"));
    shot(dlg, "ports-test-busy");
    // Closes the tool's write channel and waits up to 3 s for it to finish.
    holder.closeWriteChannel();
    holder.waitForFinished(3000);
}

// The permission case needs a user who may not open the device: the test runs itself again as
// user nobody, where the dialog does the test.
TEST_F(PortsDialog, TestWithoutPermissionNamesTheGroup)
{
    // Set only in the copy run as nobody, which does the dialog test and returns; the first run
    // only prepares the device and starts that copy.
    const QString device = qEnvironmentVariable("ZX_PORTS_NOBODY_DEVICE");
    if (!device.isEmpty()) {
        ASSERT_NE(::geteuid(), 0u);
        TfrmPorts dlg(nullptr, 1, {device});
        dlg.lvPorts->selectRow(rowOf(dlg, device));
        EXPECT_EQ(dlg.lvPorts->item(rowOf(dlg, device), 5)->text(), "no: group dialout");
        test(dlg);
        EXPECT_EQ(dlg.lblResult->text(), "TEST: PERMISSION DENIED");
        EXPECT_TRUE(dlg.mmResult->toPlainText().contains("sudo usermod -aG dialout $USER"))
            << dlg.mmResult->toPlainText().toStdString();
        shot(dlg, "ports-test-permission");
        return;
    }
    // Preparing needs root to change the owner, and a dialout group for the device.
    const group *dialout = ::getgrnam("dialout");
    if (::geteuid() != 0 || !dialout)
        GTEST_SKIP() << "needs root and a group dialout";
    const QByteArray slave = QFile::encodeName(pty.slave);
    // Owner root and group dialout with mode 0660 leave nobody without access, as nobody belongs
    // to neither.
    ASSERT_EQ(::chown(slave.constData(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(::chmod(slave.constData(), 0660), 0);
    QProcess self;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZX_PORTS_NOBODY_DEVICE", pty.slave);
    // HOME is set to /tmp for the child process.
    env.insert("HOME", "/tmp");
    self.setProcessEnvironment(env);
    self.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv starts this same test binary as nobody and nogroup with no extra groups, filtered to
    // this one test.
    self.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                           QCoreApplication::applicationFilePath(),
                           "--gtest_filter=PortsDialog.TestWithoutPermissionNamesTheGroup"});
    ASSERT_TRUE(self.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return self.state() == QProcess::NotRunning; }, 30000));
    const QString out = QString::fromLocal8Bit(self.readAll());
    // A setpriv message in the output means the child could not be started as nobody, so the test
    // is skipped, not failed.
    if (out.contains("setpriv:"))
        GTEST_SKIP() << "cannot run a program as user nobody here: " << out.toStdString();
    EXPECT_EQ(self.exitCode(), 0) << out.toStdString();
    // Exactly one test must pass and none be skipped, which shows the child ran the branch with
    // the device.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    EXPECT_FALSE(out.contains("[  SKIPPED ]")) << out.toStdString();
}

TEST(DiagnosisHtml, IndentedLinesStandAsTheyAreAndItemsMakeAList)
{
    // An indented line becomes a pre block without its indent, lines starting "- " become list
    // items, and "<" and ">" in text are escaped.
    EXPECT_EQ(DiagnosisHtml("Join it:\n    sudo usermod -aG dialout $USER\nthen <log in>.\n- a\n- b"),
              "<p>Join it:</p><pre style=\"margin-left: 12px;\">sudo usermod -aG dialout $USER</pre>"
              "<p>then &lt;log in&gt;.</p><ul style=\"margin-left: -24px;\"><li>a</li><li>b</li></ul>");
}

} // namespace
