#pragma once

#include "base/ValueRules.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

namespace Zentrix {

struct TSettings;

// The conversation with the meter, without the port: framing of responses, their
// normalisation and split into four reading lines, and the trigger state of a run.
struct MeterLink
{
    QString RxBuffer;
    QString LineMain, LineSub1, LineSub2, LineSub3;
    int CrCount = 0;
    int NoReplyCount = 0;
    int DelayCountdown = 0;
    bool TriggerPending = false;
    bool TriggerArmed = false;

    // A new run: counters and trigger state back to their start.
    void Start(int delay);

    enum class Tick { PortClosed, GiveUp, Poll };
    // One poll tick. On Poll the caller sends "D"; the buffer and the carriage-return count
    // start afresh, so the remains of a torn response never misframe the next one.
    Tick PollTick(bool portOpen);

    // Appends one received character; true when it completed a response of four lines.
    // A response still without its fourth carriage return at kMaxResponse characters is
    // dropped, and the next character starts afresh.
    static constexpr qsizetype kMaxResponse = 512;
    bool FeedChar(QChar c);
    // The same for a byte as it came off the wire: the meter talks 7-bit ASCII, and a port that
    // stays 8-bit inside (a pseudo-terminal) may hand over the eighth bit.
    bool FeedByte(char byte) { return FeedChar(QChar(static_cast<ushort>(static_cast<unsigned char>(byte) & 0x7F))); }
    // Whether the buffer holds a whole response, its four carriage returns.
    bool ResponseComplete() const { return CrCount > 3; }
    // A completed response long enough to process (55 characters or more).
    bool ResponseLongEnough() const { return RxBuffer.size() >= 55; }
    // After every completed response, processed or dropped.
    void EndResponse();

    // "CO" becomes "PF", "." the locale's separator: in a response, or in one of its lines.
    static QString Normalized(const QString &text);
    void Normalize() { RxBuffer = Normalized(RxBuffer); }
    // Splits the buffer into the four lines; each line goes to trace when given.
    void OnePacket_Parser(const std::function<void(const QString &)> &trace = {});
    // The four lines of a source that hands them over apart: normalised as a response is, then
    // taken as OnePacket_Parser takes a response's lines.
    void TakeLines(const std::array<QString, 4> &lines, const std::function<void(const QString &)> &trace = {});
    // The line the trigger and capture test: by MAINCHANNEL, MAIN for any other value.
    const QString &ChosenLine(int mainChannel) const;

private:
    void putLines(const std::array<QString, 4> &lines, const std::function<void(const QString &)> &trace);
};

// The number a check works on: overloads as +-99999, a text that does not convert as 0.
double SampleValue(const QString &line);
// The same for the line's value judged already.
double CheckValue(const ValueJudge &v);
// A limit text of the settings; either decimal separator is accepted, since the defaults
// and older files carry "." whatever the locale. Nothing when it is no number at all.
std::optional<double> LimitValue(const QString &text);

// Whether this sample opens the trigger; advances the trigger state of link.
bool TriggerCheck(MeterLink &link, const TSettings &s, const QString &line);
bool TriggerCheck(MeterLink &link, const TSettings &s, const ValueJudge &value);
// Whether the value meets the capture condition.
bool CaptureCheck(const TSettings &s, const QString &line);
bool CaptureCheck(const TSettings &s, const ValueJudge &value);

} // namespace Zentrix
