/*
 * Checks how a data file and its companion are named from a chosen name, and that writing the pair
 * either replaces both old files or leaves them untouched. WriteDataFilePair takes one filler per
 * file; each filler writes into a QSaveFile and reports a PairFill telling whether that file came
 * out whole, stopped or short. A stop gives a false result, while a short write or a name that
 * cannot be created throws PairWriteError naming the failing file. In these cases the companion
 * filler runs only after the data file was filled whole and both names could be created.
 */
#include "datafile/DataFilePair.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// "(none)" marks a file that could not be opened, which differs from every content the tests
// expect, including the empty companion.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
}

// The window's Save File and the recorder name their pair here; both tables of theirs in one.
TEST(DataFilePairNames, FromTheChosenName)
{
    // A chosen .dmm extension is kept in any letter case, while any other extension, or none,
    // becomes .DMM. The companion always takes the stem with an upper-case .CFG, and dots in
    // folder names are never taken as an extension.
    const struct
    {
        const char *chosen, *data, *companion;
    } cases[] = {
        {"/d/run.DMM", "/d/run.DMM", "/d/run.CFG"},
        {"/d/run.dmm", "/d/run.dmm", "/d/run.CFG"},
        {"/d/Run.Dmm", "/d/Run.Dmm", "/d/Run.CFG"},
        {"/d/run", "/d/run.DMM", "/d/run.CFG"},
        {"/d/run.txt", "/d/run.DMM", "/d/run.CFG"},
        {"/d/run.CFG", "/d/run.DMM", "/d/run.CFG"},
        {"/d/run.1.dmm", "/d/run.1.dmm", "/d/run.1.CFG"},
        {"/d/data.old/run.dmm", "/d/data.old/run.dmm", "/d/data.old/run.CFG"},
        {"/d/data.old/run", "/d/data.old/run.DMM", "/d/data.old/run.CFG"},
        {"/d.x/run", "/d.x/run.DMM", "/d.x/run.CFG"},
        // A name ending in its dot is the stem, not a stem with an empty extension kept.
        {"/d/run.", "/d/run.DMM", "/d/run.CFG"},
        {"run", "run.DMM", "run.CFG"},
    };
    for (const auto &c : cases) {
        const DataFileNames n = DeriveDataFileNames(QString::fromLatin1(c.chosen));
        EXPECT_EQ(n.data, c.data) << c.chosen;
        EXPECT_EQ(n.companion, c.companion) << c.chosen;
    }
}

// Each way a write can end before both files are whole: the old pair stays byte for byte, nothing
// written aside is left in the folder, and a failure names the file that failed.
TEST(DataFilePairWrite, StopOrFailureHalfWayLeavesTheOldPairAndNoLeftovers)
{
    // Which of the pair's names is turned into a folder, so that creating that file fails.
    enum Blocked { None, DataBlocked, CompanionBlocked };
    const struct
    {
        const char *what;
        PairFill data, companion;
        Blocked blocked;
        bool throws;
        const char *failed; // the file named by the error
        // Whether the companion's filler ran at all: it must not run once the data file has
        // stopped or fallen short.
        bool companionFilled;
    } cases[] = {
        {"stopped in the data file", PairFill::Stopped, PairFill::Whole, None, false, "", false},
        {"stopped in the companion", PairFill::Whole, PairFill::Stopped, None, false, "", true},
        {"data file falls short", PairFill::Short, PairFill::Whole, None, true, "run.DMM", false},
        {"companion falls short", PairFill::Whole, PairFill::Short, None, true, "run.CFG", true},
        {"companion's name taken by a folder", PairFill::Whole, PairFill::Whole, CompanionBlocked, true, "run.CFG",
         false},
        {"data file's name taken by a folder", PairFill::Whole, PairFill::Whole, DataBlocked, true, "run.DMM", false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const DataFileNames names = DeriveDataFileNames(dir.filePath("run"));
        // An old pair is written first so the test can check that each failing write leaves it
        // byte for byte.
        ASSERT_TRUE(WriteDataFilePair(names, PairBytes("old data"), PairBytes("old config")));
        if (c.blocked != None) {
            // The file is removed and a folder takes its name, so that saving over that name
            // fails.
            const QString &name = c.blocked == DataBlocked ? names.data : names.companion;
            ASSERT_TRUE(QFile::remove(name));
            ASSERT_TRUE(QDir().mkdir(name));
        }
        // Hidden entries are listed too, so any file left aside by the failed write shows up in
        // the comparison below.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        bool companionFilled = false;
        // Short writes only the first two bytes but still reports Short, so it is the filler's
        // report that tells the writer the file fell short. Stopped writes every byte and reports
        // Stopped.
        const auto fill = [](PairFill how, const QByteArray &bytes) {
            return [how, bytes](QSaveFile &f) {
                f.write(how == PairFill::Short ? bytes.left(2) : bytes);
                return how;
            };
        };
        // Wraps the companion's filler so the test records whether it was called.
        const PairFiller companion = [&](QSaveFile &f) {
            companionFilled = true;
            return fill(c.companion, "new config")(f);
        };
        // result starts true, so only a false return or a thrown error counts as not written in
        // the check below.
        bool result = true;
        QString error;
        try {
            result = WriteDataFilePair(names, fill(c.data, "new data"), companion);
        } catch (const PairWriteError &e) {
            error = e.text();
            EXPECT_FALSE(e.reason().isEmpty()) << c.what;
            EXPECT_EQ(e.withReason(), e.text() + ": " + e.reason()) << c.what;
        }
        // The outcome must not read as success: either the call returned false or it threw.
        EXPECT_FALSE(result && error.isEmpty()) << c.what << ": reported as written";
        EXPECT_EQ(!error.isEmpty(), c.throws) << c.what;
        if (c.throws) {
            // The error text is "Cannot create file " followed by the full path of the file that
            // failed, for example <dir>/run.CFG.
            EXPECT_EQ(error, "Cannot create file " + dir.filePath(c.failed)) << c.what;
        }
        EXPECT_EQ(companionFilled, c.companionFilled) << c.what;
        // The blocked name is now a folder, so it has no old contents to compare.
        if (c.blocked != DataBlocked) {
            EXPECT_EQ(readFile(names.data), "old data") << c.what;
        }
        if (c.blocked != CompanionBlocked) {
            EXPECT_EQ(readFile(names.companion), "old config") << c.what;
        }
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
            << c.what;
    }
}

TEST(DataFilePairWrite, BothWholeReplaceTheOldPair)
{
    QTemporaryDir dir;
    const DataFileNames names = DeriveDataFileNames(dir.filePath("run.dmm"));
    ASSERT_TRUE(WriteDataFilePair(names, PairBytes("old data"), PairBytes("old config")));
    // An empty companion is a whole file: it replaces the old one with zero bytes.
    ASSERT_TRUE(WriteDataFilePair(names, PairBytes("new data"), PairBytes("")));
    EXPECT_EQ(readFile(dir.filePath("run.dmm")), "new data");
    EXPECT_EQ(readFile(dir.filePath("run.CFG")), "");
    // Exactly the two files remain, and the data file keeps the lower-case extension it was chosen
    // with.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"run.CFG", "run.dmm"}));
    // A folder that does not exist: the error names the data file, nothing is made.
    EXPECT_THROW(WriteDataFilePair(DeriveDataFileNames(dir.filePath("none/run")), PairBytes("x"), PairBytes("y")),
                 PairWriteError);
    // The missing folder is not created on the way to the error.
    EXPECT_FALSE(QDir(dir.filePath("none")).exists());
}

} // namespace
