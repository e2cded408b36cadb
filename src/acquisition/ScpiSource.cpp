#include "acquisition/ScpiSource.h"

#include "base/AppError.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <utility>

namespace Zentrix {

namespace {

// A meter that does not know FUNC? or CONF? stays silent and queues an error: not worth a long wait.
constexpr int kFunctionWaitMs = 1500;
// An error queue holds a few dozen entries at most; a meter that never reports 0 is not asked forever.
constexpr int kMaxErrors = 32;

QString quoted(const QString &text)
{
    return QStringLiteral("\"%1\"").arg(text);
}

// "MEAS:VOLT:AC? 10,0.001" says what it measures: "VOLT:AC".
QByteArray measuredBy(const QString &query)
{
    static const QRegularExpression re(QStringLiteral(R"(^:?MEAS(?:ure)?:([A-Za-z0-9:]+)\?)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(query.trimmed());
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

} // namespace

TScpiSource::TScpiSource(TScpiSettings settings)
    : m_set(std::move(settings)), m_conn(ParseScpiConn(m_set.Conn))
{
    if (m_set.Queries[0].trimmed().isEmpty())
        m_set.Queries[0] = QStringLiteral("READ?");
    m_channel = TScpiChannel::Make(m_conn, m_set.SerialComm);
    QObject::connect(m_channel.get(), &TScpiChannel::LineReady, m_channel.get(), [this] { onLines(); });
    QObject::connect(m_channel.get(), &TScpiChannel::Lost, m_channel.get(), [this](const QString &why) {
        m_awaited.clear();
        if (Lost)
            Lost(why);
    });
}

TScpiSource::~TScpiSource() = default;

std::optional<TScpiLineReader::TLine> TScpiSource::ask(const QByteArray &query, int timeoutMs)
{
    m_channel->Send(query);
    return m_channel->WaitLine(timeoutMs);
}

QStringList TScpiSource::drainErrors()
{
    QStringList errors;
    for (int i = 0; i < kMaxErrors; ++i) {
        const auto line = ask("SYST:ERR?", m_set.TimeoutMs);
        const auto e = line && line->Ok() ? ParseScpiError(line->Text) : std::nullopt;
        if (!e || e->Code == 0)
            break;
        errors << QStringLiteral("%1 (error %2)").arg(e->Text).arg(e->Code);
    }
    return errors;
}

void TScpiSource::Open()
{
    m_awaited.clear();
    m_answer.reset();
    m_first.reset();
    m_conversing = true;
    struct Done
    {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_conversing};
    try {
        m_channel->Open(m_set.TimeoutMs);
        const auto idn = ask("*IDN?", m_set.TimeoutMs);
        if (!idn || !idn->Ok())
            throw AppError(
                QStringLiteral("The meter at %1 does not answer *IDN?%2 (check the connection, its line "
                               "settings and that the meter speaks SCPI)")
                    .arg(m_conn.Text, idn ? QStringLiteral(": ") + idn->Error : QString()));
        m_identity = QString::fromLatin1(idn->Text).trimmed();
        // Errors left from before are not the setup's.
        m_channel->Send("*CLS");
        if (!m_set.Setup.trimmed().isEmpty()) {
            m_channel->Send(m_set.Setup.trimmed().toLatin1());
            if (const QStringList errors = drainErrors(); !errors.isEmpty())
                throw AppError(QStringLiteral("The meter refused the setup %1: %2")
                                   .arg(quoted(m_set.Setup.trimmed()), errors.join(QStringLiteral("; "))));
        }
        chooseFunctions();
        // Each query once: one the meter rejects is told now, in its words, not as silent polls.
        TReadings first;
        for (int k = 0; k < 4; ++k) {
            const QString query = m_set.Queries[static_cast<size_t>(k)].trimmed();
            if (query.isEmpty())
                continue;
            const auto line = ask(query.toLatin1(), m_set.TimeoutMs);
            QString why;
            if (!line) {
                const QStringList errors = drainErrors();
                throw AppError(
                    QStringLiteral("The meter did not answer %1 within %2 s%3")
                        .arg(quoted(query))
                        .arg(m_set.TimeoutMs / 1000.0)
                        .arg(errors.isEmpty() ? QString() : QStringLiteral(": ") + errors.join("; ")));
            }
            if (!putAnswer(k, *line, first, &why))
                throw AppError(
                    QStringLiteral("The meter's answer to %1 is not a reading: %2").arg(quoted(query), why));
        }
        m_first = first;
        m_channel->Discard();
    } catch (...) {
        m_channel->Close();
        throw;
    }
}

void TScpiSource::chooseFunctions()
{
    std::optional<TScpiFunction> mainFunction;
    for (int k = 0; k < 4; ++k) {
        const auto i = static_cast<size_t>(k);
        if (m_set.Queries[i].trimmed().isEmpty() && k > 0)
            continue;
        std::optional<TScpiFunction> f;
        if (const QString given = m_set.Functions[i].trimmed(); !given.isEmpty()) {
            f = ParseScpiFunction(given.toLatin1());
            if (!f)
                throw AppError(
                    QStringLiteral("Function %1 is not one this program knows (such as VOLT:DC, VOLT:AC, "
                                   "CURR:DC, RES, FRES, FREQ, CAP, TEMP)")
                        .arg(quoted(given)));
        } else if (const QByteArray measured = measuredBy(m_set.Queries[i]); !measured.isEmpty()) {
            f = ParseScpiFunction(measured);
        }
        if (!f && k == 0) {
            // The meter says what it is set to measure; FUNC? is the common query, CONF? the older one.
            for (const char *query : {"FUNC?", "CONF?"}) {
                const auto line = ask(query, std::min(m_set.TimeoutMs, kFunctionWaitMs));
                if (line && line->Ok() && (f = ParseScpiFunction(line->Text)))
                    break;
            }
            // A query it did not know left an error behind.
            drainErrors();
            if (!f)
                throw AppError(
                    QStringLiteral("The meter does not say what it measures (FUNC? and CONF? gave no known "
                                   "function): give the function in the settings (such as VOLT:DC)"));
        }
        if (k == 0)
            mainFunction = f;
        m_functions[i] = f ? *f : *mainFunction;
    }
}

bool TScpiSource::putAnswer(int channel, const TScpiLineReader::TLine &line, TReadings &into,
                            QString *why) const
{
    if (!line.Ok()) {
        *why = line.Error;
        return false;
    }
    // A list fills the channels from this one on, as a two-channel meter answers READ?; so do the
    // answers of several queries in one line ("READ?;:FETC2?" answers "a;b").
    std::vector<TScpiNumber> values;
    for (const QByteArray &part : line.Text.split(';')) {
        const TScpiReading r = ParseScpiReading(part);
        if (!r.Ok()) {
            *why = r.Error;
            return false;
        }
        values.insert(values.end(), r.Values.begin(), r.Values.end());
    }
    const TScpiFunction &f = m_functions[static_cast<size_t>(channel)];
    for (size_t n = 0; n < values.size() && channel + static_cast<int>(n) < 4; ++n)
        into[static_cast<size_t>(channel) + n] =
            TReading{f.Mq, f.Flags, f.U, values[n].Value, values[n].Digits};
    return true;
}

void TScpiSource::Close()
{
    m_channel->Close();
    m_awaited.clear();
    m_answer.reset();
}

bool TScpiSource::IsOpen() const
{
    return m_channel->IsOpen();
}

std::optional<TReadings> TScpiSource::Take()
{
    return std::exchange(m_answer, std::nullopt);
}

bool TScpiSource::Request()
{
    if (!IsOpen())
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A meter still measuring is not asked again; one that let the answer's time pass is asked
    // afresh, its late lines dropped so that they cannot pass for the next answer.
    if (!m_awaited.empty() && now - m_askedAt < m_set.TimeoutMs)
        return false;
    m_channel->Discard();
    m_awaited.clear();
    m_pending = {};
    for (int k = 0; k < 4; ++k) {
        const QString query = m_set.Queries[static_cast<size_t>(k)].trimmed();
        if (query.isEmpty())
            continue;
        m_awaited.push_back(k);
        m_channel->Send(query.toLatin1());
    }
    m_askedAt = now;
    return true;
}

void TScpiSource::onLines()
{
    if (m_conversing)
        return;
    while (auto line = m_channel->TakeLine()) {
        if (m_awaited.empty())
            continue; // an answer to nothing asked now
        const int channel = m_awaited.front();
        m_awaited.erase(m_awaited.begin());
        QString why;
        // The main reading failed: no sample from this answer (an unanswered poll).
        if (!putAnswer(channel, *line, m_pending, &why) && channel == 0)
            m_pending[0].reset();
        if (!m_awaited.empty())
            continue;
        if (m_pending[0]) {
            m_answer = m_pending;
            if (Arrived)
                Arrived();
        }
        return;
    }
}

TScpiProbe ProbeScpiMeter(const TScpiSettings &settings)
{
    TScpiSource source(settings);
    source.Open();
    TScpiProbe p;
    p.Identity = source.Identity();
    p.Lines = ReadingLines(source.FirstReadings().value_or(TReadings{}));
    source.Close();
    return p;
}

} // namespace Zentrix
