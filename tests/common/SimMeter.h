#pragma once

// dmm-sim on a pseudo-terminal for the tests that run a whole program against it, and the polls
// it answered, read from its log on standard output.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

class SimMeter
{
public:
    QProcess process;

    // Starts it at link (seed 3, each answer written whole), waiting for the link to appear; the
    // build's dmm-sim unless another (an installed one) is given.
    void Start(const QString &link, const QStringList &args = {}, const QString &program = {})
    {
        process.setProgram(program.isEmpty() ? qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/dmm-sim" : program);
        process.setArguments(QStringList({"--link", link, "--seed", "3", "--whole"}) + args);
        process.start();
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(link); }, 5000));
    }
    // The polls answered so far, each with its four lines; what it is still writing is waited for.
    int Answered()
    {
        while (process.state() != QProcess::NotRunning && process.waitForReadyRead(100)) {
        }
        const QStringList lines = QString::fromLatin1(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        for (const QString &l : lines)
            if (l.startsWith("poll ") && !l.endsWith("silent"))
                m_log << l;
        return static_cast<int>(m_log.size());
    }
    // The polls answered so far are forgotten: a test of several runs starts each afresh (a meter
    // started again keeps its log otherwise, as a replugged one does).
    void ForgetLog()
    {
        Answered();
        m_log.clear();
    }
    // The log lines of the answered polls, in order.
    const QStringList &Log() const { return m_log; }
    // Waits until at least atLeast polls were answered and none for quietMs since: between two
    // polls, so that ending the program then leaves no answer under way.
    bool WaitBetweenPolls(int atLeast, int quietMs)
    {
        int seen = 0;
        QElapsedTimer sinceChange;
        sinceChange.start();
        return QTest::qWaitFor(
            [&] {
                const int n = Answered();
                if (n != seen) {
                    seen = n;
                    sinceChange.restart();
                }
                return seen >= atLeast && sinceChange.elapsed() >= quietMs;
            },
            20000);
    }

private:
    QStringList m_log;
};
