#pragma once

// The built zentrix-record copied into a folder of its own (its settings file and runs beside it),
// and dmm-sim on a pseudo-terminal in that folder.
#include "SimMeter.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

class RecordRun : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QProcess rec;
    SimMeter sim;

    QString path(const QString &name) const { return dir.path() + '/' + name; }
    static QString bin(const QString &name) { return qEnvironmentVariable("ZENTRIX_BIN_DIR") + '/' + name; }

    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(bin("zentrix-record"), path("zentrix-record")));
        QFile::setPermissions(path("zentrix-record"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (QProcess *p : {&rec, &sim.process})
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
                p->waitForFinished(3000);
            }
    }
    void writeIni(const QByteArray &settings)
    {
        QFile f(path("ZENTRIX.INI"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[ZENTRIX]\nINTERVAL=1\n" + settings + "[PORTS]\nCOM1=" + path("meter").toUtf8() + "\n");
    }
    void startMeter(const QStringList &args = {}) { sim.Start(path("meter"), args); }
    // The polls the simulator answered so far, each with its lines.
    int answered() { return sim.Answered(); }
    void startRecorder(const QStringList &args)
    {
        rec.setProgram(path("zentrix-record"));
        rec.setArguments(args);
        rec.setWorkingDirectory(dir.path());
        rec.start();
        ASSERT_TRUE(rec.waitForStarted(5000));
    }
    // Runs it to its end; its standard error.
    QString runRecorder(const QStringList &args, int timeoutMs = 30000)
    {
        startRecorder(args);
        EXPECT_TRUE(rec.waitForFinished(timeoutMs));
        return QString::fromUtf8(rec.readAllStandardError());
    }
    static QByteArray read(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Rows of a data file after its heading, each with its line end.
    static QList<QByteArray> rowsOf(const QByteArray &file)
    {
        QList<QByteArray> rows = file.split('\n');
        if (!rows.isEmpty() && rows.last().isEmpty())
            rows.removeLast();
        if (!rows.isEmpty())
            rows.removeFirst();
        for (QByteArray &r : rows)
            r += '\n';
        return rows;
    }
    // Every row holds the number and the MAIN line of the simulator's answer in that order.
    void expectRowsFollowTheMeter(const QByteArray &data, int n)
    {
        const QList<QByteArray> rows = rowsOf(data);
        ASSERT_EQ(rows.size(), n) << data.constData();
        ASSERT_GE(sim.Log().size(), n);
        const QRegularExpression pollLine("^poll (\\d+): \\[([^\\]]*)\\]");
        for (int r = 0; r < n; ++r) {
            const auto m = pollLine.match(sim.Log()[r]);
            ASSERT_TRUE(m.hasMatch()) << sim.Log()[r].toStdString();
            EXPECT_TRUE(rows[r].startsWith(QByteArray::number(r) + ',' + m.captured(2).toLatin1() + ','))
                << rows[r].constData();
        }
    }
    // The journal's one run: its data file.
    QString journalData() const
    {
        // A bench's further meters' pairs beside it (NAME.m2.DMM) are no runs of their own.
        const QStringList runs =
            QDir(path("runs")).entryList({"*.DMM"}, QDir::Files).filter(QRegularExpression("^[^.]*\\.DMM$"));
        return runs.size() == 1 ? path("runs/" + runs[0]) : QString();
    }
};
