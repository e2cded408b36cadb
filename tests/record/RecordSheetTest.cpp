// The recorder's pair against the data sheet's Save File for the same rows and settings.
#include "base/AppError.h"
#include "record/RecordSheet.h"
#include "acquisition/RunCore.h"
#include "TestDir.h"
#include "datasheet/TfrmData.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <functional>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Whole file, or the text <missing> when it cannot be opened, so a missing file shows in a failure
// message.
QByteArray read(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(RecordSheet, PairIsByteForByteWhatSaveFileWrites)
{
    // Sample a has ordinary cells; b and c copy it and change only what their case needs.
    TSample a;
    a.Main = "DC  1.244V   ";
    a.Sub1 = "FR  50.02Hz  ";
    a.Sub2 = "OH   -OL M   ";
    a.Time = "09:15:02";
    TSample b = a;
    b.Number = 1;
    // Cells a file must quote: a comma, a quote at the start, a line break.
    b.Main = "DC  1,244V   ";
    b.Sub1 = "\"quoted";
    b.Sub3 = "two\r\nlines";
    TSample c = a;
    c.Number = 2;
    // A sample not accepted is still a row: the sheet gets it like any other, and Rows must count
    // it.
    c.Accepted = false;
    c.Main = QString::fromUtf8("AC  230.1\xc2\xb5V  ");

    // No rows, one row and all three, so a pair holding only the heading is compared too.
    const QList<QList<TSample>> runs = {{}, {a}, {a, b, c}};
    for (const QList<TSample> &rows : runs) {
        // A fresh program folder for each run, with the settings set after it, so both companions
        // are written from these values.
        TestProgramDir program;
        Settings.COUNT = 3;
        Settings.INTERVAL = 7;
        Settings.TRIGGER = 2;
        Settings.VALUE = "1,5";
        Settings.COUNTREP = true;
        QMdiArea area;
        TfrmData sheet(&area);
        TRecordSheet rec;
        for (const TSample &s : rows) {
            // The sheet takes the number and cells as text, the recorder the whole sample.
            sheet.AddRow(QString::number(s.Number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time);
            rec.Add(s);
        }
        // The sheet writes window.DMM and window.CFG side by side; the recorder's pair comes from
        // its bytes and a companion made from Settings.
        sheet.ReadWriteFile(program.path("window.DMM"), false);
        // WriteRecordPair names the companion from the data path: recorder.DMM gives recorder.CFG.
        WriteRecordPair(program.path("recorder.DMM"), rec.DataBytes(), TRecordSheet::ConfigBytes(Settings));
        EXPECT_EQ(read(program.path("recorder.DMM")), read(program.path("window.DMM")))
            << rows.size() << " rows";
        EXPECT_EQ(read(program.path("recorder.CFG")), read(program.path("window.CFG")))
            << rows.size() << " rows";
        EXPECT_EQ(rec.Rows(), rows.size());
    }
}

TEST(RecordSheet, PairThatCannotBeWrittenLeavesTheOldOneWhole)
{
    TestProgramDir program;
    TRecordSheet rec;
    // An old pair whose bytes are known, to see what a failed write leaves.
    WriteRecordPair(program.path("run.DMM"), "old data", "old config");
    // The companion's name is taken by a folder: the data file must not be replaced alone.
    ASSERT_TRUE(QFile::remove(program.path("run.CFG")));
    ASSERT_TRUE(QDir().mkdir(program.path("run.CFG")));
    EXPECT_THROW(
        WriteRecordPair(program.path("run.DMM"), rec.DataBytes(), TRecordSheet::ConfigBytes(Settings)),
        AppError);
    EXPECT_EQ(read(program.path("run.DMM")), "old data");
    EXPECT_THROW(WriteRecordPair(program.path("no-folder/run.DMM"), "x", "y"), AppError);
}

} // namespace

namespace {

// Rows as the meter gives them, with cells a file must quote and one beyond ASCII.
QList<TSample> sampleRows(int n)
{
    // Row i differs in MAIN and TIME, e.g. i=2 gives DC  1.202V and 09:15:02; row 1 has the
    // leading quote and row 2 the line break with a comma, so those cells appear only when n is
    // above 1 and above 2.
    QList<TSample> out;
    for (int i = 0; i < n; ++i) {
        TSample s;
        s.Main = QStringLiteral("DC  1.%1V   ").arg(200 + i);
        s.Sub1 = i == 1 ? QStringLiteral("\"quoted") : QStringLiteral("FR  50.02Hz  ");
        s.Sub2 = i == 2 ? QStringLiteral("two\r\nlines,") : QString();
        s.Sub3 = QString::fromUtf8("AC  230.1\xc2\xb5V  ");
        s.Time = QStringLiteral("09:15:0%1").arg(i);
        out << s;
    }
    return out;
}

// WriteOnly by default, which replaces the file; Append adds to its end, as the torn row needs. A
// failed open ends only this helper, yet still fails the test.
void writeBytes(const QString &name, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(name);
    ASSERT_TRUE(f.open(mode));
    f.write(bytes);
}

} // namespace

// Runs of --append, some killed before their end and one with its last row torn, leave the pair a
// single run of all the rows writes.
TEST(RecordAppend, ContinuedPairIsByteForByteWhatOneRunOfAllItsRowsWrites)
{
    // Each case lists how many rows each run adds to one pair; e.g. {1,1,1} killed: run 0 stops
    // without End, run 1 stops and is torn, run 2 ends.
    const struct
    {
        QList<int> runs; // rows each run takes
        bool killed;     // every run but the last ends without End, the last of them mid-row
    } cases[] = {
        {{0}, false},    {{3}, false},       {{1, 2}, false},    {{0, 3}, false}, {{2, 0, 1}, false},
        {{0, 0}, false}, {{1, 1, 1}, true},  {{0, 2, 1}, true},  {{2, 0}, true},
    };
    for (const auto &c : cases) {
        TestProgramDir program;
        // Every run uses these same settings, so each Check accepts the pair the run before left.
        Settings.INTERVAL = 7;
        Settings.VALUE = "1,5";
        const QString out = program.path("run.DMM");
        int total = 0;
        for (int n : c.runs)
            total += n;
        // One list of all rows; each run takes the next slice, starting at done.
        const QList<TSample> rows = sampleRows(total);
        const QString label = QStringLiteral("%1%2").arg(QString::number(c.runs.size()), c.killed ? " killed" : "");
        int done = 0;
        for (qsizetype r = 0; r < c.runs.size(); ++r) {
            TRecordAppend ap;
            ap.Check(out, Settings);
            // The first number is the count of rows already kept: for {2,0,1} it is 0, then 2,
            // then 2; a torn row is not counted.
            EXPECT_EQ(ap.FirstNumber(), done) << label.toStdString();
            ap.Begin(Settings);
            for (int i = 0; i < c.runs[r]; ++i) {
                TSample s = rows[done + i];
                // TRecordAppend renumbers from FirstNumber; the reference below numbers 0 to
                // total-1, so any other numbering would differ.
                s.Number = i; // the core counts each run's samples from 0
                ap.Add(s);
            }
            done += c.runs[r];
            const bool last = r + 1 == c.runs.size();
            // The run before the last gets a row without line end appended, as a kill in the
            // middle of writing leaves.
            if (!c.killed || last)
                ap.End();
            else if (r + 2 == c.runs.size())
                writeBytes(out, "7,DC  1.2", QIODevice::Append);
        }
        // The reference: one sheet of every row, numbered on, written as a single run's pair.
        TRecordSheet one;
        for (int i = 0; i < total; ++i) {
            TSample s = rows[i];
            s.Number = i;
            one.Add(s);
        }
        WriteRecordPair(program.path("one.DMM"), one.DataBytes(), TRecordSheet::ConfigBytes(Settings));
        EXPECT_EQ(read(out), read(program.path("one.DMM"))) << label.toStdString();
        // The companion must match too, since every run wrote it from the same settings.
        EXPECT_EQ(read(program.path("run.CFG")), read(program.path("one.CFG"))) << label.toStdString();
    }
}

// No End is called, as a killed run stops: Begin has already written the companion and Add its
// row.
TEST(RecordAppend, KilledRunKeepsEveryRowOnDiskAsItCame)
{
    TestProgramDir program;
    TRecordAppend ap;
    ap.Check(program.path("run.DMM"), Settings);
    ap.Begin(Settings);
    // The companion is there from the start.
    EXPECT_EQ(read(program.path("run.CFG")), TRecordSheet::ConfigBytes(Settings));
    const QList<TSample> rows = sampleRows(2);
    ap.Add(rows[0]);
    // The pair is new, so the first row is numbered 0.
    EXPECT_TRUE(read(program.path("run.DMM")).endsWith(TRecordSheet::RowBytes(rows[0], 0)));
    EXPECT_EQ(ap.Rows(), 1);
}

TEST(RecordAppend, PairOfOtherAcquisitionSettingsIsRefusedNamingEachDifference)
{
    const struct
    {
        std::function<void(TSettings &)> change;
        const char *says; // empty: the pair is continued
    } cases[] = {
        {[](TSettings &s) { s.MODEL = 3; }, "model 1 there, 3 now"},
        {[](TSettings &s) { s.TYPE = 2; }, "type 1 there, 2 now"},
        {[](TSettings &s) { s.INTERVAL = 5; }, "interval 2 there, 5 now"},
        {[](TSettings &s) { s.CHANNEL = 1; }, "channel 0 there, 1 now"},
        {[](TSettings &s) { s.MAINCHANNEL = 2; }, "main-channel 0 there, 2 now"},
        {[](TSettings &s) { s.TRIGGER = 1; }, "trigger 0 there, 1 now"},
        {[](TSettings &s) { s.VALUE = "2"; }, "level 0.0000 there, 2 now"},
        {[](TSettings &s) { s.DELAY = 4; }, "delay 1 there, 4 now"},
        {[](TSettings &s) { s.CAPTURE = 3; }, "capture 0 there, 3 now"},
        {[](TSettings &s) { s.HIGH = "9"; }, "high 0.0000 there, 9 now"},
        {[](TSettings &s) { s.LOW = "-9"; }, "low 0.0000 there, -9 now"},
        {[](TSettings &s) {
             s.MODEL = 2;
             s.INTERVAL = 9;
         },
         "model 1 there, 2 now; interval 2 there, 9 now"},
        // What one run may change: its count, its port, the graph's view, the window's states.
        {[](TSettings &s) {
             s.COUNT = 7;
             s.PORT = 3;
             s.GMAX = 50;
             s.GOFFSET = 5;
             s.ACQUIRE = s.GAUGE = s.DEBUG = true;
         },
         ""},
        {[](TSettings &s) { s.VALUE = "0.0"; }, ""},
    };
    // VALUE 0.0 against the file's 0.0000 is no difference, so levels are compared by value, not
    // by text.
    for (const auto &c : cases) {
        TestProgramDir program;
        const QString out = program.path("run.DMM");
        // A pair whose last row is number 4, its companion written from the unchanged settings.
        const QByteArray data = "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n4,DC  1.234V   ,,,,09:00:00,\r\n";
        writeBytes(out, data);
        const QByteArray config = TRecordSheet::ConfigBytes(Settings);
        writeBytes(program.path("run.CFG"), config);
        TSettings now = Settings;
        // Only now changes; the companion keeps the old values, which the message calls there.
        c.change(now);
        TRecordAppend ap;
        // A non-empty says means a refusal; the file's level, high and low show with four
        // decimals, the new ones as given.
        if (*c.says) {
            try {
                ap.Check(out, now);
                ADD_FAILURE() << "continued: " << c.says;
            } catch (const AppendRefused &e) {
                EXPECT_TRUE(e.text().contains(QString::fromLatin1(c.says))) << e.text().toStdString();
                EXPECT_TRUE(e.text().contains("run.CFG")) << e.text().toStdString();
            }
            EXPECT_EQ(read(out), data);
            EXPECT_EQ(read(program.path("run.CFG")), config);
        } else {
            ap.Check(out, now);
            // Continued: numbering goes on after the last row, 4, at 5.
            EXPECT_EQ(ap.FirstNumber(), 5);
            ap.Begin(now);
            ap.End();
            EXPECT_EQ(read(out), data);
            // The companion says how this run was taken.
            EXPECT_EQ(read(program.path("run.CFG")), TRecordSheet::ConfigBytes(now));
        }
    }
}

TEST(RecordAppend, OnlyAPairOfOurOwnIsContinued)
{
    // Each case is a pair the recorder did not write: a foreign first line, a heading cut short
    // without line end, a row whose first cell is no number, and a data file without companion.
    const QByteArray heading = "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n";
    const struct
    {
        QByteArray data;
        bool companion;
        const char *says;
    } cases[] = {
        {"hello\r\n", true, "is not a data file"},
        {"NO,MAIN,", true, "is not a data file"},
        {heading + "x,DC  1.234V   ,,,,09:00:00,\r\n", true, "has no sample number"},
        {heading + "1,DC  1.234V   ,,,,09:00:00,\r\n", false, "has no run.CFG"},
    };
    for (const auto &c : cases) {
        TestProgramDir program;
        writeBytes(program.path("run.DMM"), c.data);
        if (c.companion)
            writeBytes(program.path("run.CFG"), TRecordSheet::ConfigBytes(Settings));
        TRecordAppend ap;
        try {
            ap.Check(program.path("run.DMM"), Settings);
            ADD_FAILURE() << "continued: " << c.says;
        } catch (const AppendRefused &e) {
            EXPECT_TRUE(e.text().contains(QString::fromLatin1(c.says))) << e.text().toStdString();
        }
        EXPECT_EQ(read(program.path("run.DMM")), c.data);
    }
    // Another recorder writing the pair keeps it to itself.
    TestProgramDir program;
    // first holds the pair from Begin to End; second's Check passes but its Begin is refused, and
    // first's row still lands: heading and one row, two line ends.
    TRecordAppend first, second;
    first.Check(program.path("run.DMM"), Settings);
    first.Begin(Settings);
    second.Check(program.path("run.DMM"), Settings);
    EXPECT_THROW(second.Begin(Settings), AppendRefused);
    first.Add(sampleRows(1)[0]);
    first.End();
    EXPECT_EQ(read(program.path("run.DMM")).count('\n'), 2);
    // Nor are rows written by another between the check and the start lost: the start is refused.
    for (const bool fresh : {false, true}) {
        TestProgramDir other;
        const QString out = other.path("run.DMM");
        if (!fresh) {
            TRecordAppend made;
            made.Check(out, Settings);
            made.Begin(Settings);
            made.End();
        }
        TRecordAppend late, meanwhile;
        late.Check(out, Settings);
        meanwhile.Check(out, Settings);
        meanwhile.Begin(Settings);
        meanwhile.Add(sampleRows(1)[0]);
        meanwhile.End();
        const QByteArray written = read(out);
        EXPECT_THROW(late.Begin(Settings), AppendRefused) << fresh;
        EXPECT_EQ(read(out), written) << fresh;
    }
}

// FreeRecordPair takes the first stem, plain, then _2, _3, for which neither file exists; it keeps
// a .dmm extension's case, gives .DMM for any other or none, and in every case here the companion
// is .CFG.
TEST(RecordAppend, FreePairIsTheFirstOfWhichNeitherFileExists)
{
    const struct
    {
        QStringList existing;
        const char *out;
        const char *data, *companion;
    } cases[] = {
        {{}, "run.DMM", "run.DMM", "run.CFG"},
        {{"run.DMM"}, "run.DMM", "run_2.DMM", "run_2.CFG"},
        {{"run.CFG"}, "run", "run_2.DMM", "run_2.CFG"},
        {{"run.DMM", "run_2.CFG"}, "run.DMM", "run_3.DMM", "run_3.CFG"},
        {{"run.dmm", "run_2.dmm"}, "run.dmm", "run_3.dmm", "run_3.CFG"},
        {{"run.CFG"}, "run.txt", "run_2.DMM", "run_2.CFG"},
    };
    for (const auto &c : cases) {
        TestProgramDir program;
        for (const QString &name : c.existing)
            writeBytes(program.path(name), "kept");
        // E.g. with run.DMM and run_2.CFG there, run is taken by its data and run_2 by its
        // companion, so run_3.
        const DataFileNames names = FreeRecordPair(program.path(QString::fromLatin1(c.out)));
        EXPECT_EQ(names.data, program.path(QString::fromLatin1(c.data))) << c.out;
        EXPECT_EQ(names.companion, program.path(QString::fromLatin1(c.companion))) << c.out;
    }
}
