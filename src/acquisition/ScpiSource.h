#pragma once

// A SCPI bench meter as a source of readings for the run: on the LAN, on USB (usbtmc) or on a
// serial line. It is asked at each poll and says when its answers are in.
#include "acquisition/RunCore.h"
#include "acquisition/ScpiAnswer.h"
#include "acquisition/ScpiLink.h"

#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace Zentrix {

struct TScpiSettings
{
    QString Conn;
    QString SerialComm;
    // Commands sent once after each opening ("CONF:VOLT:DC 10;:TRIG:SOUR IMM").
    QString Setup;
    // The queries of MAIN..SUB3; a channel without one has no reading. MAIN's is READ? when none
    // is given. A single query answering a list fills the channels from MAIN on.
    std::array<QString, 4> Queries;
    // What each channel measures ("VOLT:DC", "FREQ"), where the meter cannot say.
    std::array<QString, 4> Functions;
    // How long an answer may take.
    int TimeoutMs = 5000;
};

// The meter's identity and the four lines its first readings make.
struct TScpiProbe
{
    QString Identity;
    std::array<QString, 4> Lines;
};

class TScpiSource : public TReadingSource
{
public:
    // Throws AppError for a connection or line settings it cannot read.
    explicit TScpiSource(TScpiSettings settings);
    ~TScpiSource() override;

    // Connects, sends the setup and asks the meter for its errors and functions, and each query
    // once. Throws AppError in words: a connection refused, a setup or query the meter rejects.
    void Open() override;
    void Close() override;
    bool IsOpen() const override;
    std::optional<TReadings> Take() override;
    bool AnswersOnRequest() const override { return true; }
    bool Request() override;

    // The *IDN? answer of the open meter, and the readings the opening asked for.
    QString Identity() const { return m_identity; }
    std::optional<TReadings> FirstReadings() const { return m_first; }
    const TScpiSettings &Settings() const { return m_set; }

private:
    // One query at open, its answer waited for; nothing when none came in time.
    std::optional<TScpiLineReader::TLine> ask(const QByteArray &query, int timeoutMs);
    // The meter's error queue, emptied: its entries in words, none when all is well.
    QStringList drainErrors();
    void chooseFunctions();
    void onLines();
    // The readings of one answer line into the channels from channel on; false when it is none.
    bool putAnswer(int channel, const TScpiLineReader::TLine &line, TReadings &into, QString *why) const;

    TScpiSettings m_set;
    TScpiConn m_conn;
    std::unique_ptr<TScpiChannel> m_channel;
    std::array<TScpiFunction, 4> m_functions{};
    QString m_identity;
    std::optional<TReadings> m_first;
    bool m_conversing = false;
    // Channels whose answers are awaited, in the order asked.
    std::vector<int> m_awaited;
    qint64 m_askedAt = 0;
    TReadings m_pending;
    std::optional<TReadings> m_answer;
};

// Opens the meter, reads its identity and first readings, and closes it. Throws AppError.
TScpiProbe ProbeScpiMeter(const TScpiSettings &settings);

} // namespace Zentrix
