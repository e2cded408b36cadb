// The window and the recorder on dmm-sim as a SCPI meter, over TCP and over a pseudo-terminal
// standing in for a usbtmc device.
#include "Responders.h"
#include "ScpiSim.h"
#include "TestDir.h"
#include "app/TfrmMain.h"
#include "datafile/Journal.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "settings/Global.h"

#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// One link to dmm-sim: tcp picks a loopback TCP socket, otherwise a pseudo-terminal that the
// program opens as a usbtmc path.
struct Transport
{
    const char *name;
    bool tcp;
};
// The first test repeats its whole run over both entries; the other tests use only kTransports[0],
// the TCP link.
const Transport kTransports[] = {{"tcp", true}, {"usbtmc", false}};

// dmm-sim and the connection that reaches it.
struct Meter
{
    // Holds the pseudo-terminal's folder; being declared before sim, it is destroyed after it.
    QTemporaryDir dir;
    ScpiSim sim;
    QString conn;

    void Start(const Transport &t, const QStringList &args)
    {
        ASSERT_NO_FATAL_FAILURE(sim.Start(args, t.tcp ? "tcp:127.0.0.1:0" : "pty:" + dir.path() + "/meter"));
        conn = t.tcp ? QStringLiteral("tcp/127.0.0.1/%1").arg(sim.port) : "usbtmc/" + dir.path() + "/meter";
    }
};

// Each test builds the window after writing the ini; answer.messages collects what the program
// reports, and the tests read it instead of dialogs.
class ScpiWindow : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<TfrmMain> frame;

    // The [METER] heading comes last, so meter's lines land in that section; more follows them and
    // may open further sections, such as [LINK].
    void startProgram(const QByteArray &meter, const QByteArray &more = {})
    {
        program.writeIni(
            "[ZENTRIX]\nINTERVAL=1\nCOUNT=5\nCOUNTREP=0\n[MODEL]\nNAME1=1Test bench\n[METER]\nDRIVER=scpi\n" +
            meter + more);
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
    }
    // The window goes before the fixture's members, among them the program folder it recorded
    // into.
    void TearDown() override { frame.reset(); }
    // FirstRowFree marks an empty sheet; otherwise the heading row is not counted, so five samples
    // give RowCount 6 and rows() 5.
    int rows() const { return frmData->FirstRowFree ? 0 : frmData->SG1->RowCount() - 1; }
};

TEST_F(ScpiWindow, RunRecordsTheMetersReadingsWithOverloadsAndJournalsThem)
{
    for (const Transport &t : kTransports) {
        SCOPED_TRACE(t.name);
        Meter m;
        ASSERT_NO_FATAL_FAILURE(m.Start(t, {"--overload-every", "3"}));
        startProgram("CONN=" + m.conn.toUtf8() +
                     "\nSETUP=CONF:RES 10000\nQUERY2=MEAS:TEMP?\nFUNCTION2=TEMP\n");
        // The status line names the driver and the connection, not the serial port.
        EXPECT_EQ(frame->stComm->text(), "scpi " + m.conn);
        QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
        // The message is streamed only on failure, so messages[0] is read only when one exists:
        // the opening raised nothing.
        ASSERT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
        // Five samples at an interval of 1 s end well within the 15 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 15000));
        EXPECT_EQ(answer.messages[0].text, "Samples completed(5)");
        ASSERT_EQ(rows(), 5);
        // The newest run's data file, as listed under RunsDir.
        QFile dmm(ListRuns(RunsDir()).value(0).dataPath);
        ASSERT_TRUE(dmm.open(QIODevice::ReadOnly));
        const QString journal = QString::fromLatin1(dmm.readAll());
        int overloads = 0;
        for (int r = 1; r <= 5; ++r) {
            const QString main = frmData->SG1->Cell(1, r), sub1 = frmData->SG1->Cell(2, r);
            EXPECT_TRUE(main.startsWith("OH") && main.contains("Ohm")) << main.toStdString();
            // Each bool counts as 0 or 1, so a row can add up to two overloads: one in the main
            // reading, one in the sub reading.
            overloads += main.contains("OL") + sub1.contains("OL");
            EXPECT_TRUE(sub1.startsWith("TE") || sub1.contains("C")) << sub1.toStdString();
            EXPECT_TRUE(journal.contains(main)) << main.toStdString();
        }
        // Every third reading of the simulator is its overload.
        EXPECT_GE(overloads, 2);
        // Reset so that the next link starts with a new window, no messages and no runs, and
        // ListRuns(...).value(0) is its own run.
        frame.reset();
        answer.messages.clear();
        QDir(RunsDir()).removeRecursively();
    }
}

TEST_F(ScpiWindow, FaultsAreShownInWordsAndADroppedMeterIsWaitedFor)
{
    Meter m;
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {"--drop-after", "6"}));
    startProgram("CONN=" + m.conn.toUtf8() + "\nSETUP=CONF:VOLT:DC 10;:SENS:BOGUS\n");
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    // The refusal comes back before mouseClick returns, as the only message.
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_TRUE(answer.messages[0].text.contains(
        "refused the setup \"CONF:VOLT:DC 10;:SENS:BOGUS\": Undefined header"))
        << answer.messages[0].text.toStdString();
    // The run did not start, so going online is offered again.
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    frame.reset();
    answer.messages.clear();

    // The meter hangs up after its sixth answer (four at the opening): the run waits and goes on.
    startProgram("CONN=" + m.conn.toUtf8() + "\n", "[LINK]\nRECONNECT=1\n");
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    // RECONNECT=1 makes the run wait out the hang-up instead of ending, so five samples still
    // come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 20000));
    EXPECT_EQ(answer.messages[0].text, "Samples completed(5)");
    EXPECT_EQ(rows(), 5);
    // The outage is kept beside the run's data as JSON: lost because the device was gone, ended
    // when it came back.
    QFile events(RunEventsPath(ListRuns(RunsDir()).value(0).dataPath));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly)) << events.fileName().toStdString();
    const QByteArray text = events.readAll();
    EXPECT_TRUE(text.contains("\"cause\":\"gone\"") && text.contains("\"ended\":\"back\""))
        << text.constData();
}

