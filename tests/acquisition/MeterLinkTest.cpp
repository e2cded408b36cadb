/*
 * Tests MeterLink, which frames a meter's four-line response character by character and parses it,
 * together with the free functions that turn a line into a number and decide trigger and capture.
 * Each test builds its own MeterLink and either feeds characters with FeedChar or sets RxBuffer
 * directly. It then checks the buffer, the parsed lines or the returned verdicts. The Link fixture
 * sets the decimal separator to '.' before each test and resets it afterwards, because Normalize,
 * SampleValue and the limit parsing read it. Tests that switch to ',' rely on TearDown to undo
 * that.
 */
#include "settings/Global.h"
#include "base/LocaleFormat.h"
#include "acquisition/MeterLink.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class Link : public ::testing::Test
{
protected:
    void SetUp() override { SetDecimalSeparator('.'); }
    void TearDown() override { ResetDecimalSeparator(); }
    // Builds a main line in the meter's 13-character layout: "DC", the value right-justified to 7
    // characters, then "V" and three spaces. For example, line("1.5") is "DC    1.5V   ". A value
    // longer than 7 characters is not cut, since rightJustified only pads.
    static QString line(const QString &value) { return "DC" + value.rightJustified(7) + "V   "; }
};

TEST_F(Link, FramingCountsFourCarriageReturns)
{
    // FeedChar returns true on the fourth carriage return. At that point the buffer holds 4 × (13
    // + 1) = 56 characters. EndResponse must clear it, so the trailing "DC" starts the next
    // response.
    MeterLink l;
    l.Start(1);
    const QString response = "DC  1.000V   \rAC  2.000V   \rFR 50.000Hz  \r             \rDC";
    int completed = 0;
    for (QChar c : response) {
        if (l.FeedChar(c)) {
            ++completed;
            EXPECT_EQ(l.RxBuffer.size(), 56);
            EXPECT_TRUE(l.ResponseLongEnough());
            l.OnePacket_Parser();
            EXPECT_EQ(l.LineMain, "DC  1.000V   ");
            EXPECT_EQ(l.LineSub2, "FR 50.000Hz  ");
            EXPECT_EQ(l.LineSub3, "             ");
            l.EndResponse();
        }
    }
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(l.RxBuffer, "DC");
}

TEST_F(Link, ParserLeavesMissingLinesEmpty)
{
    MeterLink l;
    l.RxBuffer = "only one\r";
    QStringList traced;
    // With a callback, the parser reports each of the four lines, including the empty ones for
    // lines the buffer lacks, so the trace always has four entries here.
    l.OnePacket_Parser([&](const QString &s) { traced << s; });
    EXPECT_EQ(l.LineMain, "only one");
    EXPECT_EQ(l.LineSub1, "");
    EXPECT_EQ(traced, QStringList({"only one", "", "", ""}));
}

TEST_F(Link, PollTicksGiveUpOnTheFourth)
{
    MeterLink l;
    l.Start(1);
    // The argument tells whether the port is open. With false the tick reports PortClosed and does
    // not count a missed reply.
    EXPECT_EQ(l.PollTick(false), MeterLink::Tick::PortClosed);
    EXPECT_EQ(l.NoReplyCount, 0);
    // A torn response: some text and two carriage returns, with CrCount set by hand to match,
    // since nothing was fed.
    l.RxBuffer = "DC  1.0\r\r";
    l.CrCount = 2;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(l.PollTick(true), MeterLink::Tick::Poll);
    // A poll throws away a torn response whole, its carriage returns included.
    EXPECT_EQ(l.RxBuffer, "");
    EXPECT_EQ(l.CrCount, 0);
    EXPECT_EQ(l.PollTick(true), MeterLink::Tick::GiveUp);
}

