#pragma once

// dmm-sim as a SCPI meter for a test: on a loopback TCP port it chooses, or a pseudo-terminal.
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <gtest/gtest.h>

// The simulator, stopped by its own pid when the test ends.
struct ScpiSim
{
    QProcess process;
    int port = 0;

    ~ScpiSim()
    {
        process.terminate();
        process.waitForFinished(3000);
    }

    // Starts it on endpoint; for TCP, the port it chose is read from its first line.
    void Start(const QStringList &args, const QString &endpoint = "tcp:127.0.0.1:0")
    {
        process.setProgram(qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/dmm-sim");
        process.setArguments(QStringList({"--scpi", endpoint, "--quiet", "--seed", "3"}) + args);
        process.start();
        ASSERT_TRUE(process.waitForStarted(5000));
        while (!process.canReadLine())
            ASSERT_TRUE(process.waitForReadyRead(5000)) << process.readAllStandardError().constData();
        const QString first = QString::fromLatin1(process.readLine()).trimmed();
        if (!endpoint.startsWith("tcp:"))
            return;
        const auto m = QRegularExpression("^dmm-sim: scpi tcp 127\\.0\\.0\\.1:(\\d+)$").match(first);
        ASSERT_TRUE(m.hasMatch()) << first.toStdString();
        port = m.captured(1).toInt();
        ASSERT_GT(port, 0);
    }
};
