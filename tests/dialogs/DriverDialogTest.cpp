// The Meter Driver dialog with libsigrok's demo device; no hardware.
#include "settings/Global.h"
#include "settings/Sections.h"
#include "settings/IniFile.h"
#include "ScpiSim.h"
#include "TestDir.h"
#include "dialogs/TfrmConfig.h"
#include "dialogs/TfrmDriver.h"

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
    const QString dir = qEnvironmentVariable("ZENTRIX_SHOTS_DIR");
    if (dir.isEmpty())
        return;
    w.show();
    QTest::qWait(50);
    w.grab().save(dir + "/" + name + ".png");
}

int rowOf(const TfrmDriver &dlg, const QString &name)
{
    for (int r = 0; r < int(dlg.Drivers().size()); ++r)
        if (dlg.Drivers()[size_t(r)].Name == name)
            return r;
    return -1;
}

QStringList visibleNames(const TfrmDriver &dlg)
{
    QStringList names;
    for (int r = 0; r < dlg.lvDrivers->rowCount(); ++r)
        if (!dlg.lvDrivers->isRowHidden(r))
            names << dlg.lvDrivers->item(r, 0)->text();
    return names;
}

void finish(TfrmDriver &dlg, QPushButton *button)
{
    QSignalSpy done(&dlg, &TfrmDriver::Finished);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(dlg.Busy());
    ASSERT_TRUE(done.wait(20000));
    EXPECT_FALSE(dlg.Busy());
}

class DriverDialog : public ::testing::Test
{
protected:
    TestProgramDir program;
};

TEST_F(DriverDialog, ListsTheSerialProtocolThenMultimetersAndSearches)
{
    TfrmDriver dlg(nullptr);
    EXPECT_EQ(dlg.windowTitle(), "Meter Driver");
    // Nothing stored: the meter's own protocol, with nothing to connect or test.
    EXPECT_EQ(dlg.Driver(), "");
    EXPECT_FALSE(dlg.btnTest->isEnabled());
    EXPECT_FALSE(dlg.cbConn->isEnabled());
    EXPECT_EQ(dlg.lvDrivers->item(0, 0)->text(), "(serial)");
    EXPECT_EQ(dlg.lvDrivers->item(1, 0)->text(), "scpi");
    EXPECT_EQ(dlg.lvDrivers->item(2, 2)->text(), "Multimeter");
    EXPECT_FALSE(dlg.pnlScpi->isVisibleTo(&dlg));
    EXPECT_GT(rowOf(dlg, "demo"), rowOf(dlg, "uni-t-ut61e-ser"));
    EXPECT_EQ(dlg.lvDrivers->item(rowOf(dlg, "fluke-dmm"), 1)->text(), "Fluke 18x/28x series DMMs");

    // By name or by make, in either case.
    dlg.eSearch->setText("UT61E");
    EXPECT_TRUE(visibleNames(dlg).contains("uni-t-ut61e-ser"));
    for (const QString &n : visibleNames(dlg))
        EXPECT_TRUE(n.contains("ut61e")) << n.toStdString();
    dlg.eSearch->setText("fluke");
    EXPECT_TRUE(visibleNames(dlg).contains("fluke-dmm"));
    EXPECT_FALSE(visibleNames(dlg).contains("demo"));
    dlg.eSearch->setText("");
    EXPECT_EQ(visibleNames(dlg).size(), dlg.lvDrivers->rowCount());
    // The connection list holds the ports as the PORT row names them.
    EXPECT_GE(dlg.cbConn->findText("COM1"), 0);
    shot(dlg, "driver-list");
}

TEST_F(DriverDialog, TestOnTheDemoShowsTheFourLinesAndOkStoresTheChoice)
{
    TfrmDriver dlg(nullptr);
    dlg.TestMs = 1500;
    dlg.lvDrivers->selectRow(rowOf(dlg, "demo"));
    EXPECT_TRUE(dlg.btnTest->isEnabled());
    finish(dlg, dlg.btnTest);
    const QString text = dlg.mmResult->toPlainText();
    // The demo's first four analog channels, each a DC voltage line.
    for (const char *channel : {"MAIN  DC", "SUB1  DC", "SUB2  DC", "SUB3  DC"})
        EXPECT_TRUE(text.contains(channel)) << text.toStdString();
    EXPECT_TRUE(text.contains("A3")) << text.toStdString();
    EXPECT_FALSE(dlg.lblResult->text().contains("FAILED"));
    shot(dlg, "driver-test-demo");

    dlg.cbConn->setCurrentText("");
    dlg.eSerialComm->setText("");
    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(ReadMeterSection().Driver, "demo");
    // Opened again, the dialog shows what is stored.
    TfrmDriver again(nullptr);
    EXPECT_EQ(again.Driver(), "demo");
}

