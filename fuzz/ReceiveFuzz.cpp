// What a meter, or a faulty meter or cable, delivers: characters framed into responses, which are
// normalised, split into lines, checked for trigger and capture, scaled and judged as values.
// The first three bytes choose the settings and the locale; the rest is the line.
#include "model/ChannelScale.h"
#include "settings/Global.h"
#include "base/LocaleFormat.h"
#include "acquisition/MeterLink.h"
#include "base/ReadingLine.h"
#include "base/ValueRules.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Zentrix;

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "receive: %s\n", what);
    std::abort();
}

// Ten limit texts, indexed modulo 10 below, several of them empty, comma-decimal or not numbers at
// all, so limit handling meets malformed text.
const char *const kLimits[] = {"0.0000", "1.5", "-2,5", "abc", "1e308", "", "-99999", " 0x10 ", "OL", "1.2.3"};

// One finished response follows the receive order: normalise, split into lines, pick the main
// channel's line, check trigger and capture, then scale and judge each channel.
void processResponse(MeterLink &link, const TSettings &s)
{
    link.Normalize();
    int traced = 0;
    link.OnePacket_Parser([&](const QString &line) { traced += static_cast<int>(line.size()); });
    const QString &chosen = link.ChosenLine(s.MAINCHANNEL);
    TriggerCheck(link, s, chosen);
    CaptureCheck(s, chosen);
    const QString *lines[] = {&link.LineMain, &link.LineSub1, &link.LineSub2, &link.LineSub3};
    for (int ch = 0; ch < 4; ++ch) {
        ChannelScale scale;
        ComputeScale(ch, link.LineMain, link.LineSub1, link.LineSub2, link.LineSub3, scale, s.TYPE);
        // Written negated so that NaN bounds fail too, since every comparison with NaN is false.
        if (!(scale.RangeMin <= scale.RangeMax))
            fail("a scale whose minimum is above its maximum");
        const QString value = LineValue(*lines[ch]);
        (void)LineFunction(*lines[ch]);
        (void)LineUnit(*lines[ch]);
        (void)FormatValue(NumValue(value), scale.ValueFormat);
        const int cls = ClassifyValue(value);
        if (cls != vcNumber && cls != vcOverload && cls != vcNegOverload && cls != vcNotNumber)
            fail("a value of no class");
        // Compared with the next channel's value, wrapping from channel 3 back to 0.
        const QString other = LineValue(*lines[(ch + 1) % 4]);
        (void)ValueGreater(value, other);
        if (ValueLess(JudgeValue(value), JudgeValue(other)) != ValueLess(value, other))
            fail("a judged value compares otherwise than its text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    TSettings s;
    // Bits of data[0] are shared: TRIGGER uses the value mod 3, CAPTURE bits 2–3, MAINCHANNEL bits
    // 4–5, and bit 7 picks the separator; e.g. 0x96 gives trigger 0, capture 1, main channel 1 and
    // a comma.
    s.TRIGGER = data[0] % 3;
    s.CAPTURE = (data[0] >> 2) % 4;
    s.MAINCHANNEL = (data[0] >> 4) % 4;
    s.TYPE = (data[1] & 0x0F) % 4;
    s.DELAY = (data[1] >> 4) % 4;
    // Each limit text is chosen by a separate digit or bit group; e.g. data[2] = 47 takes VALUE
    // from index 7 and HIGH from index 4.
    s.VALUE = QString::fromLatin1(kLimits[data[2] % 10]);
    s.HIGH = QString::fromLatin1(kLimits[(data[2] / 10) % 10]);
    s.LOW = QString::fromLatin1(kLimits[(data[1] >> 2) % 10]);
    // The separator is process-wide, so it is reset before returning to keep it from carrying into
    // the next input.
    SetDecimalSeparator(data[0] & 0x80 ? QChar(',') : QChar('.'));

    MeterLink link;
    link.Start(s.DELAY);
    for (size_t i = 3; i < size; ++i) {
        // A byte 0xFF stands for a poll tick: the next response starts afresh.
        if (data[i] == 0xFF) {
            if (link.PollTick(true) == MeterLink::Tick::GiveUp)
                link.Start(s.DELAY);
            continue;
        }
        // A response that completes but is too short is still ended, so the next one starts from
        // an empty buffer.
        if (link.FeedChar(QChar(data[i]))) {
            if (link.ResponseLongEnough())
                processResponse(link, s);
            link.EndResponse();
        }
        if (link.RxBuffer.size() > MeterLink::kMaxResponse)
            fail("the receive buffer grew past its bound");
    }
    ResetDecimalSeparator();
    return 0;
}
