// CSV exports read back as a user's tools read them: Python's csv module and pandas.
#include "datafile/CsvExport.h"
#include "TestDir.h"
#include "base/LocaleFormat.h"
#include "datafile/GridLine.h"
#include "datafile/Journal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <optional>

using namespace Zentrix;

namespace {

// A data file as the program writes it.
void writeDataFile(const QString &path, const std::vector<QStringList> &rows)
{
    // The heading row goes first, as it does in the program's data files, and then every row is
    // passed with the same count of six.
    QByteArray text;
    AppendGridLine(text, {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"}, 6);
    for (const QStringList &r : rows)
        AppendGridLine(text, r, 6);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // ToFileCodePage turns the text into the bytes a data file holds. A failed ASSERT here returns
    // only from this helper, not from the calling test.
    f.write(ToFileCodePage(text));
}

// Debian's Python, which has Debian's pandas, before any other on the path.
QString python()
{
    // The absolute path is tried first, so that a python3 found earlier on PATH is not used when
    // the system one exists.
    return QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
}

// The export as Python sees it: every row through csv.reader, the numeric column types through pandas.
QJsonObject readWithPython(const QString &csv)
{
    // The file is read twice. csv.reader gives every cell as the exact text a user's script would
    // see, and pd.read_csv gives the types pandas infers. The dtype is reported as an empty string
    // when there are no data rows. NaN values become JSON null, and times are shown as ISO text.
    const char *script = R"(
import csv, json, sys
import pandas as pd
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
df = pd.read_csv(sys.argv[1])
out = {'rows': rows, 'main_value_dtype': str(df['main_value'].dtype) if len(df) else '',
       'main_values': [None if pd.isna(v) else float(v) for v in df['main_value']],
       'times': [pd.Timestamp(t).isoformat() for t in df['time']], 'columns': list(df.columns)}
print(json.dumps(out))
)";
    QProcess py;
    // The script runs from -c, so the export's path arrives as sys.argv[1].
    py.start(python(), {"-c", script, csv});
    // A start failure, a timeout after 60 s or a non-zero exit all yield an object holding only
    // "error" with Python's stderr. The tests print that text when they fail.
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return QJsonObject{{"error", QString::fromUtf8(py.readAllStandardError())}};
    // Output that is not a JSON object gives an empty object, with no "error" key, so the tests
    // fail on their later checks instead.
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

bool havePandas()
{
    // QProcess::execute returns the exit code, or a negative value when the process cannot start
    // or crashes. Only 0 means pandas imports.
    return QProcess::execute(python(), {"-c", "import pandas"}) == 0;
}

QString offsetText(const QDateTime &local)
{
    // This is the text the export is expected to write for a local wall time: the same moment
    // given with its fixed UTC offset at that date, in ISO form.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

class CsvExport : public ::testing::Test
{
protected:
    // Each test takes its file paths from program.path(name).
    TestProgramDir program;
};

TEST_F(CsvExport, ValuesUnitsOverloadsAndDatesAcrossMidnight)
{
    if (!havePandas())
        GTEST_SKIP() << "python3 with pandas is not installed";
    // The journal-style name gives a start of 2026-03-04 23:59:58, the first row's time.
    const QString dmm = program.path("2026-03-04_235958.DMM");
    // The rows cover a blank cell of spaces and an empty one. They also have a mode with a
    // negative value, overloads written as "OL", "-OL" and "O.L", a value with a plus sign, and
    // cells holding commas that the CSV must quote.
    writeDataFile(dmm,
                  {
                      {"0", "DC  1.234V   ", "AC  0.000V   ", "FR 50.00Hz   ", "             ", "23:59:58"},
                      {"1", "DC -0.500mV  ", "OH    OL MOhm", "FR 50.00Hz   ", "", "23:59:59"},
                      {"2", "OH   -OL Ohm ", "OH  O.L  Ohm ", ",u  9.9  a,b ", "", "00:00:00"},
                      {"3", "DC +12.50V   ", "             ", "FR 50.00Hz   ", "", "00:00:01"},
                  });
    // JournalStart yields no value for a name that does not follow the journal pattern.
    const auto dating = JournalStart(dmm);
    ASSERT_TRUE(dating.has_value());
    const QString csv = program.path("out.csv");
    // The dating is the journal's start with estimated set to false.
    ASSERT_TRUE(ExportCsv(FileRows(dmm), {*dating, false}, csv));

    const QJsonObject py = readWithPython(csv);
    ASSERT_FALSE(py.contains("error")) << py["error"].toString().toStdString();
    const QJsonArray rows = py["rows"].toArray();
    // One heading line and the four data rows.
    ASSERT_EQ(rows.size(), 5);
    // The columns are the row number and the timestamp, then mode, value, overload and unit for
    // each of main, sub1, sub2 and sub3, and last date_estimated. That gives 1 + 1 + 4 × 4 + 1 =
    // 19.
    EXPECT_EQ(rows[0].toArray().size(), 19);
    struct Expect
    {
        int row, col;
        const char *text;
    };
    // These cells show the rules: "+12.50" loses its sign, an overload leaves the value empty and
    // goes, sign and all, into the overload column, and "O.L" is written as "OL". A blank reading
    // leaves all its cells empty, and quoted commas come back as one cell.
    const Expect cells[] = {
        {1, 0, "0"},      {1, 2, "DC"},     {1, 3, "1.234"}, {1, 4, ""},   {1, 5, "V"},
        {1, 18, "false"}, {2, 3, "-0.500"}, {2, 5, "mV"},    {2, 7, ""},   {2, 8, "OL"},
        {2, 9, "MOhm"},   {3, 3, ""},       {3, 4, "-OL"},   {3, 8, "OL"}, {3, 10, ",u"},
        {3, 13, "a,b"},   {4, 3, "12.50"},  {4, 6, ""},      {4, 7, ""},   {4, 14, ""},
    };
    for (const Expect &e : cells)
        EXPECT_EQ(rows[e.row].toArray()[e.col].toString(), e.text) << "row " << e.row << " column " << e.col;
    // The date rolls over where the time of day goes back.
    const QDateTime day1(QDate(2026, 3, 4), QTime(23, 59, 58));
    // Row 1 at 23:59:58 is still on March 4.
    EXPECT_EQ(rows[1].toArray()[1].toString(), offsetText(day1));
    // Row 3 reads 00:00:00 after 23:59:59. The time of day went back, so this row and the ones
    // after it fall on March 5.
    EXPECT_EQ(rows[3].toArray()[1].toString(), offsetText(QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0))));
    // pandas reads the main value column as numbers even though one cell is empty. That empty cell
    // becomes NaN, which is why values[2] is null.
    EXPECT_EQ(py["main_value_dtype"].toString(), "float64");
    const QJsonArray values = py["main_values"].toArray();
    EXPECT_DOUBLE_EQ(values[0].toDouble(), 1.234);
    EXPECT_DOUBLE_EQ(values[1].toDouble(), -0.5);
    EXPECT_TRUE(values[2].isNull());
    EXPECT_DOUBLE_EQ(values[3].toDouble(), 12.5);
    // times[2] is the third data row, the first one after midnight.
    EXPECT_TRUE(py["times"].toArray()[2].toString().startsWith("2026-03-05T00:00:00"));
}

TEST_F(CsvExport, CommaLocaleFileAndEstimatedDates)
{
    if (!havePandas())
        GTEST_SKIP() << "python3 with pandas is not installed";
    // With a comma decimal separator the data file holds "1,234" and times like "22.00.00", yet
    // the export below must still write "1.234".
    SetDecimalSeparator(',');
    // Not a journal: the dates come from the file's age, the rows ending at its last write.
    const QString dmm = program.path("bench.DMM");
    writeDataFile(dmm, {
                           {"0", "DC  1,234V   ", "", "", "", "22.00.00"},
                           {"1", "DC  2,500V   ", "", "", "", "02.00.00"},
                       });
    QFile f(dmm);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // The file's last write is set to 2026-05-06 03:00. The last row, at 02:00, is dated the day
    // of that write, and the first row, at 22:00, comes before the time went back, so it falls on
    // 2026-05-05.
    ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 5, 6), QTime(3, 0)), QFileDevice::FileModificationTime));
    f.close();
    // The time is read back as the file system stores it, so the dating works from the same value
    // the export would see.
    const QDateTime modified = QFileInfo(dmm).lastModified();
    const RunDating dating = EstimateDating(FileRows(dmm), modified);
    EXPECT_TRUE(dating.estimated);
    EXPECT_EQ(dating.start, QDateTime(QDate(2026, 5, 5), QTime(22, 0)));
    const QString csv = program.path("bench.csv");
    ASSERT_TRUE(ExportCsv(FileRows(dmm), dating, csv));
    const QJsonObject py = readWithPython(csv);
    ASSERT_FALSE(py.contains("error")) << py["error"].toString().toStdString();
    const QJsonArray rows = py["rows"].toArray();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].toArray()[3].toString(), "1.234");
    EXPECT_EQ(rows[2].toArray()[3].toString(), "2.500");
    EXPECT_EQ(rows[2].toArray()[1].toString(), offsetText(QDateTime(QDate(2026, 5, 6), QTime(2, 0))));
    // Column 18 is date_estimated; it is written as true for dates taken from the file's age.
    EXPECT_EQ(rows[2].toArray()[18].toString(), "true");
}