// A meter or cable that sends on without the fourth carriage return cannot make the buffer grow:
// past the bound the response is dropped, and a whole response after it frames as ever.
TEST_F(Link, ARunawayResponseIsDroppedAtTheBound)
{
    // A complete 56-character response, used after each kind of noise to show that framing
    // recovers.
    const QString good = "DC  1.000V   \rAC  2.000V   \rFR 50.000Hz  \r             \r";
    const struct
    {
        const char *name;
        QString noise;
    } cases[] = {
        {"no carriage return", QString(100000, 'C')},
        {"three carriage returns", "\r\r\r" + QString(100000, 'O')},
        {"CO with returns now and then", "CO\rCOCO\r" + QString(5000, 'C')},
        {"just at the bound", QString(MeterLink::kMaxResponse - 3, 'x')},
    };
    for (const auto &c : cases) {
        MeterLink l;
        l.Start(1);
        qsizetype longest = 0;
        int completed = 0;
        for (QChar ch : c.noise) {
            // FeedChar's bool adds 0 or 1, so completed counts every framed response, the noise's
            // included.
            completed += l.FeedChar(ch);
            longest = std::max(longest, l.RxBuffer.size());
        }
        EXPECT_LE(longest, MeterLink::kMaxResponse) << c.name;
        // Whatever was dropped, the next poll starts a response afresh.
        EXPECT_EQ(l.PollTick(true), MeterLink::Tick::Poll);
        for (QChar ch : good)
            completed += l.FeedChar(ch);
        EXPECT_EQ(completed, 1) << c.name;
        EXPECT_EQ(l.RxBuffer, good) << c.name;
    }
    // A response of the bound's length still completes; a longer one is dropped and the carriage
    // returns after it start afresh (four of them alone are too short to be processed).
    MeterLink l;
    // kMaxResponse - 4 letters plus four carriage returns is exactly kMaxResponse characters, the
    // longest response that still frames.
    const QString longest = QString(MeterLink::kMaxResponse - 4, 'x') + "\r\r\r\r";
    bool done = false;
    for (QChar ch : longest)
        done = l.FeedChar(ch);
    EXPECT_TRUE(done);
    EXPECT_EQ(l.RxBuffer, longest);
    l.EndResponse();
    // This one is longer than the bound, so it is dropped before its carriage returns arrive. The
    // three returns are then kept and counted afresh, and the next return makes the fourth.
    for (QChar ch : QString(MeterLink::kMaxResponse, 'x') + "\r\r\r")
        EXPECT_FALSE(l.FeedChar(ch));
    EXPECT_TRUE(l.FeedChar('\r'));
    EXPECT_EQ(l.RxBuffer, "\r\r\r\r");
    EXPECT_FALSE(l.ResponseLongEnough());
}

TEST_F(Link, NormalizeTurnsCoIntoPfAndPointsIntoTheLocaleSeparator)
{
    MeterLink l;
    l.RxBuffer = "CO  1.234nF  \rxCOCOx";
    // Every "CO" in the buffer becomes "PF", not only at a line's start: "xCOCOx" becomes
    // "xPFPFx".
    l.Normalize();
    EXPECT_EQ(l.RxBuffer, "PF  1.234nF  \rxPFPFx");
    SetDecimalSeparator(',');
    l.RxBuffer = "DC  1.234V   \r";
    l.Normalize();
    EXPECT_EQ(l.RxBuffer, "DC  1,234V   \r");
}

TEST_F(Link, LinesHandedOverApartAreTakenAsTheSameResponseFramed)
{
    // The third line carries both a "CO" pair and a '.', so each replacement is compared along
    // both paths.
    const std::array<QString, 4> lines = {"CO  1.234nF  ", "DC -0.001V   ", "xCOCOx.", "             "};
    for (QChar sep : {QChar('.'), QChar(',')}) {
        SetDecimalSeparator(sep);
        MeterLink framed;
        for (const QString &l : lines)
            for (QChar c : l + '\r')
                framed.FeedChar(c);
        QStringList framedTrace;
        framed.Normalize();
        framed.OnePacket_Parser([&](const QString &s) { framedTrace << s; });

        MeterLink apart;
        QStringList apartTrace;
        // TakeLines gets the lines already split. It must match, under either separator, the trace
        // and the chosen lines of a response fed by character, then normalized and parsed.
        apart.TakeLines(lines, [&](const QString &s) { apartTrace << s; });
        EXPECT_EQ(apartTrace, framedTrace) << "separator " << sep.toLatin1();
        EXPECT_EQ(apartTrace.value(0), "PF  1" + QString(sep) + "234nF  ");
        EXPECT_EQ(apartTrace.value(2), "xPFPFx" + QString(sep));
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(apart.ChosenLine(c), framed.ChosenLine(c)) << "channel " << c;
    }
}

TEST_F(Link, SampleValues)
{
    // Overloads "OL" and " O.L" read 99999 and "-OL" reads -99999. An empty line, an empty value,
    // a second point or dashes read 0.
    const std::pair<QString, double> cases[] = {
        {line("1.5"), 1.5}, {line("-2.25"), -2.25}, {line("OL"), 99999}, {line(" O.L"), 99999},
        {line("-OL"), -99999}, {line(""), 0}, {line("1.2.3"), 0}, {"", 0}, {line("----"), 0},
    };
    for (const auto &[l, v] : cases)
        EXPECT_DOUBLE_EQ(SampleValue(l), v) << l.toStdString();
}

// One trigger scenario: the mode, the level as text, the delay given to Start, the readings in
// order, and whether each reading should open the trigger.
struct TriggerCase
{
    const char *name;
    int trigger;
    const char *value;
    int delay;
    std::vector<QString> readings;
    std::vector<bool> opens;
};

