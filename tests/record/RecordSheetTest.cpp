// The recorder's pair against the data sheet's Save File for the same rows and settings.
#include "base/AppError.h"
#include "record/RecordSheet.h"
#include "acquisition/RunCore.h"
#include "TestDir.h"
#include "datasheet/TfrmData.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

QByteArray read(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(RecordSheet, PairIsByteForByteWhatSaveFileWrites)
{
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
    c.Accepted = false;
    c.Main = QString::fromUtf8("AC  230.1\xc2\xb5V  ");

    const QList<QList<TSample>> runs = {{}, {a}, {a, b, c}};
    for (const QList<TSample> &rows : runs) {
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
            sheet.AddRow(QString::number(s.Number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time);
            rec.Add(s);
        }
        sheet.ReadWriteFile(program.path("window.DMM"), false);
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