// A meter at a fast pace fills the sheet: the operator is warned once, then the run ends with
// every row kept.
TEST_F(ScpiWindow, AFullSheetEndsTheRunAfterOneWarning)
{
    Meter m;
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {}));
    // Written here instead of by startProgram: COUNT=100000 keeps the count from ending the run
    // before the sheet fills.
    program.writeIni(
        "[ZENTRIX]\nINTERVAL=1\nCOUNT=100000\nCOUNTREP=1\n[MODEL]\nNAME1=1Test bench\n[METER]\nDRIVER=scpi\n"
        "EVERYREADING=1\nCONN=" +
        m.conn.toUtf8() + "\n");
    frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    frame->show();
    // Set after the window is made and before going online, so the sheet is full after 200 rows,
    // not at its usual size.
    frame->RowLimit = 200;
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 20000));
    EXPECT_TRUE(answer.messages[0].text.contains("The data sheet is full: 200 rows"))
        << answer.messages[0].text.toStdString();
    EXPECT_EQ(rows(), 200);
    ASSERT_TRUE(frame->RowWarning());
    EXPECT_TRUE(frame->RowWarning()->findChild<QLabel *>() != nullptr);
    // One message box among the window's children: the warning came once.
    EXPECT_EQ(frame->findChildren<QMessageBox *>().size(), 1) << "warned once";
    EXPECT_FALSE(frame->Acquiring());
    // Every row of the sheet reached the journal.
    EXPECT_EQ(ListRuns(RunsDir()).value(0).samples, 200);
}

// The recorder as a program: rows with the meter's values, a refused setup in words, a dropped
// connection as a device gone.
TEST(ScpiRecorder, RecordsRefusesAndEndsAsForAnyMeter)
{
    TestProgramDir program;
    Meter m;
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {"--overload-every", "2", "--drop-after", "8"}));
    // Runs the recorder binary from ZENTRIX_BIN_DIR in the program folder, with the driver,
    // connection, 1 s interval and -q every call shares, plus args; it gives the exit code and
    // leaves stderr in err.
    auto record = [&](const QStringList &args, QByteArray *err) {
        QProcess p;
        p.setWorkingDirectory(program.dir.path());
        p.start(qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/zentrix-record",
                QStringList{"--driver", "scpi", "--conn", m.conn, "--interval", "1", "-q"} + args);
        EXPECT_TRUE(p.waitForFinished(30000));
        *err = p.readAllStandardError();
        return p.exitCode();
    };
    QByteArray err;
    // --probe only opens the meter and ends with 0.
    EXPECT_EQ(record({"--probe"}, &err), 0) << err.constData();
    // Exit code 3 is what a refused setup gives here.
    EXPECT_EQ(record({"--setup", "CONF:VOLT:DC 1e9", "--count", "2", "--out", program.path("bad.DMM")}, &err),
              3);
    EXPECT_TRUE(err.contains("refused the setup \"CONF:VOLT:DC 1e9\": Data out of range")) << err.constData();

    // In a bench every reading is not asked for: the ticks stay on the interval, a second apart.
    EXPECT_EQ(record({"--every-reading", "--meter", "t=sigrok:demo", "--count", "3", "--out",
                      program.path("b.DMM")},
                     &err),
              0)
        << err.constData();
    QFile bench(program.path("b.DMM"));
    ASSERT_TRUE(bench.open(QIODevice::ReadOnly));
    QSet<QString> seconds;
    // mid(1) skips the heading; field 5 of each row is taken as its second, and three rows a
    // second apart give at least two distinct values.
    for (const QByteArray &row : bench.readAll().split('\n').mid(1))
        if (!row.isEmpty())
            seconds.insert(QString::fromLatin1(row.split(',').value(5)));
    EXPECT_GE(seconds.size(), 2) << "three samples in one second: the bench ran at the meter's pace";

    // The function given, the opening takes two answers (*IDN? and a first READ?): six polls are
    // answered before the meter hangs up.
    EXPECT_EQ(
        record({"--count", "10", "--no-reconnect", "--function", "CURR:AC", "--out", program.path("r.DMM")},
               &err),
        5);
    // With --no-reconnect the hang-up ends the recording with exit code 5 and the word "vanished".
    EXPECT_TRUE(err.contains("vanished")) << err.constData();
    QFile out(program.path("r.DMM"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(out.readAll()).split('\n', Qt::SkipEmptyParts);
    // A heading and the six answered polls.
    ASSERT_EQ(lines.size(), 7) << lines.join('|').toStdString();
    for (const QString &l : lines.mid(1))
        EXPECT_TRUE(l.contains(",AC") && l.contains("A   ,")) << l.toStdString();
    EXPECT_TRUE(lines.join('\n').contains("OLA")) << "every second reading is the overload";
}

} // namespace
