#pragma once

// What dmm-sim's --log tells of a run with replugs: the polls it answered, the answered poll each
// return came before, and how long after each return the first poll came.
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

struct ReplugLog
{
    int polls = 0;          // answered
    QList<int> gapRows;     // per return: how many polls were answered before it
    QList<qint64> delaysMs; // per return that was polled again: return to first answered poll
    QStringList unreadable;

    qint64 Worst() const
    {
        qint64 w = 0;
        for (qint64 d : delaysMs)
            w = std::max(w, d);
        return w;
    }
    static QStringList Lines(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // A run through replugs as its log must show it: every line read, polls as the run's rows, each
    // return polled again, within two intervals (2000 ms). The worst delay is printed for the note.
    void ExpectEveryReturnPolled(int rows, int replugs) const
    {
        EXPECT_TRUE(unreadable.isEmpty()) << unreadable.join('\n').toStdString();
        ASSERT_EQ(polls, rows);
        ASSERT_EQ(gapRows.size(), replugs);
        ASSERT_EQ(delaysMs.size(), replugs);
        for (int i = 0; i < replugs; ++i)
            EXPECT_LE(delaysMs[i], 2000) << "first poll after return " << i + 1;
        std::printf("worst back to first poll: %lld ms\n", static_cast<long long>(Worst()));
    }
    static int Backs(const QString &file) { return Lines(file).filter(QRegularExpression("^\\d+ back ")).size(); }
    static ReplugLog Read(const QString &file)
    {
        static const QRegularExpression entry("^(\\d+) (\\w+)");
        ReplugLog log;
        qint64 backAt = -1;
        for (const QString &line : Lines(file)) {
            const auto m = entry.match(line);
            if (!m.hasMatch()) {
                log.unreadable << line;
                continue;
            }
            if (m.captured(2) == "back") {
                backAt = m.captured(1).toLongLong();
                log.gapRows << log.polls;
            } else if (m.captured(2) == "poll") {
                ++log.polls;
                if (backAt >= 0) {
                    log.delaysMs << m.captured(1).toLongLong() - backAt;
                    backAt = -1;
                }
            }
        }
        return log;
    }
};

// The rows of a CSV export whose last cell, gap_before_s, is filled; a cell that is no length of
// more than minS seconds is put in bad.
inline QList<int> CsvGapRows(const QByteArray &csv, double minS, QStringList *bad)
{
    QList<int> rows;
    const QList<QByteArray> lines = csv.split('\n');
    for (int r = 1; r < lines.size(); ++r) {
        const QByteArray line = lines[r].endsWith('\r') ? lines[r].chopped(1) : lines[r];
        if (line.isEmpty())
            continue;
        const QByteArray gap = line.split(',').last();
        if (gap.isEmpty())
            continue;
        rows << r - 1;
        bool ok = false;
        if (gap.toDouble(&ok) <= minS || !ok)
            *bad << QString::fromLatin1(line);
    }
    return rows;
}