// The window's export and the recorder's --to-csv date their rows here: a journal's name first,
// then the run just made, then the file's age, and now for a sheet that has no file.
TEST_F(CsvExport, DatingFromTheJournalNameTheRunOrTheFilesAge)
{
    // The rows go from 22:00 to 02:00, across midnight.
    const std::vector<QStringList> rows{{"0", "DC  1.000V   ", "", "", "", "22:00:00"},
                                        {"1", "DC  2.000V   ", "", "", "", "02:00:00"}};
    const QDateTime modified(QDate(2026, 5, 6), QTime(3, 0));
    const QDateTime run(QDate(2026, 7, 8), QTime(9, 10, 11));
    // Both files get the same rows and the same last-write time. Only their names differ: one
    // follows the journal pattern, the other does not.
    for (const char *name : {"2026-01-02_030405.DMM", "bench.DMM"}) {
        writeDataFile(program.path(name), rows);
        QFile f(program.path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    const QDateTime journal(QDate(2026, 1, 2), QTime(3, 4, 5));
    const QDateTime aged(QDate(2026, 5, 5), QTime(22, 0));
    // For a journal name the name's start wins even when a run start is given. For any other name
    // a run start is used as given, and without one the start is estimated from the file's age,
    // 2026-05-05 22:00.
    const struct
    {
        const char *file;
        QDateTime runStart, start;
        bool estimated;
    } cases[] = {
        {"2026-01-02_030405.DMM", {}, journal, false},
        {"2026-01-02_030405.DMM", run, journal, false},
        {"bench.DMM", run, run, false},
        {"bench.DMM", {}, aged, true},
    };
    for (const auto &c : cases) {
        const RunDating d = DateRows(FileRows(program.path(c.file)), program.path(c.file), c.runStart);
        EXPECT_EQ(d.start, c.start) << c.file << " " << c.runStart.toString().toStdString();
        EXPECT_EQ(d.estimated, c.estimated) << c.file;
    }
    // No file behind the rows (a sheet never saved): they end now.
    const RowSource sheet = [&](const RowVisitor &visit) {
        for (const QStringList &r : rows)
            if (!visit(r))
                return;
    };
    const QDateTime before = QDateTime::currentDateTime();
    // There is no file at this path, so there is no age to date from. The rows end at the current
    // time and the dates are estimated.
    const RunDating unsaved = DateRows(sheet, program.path("Untitled"));
    EXPECT_TRUE(unsaved.estimated);
    // The rows span four hours across midnight, so their start lies within a day before now; two
    // days leaves room.
    EXPECT_GE(unsaved.start, before.addDays(-2));
    EXPECT_LE(unsaved.start, QDateTime::currentDateTime());
}

// A run that waited for its meter: the row the run went on with carries the outage's length. The
// run goes over midnight, so the outages' dates must match the rows' rolled-over dates.
TEST_F(CsvExport, GapBeforeTheFirstRowAfterEachOutage)
{
    const QString dmm = program.path("2026-03-04_235958.DMM");
    std::vector<QStringList> rows;
    // Each row's number is the count of rows pushed so far, 0 to 5. The times skip 00:00:02 and
    // 00:00:04.
    for (const char *t : {"23:59:58", "23:59:59", "00:00:00", "00:00:01", "00:00:03", "00:00:05"})
        rows.push_back({QString::number(rows.size()), "DC  1.000V   ", "", "", "", t});
    writeDataFile(dmm, rows);
    // The length is put into the JSON unquoted as given, so passing "\"7\"" makes it a string.
    // ended defaults to "back".
    auto outage = [](const char *end, const char *length, const char *ended = "back") {
        return QByteArray(R"({"event":"outage","cause":"gone","start":"2026-03-04T23:00:00.000","end":")") +
               end + R"(","length_s":)" + length + R"(,"ended":")" + ended + "\"}\n";
    };
    // Each outage adds its length to the first row whose second is at or after the second of the
    // outage's end. An end before the first row goes to the first row, and one after the last row
    // goes to none. The events file's order does not matter. Lines that are not JSON, non-outage
    // events, string lengths, unreadable ends and outages that ended with "stop" are all skipped.
    const struct
    {
        const char *name;
        std::optional<QByteArray> events; // none: no events file
        std::vector<const char *> gaps;   // gap_before_s per row
    } cases[] = {
        {"no events file", std::nullopt, {}},
        {"an empty events file", QByteArray(), {"", "", "", "", "", ""}},
        // The row of the end's own second comes after it; the row a second before does not.
        {"one outage", outage("2026-03-05T00:00:01.400", "1.250"), {"", "", "", "1.250", "", ""}},
        {"one outage, rows skip its second",
         outage("2026-03-05T00:00:02.000", "2.000"),
         {"", "", "", "", "2.000", ""}},
        {"two outages, in any order in the file",
         outage("2026-03-05T00:00:04.999", "1.500") + outage("2026-03-04T23:59:59.010", "0.750"),
         {"", "0.750", "", "", "", "1.500"}},
        {"an outage before the first row",
         outage("2026-03-04T23:59:57.900", "3.000"),
         {"3.000", "", "", "", "", ""}},
        {"the day before the run is not midnight's row",
         outage("2026-03-04T00:00:00.500", "4.000"),
         {"4.000", "", "", "", "", ""}},
        {"two outages before the same row add up",
         outage("2026-03-05T00:00:02.100", "1.100") + outage("2026-03-05T00:00:02.900", "0.200"),
         {"", "", "", "", "1.300", ""}},
        {"unreadable lines, other events and an outage the run ended in are skipped",
         QByteArray("not "
                    "json\n{\"event\":\"outage\",\"end\":\"2026-03-05T00:00:00.100\",\"length_s\":9,"
                    "\"ended\":\"back\"\n") +
             outage("2026-03-05T00:00:00.200", "\"7\"") + outage("yesterday", "8.000") +
             R"({"event":"note","end":"2026-03-05T00:00:00.300","length_s":6,"ended":"back"})"
             "\n" +
             outage("2026-03-05T00:00:00.400", "5.000", "stop") + outage("2026-03-05T00:00:03.000", "0.500"),
         {"", "", "", "", "0.500", ""}},
        {"an outage after the last row marks none",
         outage("2026-03-05T00:00:06.000", "1.000"),
         {"", "", "", "", "", ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The events file sits beside the data file and is removed before each case, so no case
        // reads an earlier one's events.
        const QString events = RunEventsPath(dmm);
        QFile::remove(events);
        // An empty events file still exists, and its presence alone adds the gap_before_s column
        // with every cell blank. With no file there is no such column.
        if (c.events) {
            QFile f(events);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The QFile closes at the end of this block, before the export reads the events.
            f.write(*c.events);
        }
        const QString csv = program.path("gaps.csv");
        const RowSource source = FileRows(dmm);
        ASSERT_TRUE(ExportCsv(source, DateRows(source, dmm), csv));
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        ASSERT_EQ(lines.size(), 8); // heading, six rows, nothing after the last CR LF
        const QList<QByteArray> heading = lines[0].trimmed().split(',');
        // 20 columns with an events file, 19 without.
        EXPECT_EQ(heading.size(), c.events ? 20 : 19);
        EXPECT_EQ(heading.last(), c.events ? "gap_before_s" : "date_estimated");
        for (int r = 0; r < 6; ++r) {
            ASSERT_TRUE(lines[r + 1].endsWith("\r")) << "row " << r;
            // chopped(1) drops the CR of the CR LF ending. A plain split on commas works because
            // none of these rows has a quoted cell.
            const QList<QByteArray> cells = lines[r + 1].chopped(1).split(',');
            ASSERT_EQ(cells.size(), heading.size()) << "row " << r;
            if (c.events) {
                EXPECT_EQ(cells.last(), c.gaps[r]) << "row " << r;
            }
        }
    }
}

TEST_F(CsvExport, EmptySheetGivesTheHeadingOnly)
{
    if (!havePandas())
        GTEST_SKIP() << "python3 with pandas is not installed";
    const QString dmm = program.path("empty.DMM");
    // The only row has six empty cells, and the export writes no data line for it.
    writeDataFile(dmm, {{"", "", "", "", "", ""}});
    const QString csv = program.path("empty.csv");
    ASSERT_TRUE(ExportCsv(FileRows(dmm), EstimateDating(FileRows(dmm), QDateTime::currentDateTime()), csv));
    const QJsonObject py = readWithPython(csv);
    ASSERT_FALSE(py.contains("error")) << py["error"].toString().toStdString();
    EXPECT_EQ(py["rows"].toArray().size(), 1);
    // pandas still finds all 19 columns from the heading alone.
    EXPECT_EQ(py["columns"].toArray().size(), 19);
}

TEST_F(CsvExport, LibreOfficeReadsTheValuesAsNumbers)
{
    // findExecutable searches PATH, so the test is skipped wherever soffice is not on it.
    const QString soffice = QStandardPaths::findExecutable("soffice");
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice is not installed";
    const QString dmm = program.path("2026-01-02_030405.DMM");
    writeDataFile(dmm, {{"0", "DC  1.234V   ", "", "", "", "03:04:05"},
                        {"1", "DC -0.500V   ", "", "", "", "03:04:06"}});
    const QString csv = program.path("calc.csv");
    ASSERT_TRUE(ExportCsv(FileRows(dmm), {*JournalStart(dmm), false}, csv));
    QProcess lo;
    // A profile inside the test's folder keeps the conversion apart from the user's LibreOffice
    // settings. --infilter gives the CSV import options explicitly, and converting to flat ODF
    // (.fods) gives one XML file whose cell attributes can be searched as text.
    lo.start(soffice,
             {"-env:UserInstallation=file://" + program.path("lo-profile"), "--headless",
              "--infilter=CSV:44,34,76,1", "--convert-to", "fods", "--outdir", program.path("lo"), csv});
    // The exit code is not checked; whether the .fods file appeared and what it holds is the test.
    ASSERT_TRUE(lo.waitForFinished(120000));
    const QByteArray sheet = [&] {
        QFile f(program.path("lo/calc.fods"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(sheet.isEmpty()) << lo.readAllStandardError().toStdString();
    // value-type "float" means LibreOffice took the cell as a number. Its stored value shows the
    // number, so "-0.500" appears as -0.5.
    EXPECT_TRUE(sheet.contains("office:value-type=\"float\" office:value=\"1.234\""));
    EXPECT_TRUE(sheet.contains("office:value-type=\"float\" office:value=\"-0.5\""));
}

TEST_F(CsvExport, CancelLeavesThePreviousFile)
{
    const QString dmm = program.path("long.DMM");
    std::vector<QStringList> rows;
    // With 10000 rows the progress count can pass 4096 well before the export ends.
    for (int i = 0; i < 10000; ++i)
        rows.push_back({QString::number(i), "DC  1.000V   ", "", "", "", "12:00:00"});
    writeDataFile(dmm, rows);
    const QString csv = program.path("long.csv");
    // An earlier export's file holds "before", so the test can see whether a cancelled export
    // touched it.
    QFile old(csv);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("before");
    old.close();
    qint64 seen = 0;
    // The progress callback receives the count done and returns whether to go on. It returns false
    // once the count reaches 4096, so ExportCsv must return false.
    EXPECT_FALSE(ExportCsv(FileRows(dmm), {QDateTime::currentDateTime(), false}, csv, [&](qint64 done) {
        seen = done;
        return done < 4096;
    }));
    EXPECT_GE(seen, 4096);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The cancelled export left the previous file's contents as they were.
    EXPECT_EQ(old.readAll(), "before");
}

TEST_F(CsvExport, ReaderTakesQuotedCellsAndAnyLineEnd)
{
    const QString path = program.path("lines.DMM");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes are a heading line, then a row whose quoted cell holds a comma, doubled quotes and
    // a CR LF, then a row ending in a bare LF. Next comes a row ending in a bare CR, and last a
    // row with no line end at all. A line's final comma does not start another cell, so "a,…,,"
    // gives three cells.
    f.write("H,\r\na,\"b,\"\"c\"\"\r\nd\",,\n\"\",x\rlast");
    f.close();
    std::vector<QStringList> seen;
    // FileRows leaves out the heading line; the visitor returns true to read every row.
    FileRows(path)([&](const QStringList &cells) {
        seen.push_back(cells);
        return true;
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], QStringList({"a", "b,\"c\"\r\nd", ""}));
    EXPECT_EQ(seen[1], QStringList({"", "x"}));
    EXPECT_EQ(seen[2], QStringList({"last"}));
}

} // namespace

// A meter with more digits than a line holds: its side file's numbers replace the line's, row by
// row while the file keeps step with the rows; an overload or a blank stays what the line says.
TEST_F(CsvExport, FullNumbersFromTheRunsSideFile)
{
    // The journal-style name gives a start for the dating passed to the export.
    const QString dmm = program.path("2026-03-04_120000.DMM");
    // Each line shows five or six digits; row 1's main reading is an overload.
    writeDataFile(dmm, {
                           {"0", "DC1.23457V   ", "AC706.671mV  ", "", "", "12:00:00"},
                           {"1", "DC     OLV   ", "AC706.672mV  ", "", "", "12:00:01"},
                           {"2", "DC1.23460V   ", "AC706.673mV  ", "", "", "12:00:02"},
                           {"3", "DC1.23461V   ", "AC706.674mV  ", "", "", "12:00:03"},
                       });
    struct Case
    {
        const char *name;
        QByteArray side; // empty: none
        QStringList mainValues, sub1Values;
    };
    // The side file's heading must be "sample,main,sub1,sub2,sub3", or the file is not used at
    // all. Its numbers replace a row's shown value by sample number. A blank cell or a non-number
    // such as "x" keeps the line's value, and samples missing from the file keep theirs. Once a
    // sample number goes back, as 1 after 2 does, nothing from that line on is used.
    const Case cases[] = {
        {"none", {}, {"1.23457", "", "1.23460", "1.23461"}, {"706.671", "706.672", "706.673", "706.674"}},
        {"every row",
         "sample,main,sub1,sub2,sub3\n0,1.2345678,706.67123,,\n1,,706.6724,,\n2,1.2346012,706.673,,\n3,1."
         "23461,x,,\n",
         {"1.2345678", "", "1.2346012", "1.23461"},
         {"706.67123", "706.6724", "706.673", "706.674"}},
        {"rows for some samples only",
         "sample,main,sub1,sub2,sub3\n1,,706.6724,,\n3,1.2346123,,,\n",
         {"1.23457", "", "1.23460", "1.2346123"},
         {"706.671", "706.6724", "706.673", "706.674"}},
        {"out of order: ends there",
         "sample,main,sub1,sub2,sub3\n0,1.2345678,,,\n2,,,,\n1,9,9,,\n3,9,9,,\n",
         {"1.2345678", "", "1.23460", "1.23461"},
         {"706.671", "706.672", "706.673", "706.674"}},
        {"no heading",
         "0,9,9,,\n",
         {"1.23457", "", "1.23460", "1.23461"},
         {"706.671", "706.672", "706.673", "706.674"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The side file's path comes from the data file, and it is removed before each case.
        QFile::remove(RunFullPath(dmm));
        if (!c.side.isEmpty()) {
            QFile f(RunFullPath(dmm));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.side);
        }
        const QString csv = program.path("full.csv");
        // {} passes no progress callback, and the last argument names the side file. In the "none"
        // case that file does not exist, so the line's values are written.
        ASSERT_TRUE(ExportCsv(FileRows(dmm), {*JournalStart(dmm), false}, csv, {}, RunFullPath(dmm)));
        QFile f(csv);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (int r = 0; r < 4; ++r) {
            // Column 3 is the main value and column 7 the sub1 value.
            const QList<QByteArray> cells = lines[r + 1].split(',');
            EXPECT_EQ(QString::fromLatin1(cells[3]), c.mainValues[r]) << "row " << r;
            EXPECT_EQ(QString::fromLatin1(cells[7]), c.sub1Values[r]) << "row " << r;
        }
    }
}