TEST_F(Link, TriggerSequences)
{
    const TriggerCase cases[] = {
        {"rising 5, delay 1", 1, "5", 1, {"1", "6", "2", "3", "4"}, {false, false, false, true, false}},
        {"falling 0 from below", 2, "0", 1, {"-1", "-2", "-3"}, {false, false, true}},
        {"rising on an overload", 1, "99999", 1, {"5", "OL", "1", "1"}, {false, false, false, true}},
        {"negative overload never rises", 1, "-99998", 0 + 1, {"-OL", "-OL", "-OL"}, {false, false, false}},
        {"delay 0 opens at once", 1, "1000", 0, {"1"}, {true}},
        {"delay 2", 1, "1", 2, {"1", "0", "0", "0"}, {false, false, false, true}},
        {"trigger 3 never arms", 3, "0", 1, {"5", "5", "5"}, {false, false, false}},
        {"level under a comma locale file", 1, "2,5", 1, {"3", "0", "0"}, {false, false, true}},
        {"level that is no number", 1, "abc", 1, {"5", "5", "5"}, {false, false, false}},
    };
    for (const TriggerCase &c : cases) {
        TSettings s;
        s.TRIGGER = c.trigger;
        s.VALUE = c.value;
        MeterLink l;
        l.Start(c.delay);
        for (size_t i = 0; i < c.readings.size(); ++i) {
            // The pipeline asks the trigger only while it is pending.
            const bool opened = l.TriggerPending && TriggerCheck(l, s, line(c.readings[i]));
            EXPECT_EQ(opened, c.opens[i]) << c.name << " sample " << i;
        }
    }
}

TEST_F(Link, TriggerStaysOpenWhateverChangesLater)
{
    TSettings s;
    s.TRIGGER = 1;
    s.VALUE = "5";
    MeterLink l;
    l.Start(0);
    // With delay 0 the first check opens, even though 0 is below the level of 5.
    EXPECT_TRUE(TriggerCheck(l, s, line("0")));
    EXPECT_FALSE(l.TriggerPending);
    s.VALUE = "100";
    // Opening is one-shot: a new level does not rearm it, and the pending flag stays false.
    EXPECT_FALSE(TriggerCheck(l, s, line("0")));
    EXPECT_FALSE(l.TriggerPending);
}

TEST_F(Link, CaptureConditions)
{
    struct Case
    {
        int capture;
        const char *low, *high, *reading;
        bool accepted;
    };
    // As the cases show: mode 1 accepts readings at or above HIGH, so "----" (read as 0) passes
    // and "-OL" fails. Mode 2 accepts readings at or below LOW. Mode 3 accepts readings between
    // LOW and HIGH inclusive, and none when LOW exceeds HIGH. Mode 4 accepts nothing. An
    // unreadable limit used by the mode rejects every reading.
    const Case cases[] = {
        {1, "0", "0.0000", "0.000", true},   {1, "0", "0.0000", "OL", true},
        {1, "0", "0.0000", "----", true},    {1, "0", "0.0000", "-OL", false},
        {1, "0", "0.0000", "-0.001", false}, {2, "1.5", "0", "1.5", true},
        {2, "1.5", "0", "1.6", false},       {2, "1.5", "0", "-OL", true},
        {3, "1", "2", "1.0", true},          {3, "1", "2", "2.0", true},
        {3, "1", "2", "2.1", false},         {3, "1", "2", "0.9", false},
        {3, "3", "2", "2.5", false},         {3, "2", "2", "2.0", true},
        {3, "2", "2", "2.001", false},       {4, "0", "0", "0", false},
        {1, "0", "junk", "5", false},        {3, "junk", "9", "5", false},
    };
    for (const Case &c : cases) {
        TSettings s;
        s.CAPTURE = c.capture;
        s.LOW = c.low;
        s.HIGH = c.high;
        EXPECT_EQ(CaptureCheck(s, line(c.reading)), c.accepted)
            << c.capture << " low " << c.low << " high " << c.high << " reading " << c.reading;
    }
}

TEST_F(Link, DefaultLimitsWorkUnderACommaLocale)
{
    SetDecimalSeparator(',');
    TSettings s;
    s.CAPTURE = 1; // HIGH is the default "0.0000"
    EXPECT_TRUE(CaptureCheck(s, line("1,5")));
    EXPECT_FALSE(CaptureCheck(s, line("-1,5")));
    // LimitValue takes either '.' or ',' as the decimal point, whatever the current separator. It
    // refuses a number that has both.
    EXPECT_DOUBLE_EQ(LimitValue("0.5").value(), 0.5);
    EXPECT_DOUBLE_EQ(LimitValue("0,5").value(), 0.5);
    EXPECT_FALSE(LimitValue("1.000,5"));
}

} // namespace