TEST_F(DriverDialog, FailuresAreToldInPlainWords)
{
    TfrmDriver dlg(nullptr);
    dlg.lvDrivers->selectRow(rowOf(dlg, "uni-t-ut61e-ser"));
    dlg.cbConn->setCurrentText("/dev/zentrix-no-such-port");
    finish(dlg, dlg.btnTest);
    EXPECT_TRUE(dlg.lblResult->text().endsWith("FAILED")) << dlg.lblResult->text().toStdString();
    EXPECT_EQ(dlg.mmResult->toPlainText(),
              "Meter driver \"uni-t-ut61e-ser\" found no device on /dev/zentrix-no-such-port: "
              "/dev/zentrix-no-such-port does not exist");
    finish(dlg, dlg.btnScan);
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("does not exist"));
    shot(dlg, "driver-test-failed");
    // Cancel keeps the settings as they were.
    QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    EXPECT_FALSE(program.readIni().contains("METER"));

    // A stored driver that libsigrok lacks is told, and the serial protocol is offered.
    program.writeIni("[METER]\nDRIVER=no-such-meter\nCONN=COM2\n");
    TfrmDriver stale(nullptr);
    EXPECT_EQ(stale.Driver(), "");
    EXPECT_TRUE(stale.mmResult->toPlainText().contains("no-such-meter"));
    // Ok on the serial protocol clears the driver: the serial meter again.
    QTest::mouseClick(stale.btnOk, Qt::LeftButton);
    EXPECT_EQ(ReadMeterSection().Driver, "");
    EXPECT_EQ(ReadMeterSection().Conn, "");
}

TEST_F(DriverDialog, ScpiMeterTestedWithItsSetupAndQueriesAndStored)
{
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({"--overload-every", "3"}));
    TfrmDriver dlg(nullptr);
    dlg.lvDrivers->selectRow(rowOf(dlg, "scpi"));
    EXPECT_TRUE(dlg.pnlScpi->isVisibleTo(&dlg));
    // Scan looks at USB and, through Avahi, the network; on a machine without either it says so.
    finish(dlg, dlg.btnScan);
    EXPECT_FALSE(dlg.lblResult->text().contains("FAILED"));
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("LXI")) << dlg.mmResult->toPlainText().toStdString();
    dlg.cbConn->setCurrentText(QStringLiteral("tcp/127.0.0.1/%1").arg(sim.port));
    // A setup the meter rejects is told in its words.
    dlg.eSetup->setText("CONF:VOLT:DC 10;:TRIG:SOUR NOWHERE");
    finish(dlg, dlg.btnTest);
    EXPECT_TRUE(dlg.lblResult->text().endsWith("FAILED"));
    EXPECT_TRUE(dlg.mmResult->toPlainText().contains("refused the setup")) << dlg.mmResult->toPlainText().toStdString();

    dlg.eSetup->setText("CONF:RES 1000");
    dlg.eQuery[1]->setText("MEAS:FREQ?");
    finish(dlg, dlg.btnTest);
    const QString text = dlg.mmResult->toPlainText();
    EXPECT_FALSE(dlg.lblResult->text().contains("FAILED")) << text.toStdString();
    EXPECT_TRUE(text.contains("*IDN? Zentrix,DMM-SIM-SCPI")) << text.toStdString();
    EXPECT_TRUE(text.contains("MAIN  OH")) << text.toStdString();
    EXPECT_TRUE(text.contains(QRegularExpression("SUB1  FR.*Hz +MEAS:FREQ\\?"))) << text.toStdString();
    shot(dlg, "driver-test-scpi");

    QTest::mouseClick(dlg.btnOk, Qt::LeftButton);
    const TMeterSection stored = ReadMeterSection();
    EXPECT_TRUE(stored.IsScpi());
    EXPECT_EQ(stored.Setup, "CONF:RES 1000");
    EXPECT_EQ(stored.Queries[1], "MEAS:FREQ?");
    TfrmDriver again(nullptr);
    EXPECT_EQ(again.eQuery[1]->text(), "MEAS:FREQ?");
    EXPECT_EQ(again.eSetup->text(), "CONF:RES 1000");
    // Another driver leaves no SCPI keys behind to surprise a later choice.
    again.lvDrivers->selectRow(rowOf(again, "demo"));
    QTest::mouseClick(again.btnOk, Qt::LeftButton);
    EXPECT_EQ(ReadMeterSection().Setup, "");
    EXPECT_EQ(ReadMeterSection().Queries[1], "");
}

TEST_F(DriverDialog, OpenedFromTheButtonBesideTheModelList)
{
    TfrmConfig config(nullptr);
    ASSERT_TRUE(config.btnDriver);
    // Beside the list, within the dialog's width, over the MODEL caption.
    const QRect button(config.btnDriver->mapTo(&config, QPoint()), config.btnDriver->size());
    const QRect list(config.cbModel->mapTo(&config, QPoint()), config.cbModel->size());
    EXPECT_LE(button.right(), list.left());
    EXPECT_GE(button.bottom(), list.top());
    EXPECT_LE(button.top(), list.bottom());
    shot(config, "config-with-driver-button");
}

} // namespace
