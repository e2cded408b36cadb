// What a SCPI meter answers, read into readings, functions and errors, and cut into bounded lines.
#include "acquisition/ScpiAnswer.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

using namespace Zentrix;

namespace {

// Expected values for SCPI's overload answers: 9.9E37 reads as an infinity with its sign, and
// 9.91E37 in any sign or form reads as a NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A NaN never equals itself under ==, so two NaNs count as the same here; anything else must match
// exactly, so +inf and -inf stay apart.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// One answer with its expected values in order; decimals and digits are checked for the first
// value only.
struct ReadingCase
{
    const char *answer;
    std::vector<double> values;
    int decimals; // of the first value
    // As the table bears out, digits is the count of decimals in the text minus the exponent:
    // "1.2e3" has 1 decimal and exponent 3, giving -2; "+1.234567E-03" gives 6 - (-3) = 9; a huge
    // exponent stops at 1000 or -1000.
    int digits;
};

// Leading blanks and trailing line ends are allowed, a bare trailing or leading dot still counts
// as a number, and lists may have spaces around their commas.
const ReadingCase kReadings[] = {
    {"+1.23456789E+00", {1.23456789}, 8, 8},
    {"-0.000123", {-0.000123}, 6, 6},
    {" 1.2e3\n", {1200}, 1, -2},
    {"+1.234567E-03", {0.001234567}, 6, 9},
    {"+2.50000000E+00\r\n", {2.5}, 8, 8},
    {"42", {42}, 0, 0},
    {"5.", {5}, 0, 0},
    {"-.5", {-0.5}, 1, 1},
    {"1E+2", {100}, 0, -2},
    {"1.0,2.0", {1.0, 2.0}, 1, 1},
    {"1.0, -2.5E-1 ,3\n", {1.0, -0.25, 3}, 1, 1},
    // A comma is always the list's: SCPI numbers have no decimal comma, whatever the locale.
    {"1,5", {1, 5}, 0, 0},
    // SCPI's infinity keeps its sign; its "not a number" is a NaN, whatever sign or form.
    {"9.9E37", {kInf}, 1, -36},
    {"+9.90000000E+37", {kInf}, 8, -29},
    {"-9.9E37", {-kInf}, 1, -36},
    {"9.91E37", {kNaN}, 2, -35},
    {"-9.91000000E+37", {kNaN}, 8, -29},
    {"1.0,9.9E37", {1.0, kInf}, 1, 1},
    // Near the overload is still a number.
    {"9.8E37", {9.8e37}, 1, -36},
    // A huge exponent on a zero: the digits are bounded, not overflowed.
    {"0E-99999999999999999999", {0}, 0, 1000},
    {"0.0E+99999999999999999999", {0}, 1, -1000},
};

// Each answer goes through both the whole-list parse and the first-value parse, and the two must
// agree on the first value.
TEST(ScpiReading, NumbersListsOverloadsAndTheirDecimals)
{
    for (const ReadingCase &c : kReadings) {
        SCOPED_TRACE(c.answer);
        const TScpiReading r = ParseScpiReading(c.answer);
        // An ASSERT, not an EXPECT, so a wrong count stops the case before Values is indexed
        // below.
        ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
        ASSERT_EQ(r.Values.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_TRUE(same(r.Values[i].Value, c.values[i])) << i << ": " << r.Values[i].Value;
        EXPECT_EQ(r.Values[0].Decimals, c.decimals);
        EXPECT_EQ(r.Values[0].Digits, c.digits);
        // The sentinel shows that a successful first-value parse never writes its error text.
        QString error = "untouched";
        const auto first = ParseScpiFirstValue(c.answer, &error);
        ASSERT_TRUE(first);
        EXPECT_TRUE(same(first->Value, c.values[0]));
        EXPECT_EQ(error, "untouched");
    }
}

// All 6½ digits survive: the value is the nearest double to the text, not a float's.
TEST(ScpiReading, KeepsTheFullDouble)
{
    // Comparing with the float-rounded literal as well proves the value never passed through a
    // float, which would lose the eighth digit.
    const auto n = ParseScpiFirstValue("+1.23456789E+00");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->Value, 1.23456789);
    EXPECT_NE(n->Value, static_cast<double>(1.23456789f));
}

TEST(ScpiReading, RefusesWhatIsNoNumberWithATextNamingTheAnswer)
{
    // Empty text, stray or doubled commas, exponents without digits, inf and nan spelled out, hex,
    // values beyond a double's range, blanks or semicolons between values, quotes, a unit suffix
    // and a byte above 7 bits are all refused.
    const char *const bad[] = {"",          "  \r\n",  "abc",       "1.0,",   ",1",      "1,,2", "1e",
                               "1e+",       "+",       ".",         "-.",     "1.2.3",   "inf",  "nan",
                               "-infinity", "0x10",    "1e400",     "-1e400", "1.0 2.0", "--1",  "1 e3",
                               "\"1.0\"",   "1.0;2.0", "+1.0E+00V", "\2611.0"}; // a byte above 7 bits first
    for (const char *answer : bad) {
        SCOPED_TRACE(answer);
        const TScpiReading r = ParseScpiReading(answer);
        EXPECT_FALSE(r.Ok());
        EXPECT_TRUE(r.Values.empty());
        QString error;
        // Both parses must refuse with the same text, so a caller may use either.
        EXPECT_FALSE(ParseScpiFirstValue(answer, &error));
        EXPECT_EQ(error, r.Error);
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(ParseScpiReading("abc\n").Error, "The meter's answer is not a reading: \"abc\"");
    EXPECT_EQ(ParseScpiReading("").Error, "The meter's answer is empty");
    // Bytes that are no text are shown by their codes, and a long answer only by its start.
    EXPECT_EQ(ParseScpiReading(QByteArrayView("1\x01\0002", 4)).Error,
              "The meter's answer is not a reading: \"1\\x01\\x002\"");
    // An answer of 100000 bytes yields a message under 100 characters that ends with the shown
    // start and "...".
    const QString error = ParseScpiReading(QByteArray(100000, 'x')).Error;
    EXPECT_TRUE(error.endsWith("xxx...\"")) << error.toStdString();
    EXPECT_LT(error.size(), 100);
}

// A parsed answer becomes the line a run records, overloads as "OL".
TEST(ScpiReading, MakesTheLineOfARun)
{
    struct Case
    {
        const char *answer;
        const char *function;
        const char *line;
    };
    // Overloads keep their sign as "-OLV"; the 9.91E37 NaN on a resistance leaves its value field
    // blank; -0.000123 A with 6 digits comes out scaled as "-123uA".
    const Case cases[] = {
        {"+9.90000000E+37", "\"VOLT\"", "DC     OLV   "},
        {"-9.90000000E+37", "\"VOLT:AC\"", "AC    -OLV   "},
        {"+9.91000000E+37", "\"RES\"", "OH       Ohm "},
        {"-0.000123", "\"CURR\"", "DC   -123uA  "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const auto n = ParseScpiFirstValue(c.answer);
        const auto f = ParseScpiFunction(c.function);
        ASSERT_TRUE(n && f);
        EXPECT_EQ(ReadingToLine({f->Mq, f->Flags, f->U, n->Value, n->Digits}), c.line);
    }
}

struct FunctionCase
{
    const char *answer;
    Quantity mq;
    std::uint32_t flags;
    Unit unit;
};

// Short names so the table rows stay readable.
constexpr auto AC = MqFlag::AC;
constexpr auto DC = MqFlag::DC;

// Matching ignores case, accepts double or single quotes or none, an optional SENS prefix and a
// leading colon. Volt and current with no suffix count as DC, other functions carry no AC/DC flag,
// and a diode is a DC voltage with the Diode flag.
const FunctionCase kFunctions[] = {
    {"\"VOLT\"", Quantity::Voltage, DC, Unit::Volt},
    {"VOLT", Quantity::Voltage, DC, Unit::Volt},
    {"VOLT:DC", Quantity::Voltage, DC, Unit::Volt},
    {"\"VOLT:AC\"\n", Quantity::Voltage, AC, Unit::Volt},
    {"\"voltage:ac\"", Quantity::Voltage, AC, Unit::Volt},
    {"\"VOLTage:DC\"", Quantity::Voltage, DC, Unit::Volt},
    {"'VOLT:AC'", Quantity::Voltage, AC, Unit::Volt},
    {"\"CURR\"", Quantity::Current, DC, Unit::Ampere},
    {"\"CURRENT:AC\"", Quantity::Current, AC, Unit::Ampere},
    {"\"RES\"", Quantity::Resistance, 0, Unit::Ohm},
    {"\"FRES\"", Quantity::Resistance, 0, Unit::Ohm},
    {"\"FRESISTANCE\"", Quantity::Resistance, 0, Unit::Ohm},
    {"\"FREQ\"", Quantity::Frequency, 0, Unit::Hertz},
    {"\"PER\"", Quantity::Time, 0, Unit::Second},
    {"\"CAP\"", Quantity::Capacitance, 0, Unit::Farad},
    {"\"TEMP\"", Quantity::Temperature, 0, Unit::Celsius},
    {"\"DIOD\"", Quantity::Voltage, DC | MqFlag::Diode, Unit::Volt},
    {"\"DIODE\"", Quantity::Voltage, DC | MqFlag::Diode, Unit::Volt},
    {"\"CONT\"", Quantity::Continuity, 0, Unit::Ohm},
    {"\"SENS:VOLT:AC\"", Quantity::Voltage, AC, Unit::Volt},
    {"\":CURR:AC\"", Quantity::Current, AC, Unit::Ampere},
    // CONF? names range and resolution after the function.
    {"\"VOLT +1.000000E+01,+3.000000E-06\"", Quantity::Voltage, DC, Unit::Volt},
    {"\"VOLT:AC +1.000000E+01,+3.000000E-06\"\r\n", Quantity::Voltage, AC, Unit::Volt},
    {"\"CURR:AC +1.000000E+00,+1.000000E-06\"", Quantity::Current, AC, Unit::Ampere},
    {"\"FRES +1.000000E+03,DEF\"", Quantity::Resistance, 0, Unit::Ohm},
};

// Every entry must be recognised, with quantity, flags and unit all as listed.
TEST(ScpiFunction, ShortAndLongFormsOfFuncAndConf)
{
    for (const FunctionCase &c : kFunctions) {
        SCOPED_TRACE(c.answer);
        const auto f = ParseScpiFunction(c.answer);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Mq, c.mq);
        EXPECT_EQ(f->Flags, c.flags);
        EXPECT_EQ(f->U, c.unit);
    }
}

// Neither form of a known word, or a word the table lacks: the caller keeps its settings' function.
TEST(ScpiFunction, UnknownIsNothing)
{
    // Truncations between the short and long forms, unknown or doubled suffixes, AC on a
    // temperature, text after the closing quote and an unclosed or doubled quote are all refused.
    const char *const unknown[] = {"",           "\"\"",         "\"VOL\"",        "\"VOLTA\"",
                                   "\"VOLTAG\"", "\"VOLT:ACX\"", "\"VOLT:AC:DC\"", "\"VOLT:\"",
                                   "\":\"",      "\"XYZ\"",      "\"VOLT:RAT\"",   "\"TEMP:AC\"",
                                   "\"VOLT\" x", "\"SENS\"",     "\"SENS:\"",      "\"CURR:DC:AC\"",
                                   "\"AC\"",     "\"VOLT\"\"",   "\"RES",          "\"FRESQ\""};
    for (const char *answer : unknown) {
        SCOPED_TRACE(answer);
        EXPECT_FALSE(ParseScpiFunction(answer));
    }
}

// A code, a comma, then the text: doubled quotes inside the text become one quote, single quotes
// and unquoted text also work, and blanks around the parts are dropped.
TEST(ScpiError, CodeAndText)
{
    struct Case
    {
        const char *answer;
        int code;
        const char *text;
    };
    const Case cases[] = {
        {"-113,\"Undefined header\"", -113, "Undefined header"},
        {"+0,\"No error\"", 0, "No error"},
        {"0,\"No error\"\r\n", 0, "No error"},
        {"-222,\"Data out of range;VOLT\"", -222, "Data out of range;VOLT"},
        {"-100,\"Command \"\"X\"\" error\"", -100, "Command \"X\" error"},
        {"-350,'Queue overflow'", -350, "Queue overflow"},
        {"  -410 , \"Query INTERRUPTED\"  ", -410, "Query INTERRUPTED"},
        {"-113,Undefined header", -113, "Undefined header"},
        {"+0,\"\"", 0, ""},
        {"201,\"Memory lost\"", 201, "Memory lost"},
        {"-2147483647,\"x\"", -2147483647, "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        const auto e = ParseScpiError(c.answer);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->Code, c.code);
        EXPECT_EQ(e->Text, c.text);
    }
}

// Refused: no code or no comma, an unterminated or broken quote, a code beyond int's range such as
// 2147483648, and codes that are not whole numbers.
TEST(ScpiError, RefusesWhatIsNoErrorAnswer)
{
    const char *const bad[] = {"",
                               "No error",
                               ",\"x\"",
                               "-113",
                               "-113 \"x\"",
                               "-113,\"unterminated",
                               "-113,\"a\"b\"",
                               "99999999999,\"x\"",
                               "2147483648,\"x\"",
                               "-,\"x\"",
                               "+1.5,\"x\"",
                               "1e3,\"x\""};
    for (const char *answer : bad) {
        SCOPED_TRACE(answer);
        EXPECT_FALSE(ParseScpiError(answer));
    }
}

// The lines of a reader so far: each line's text, a refusal as "!" and its reason.
std::vector<std::string> drain(TScpiLineReader &reader)
{
    // Next yields nothing once no whole line is held, which ends the loop; a refusal is marked
    // with a leading "!".
    std::vector<std::string> out;
    while (auto line = reader.Next())
        out.push_back(line->Ok() ? line->Text.toStdString() : "!" + line->Error.toStdString());
    return out;
}

using Lines = std::vector<std::string>;

// Each piece list is fed in order, so a line end split across pieces must still be found.
TEST(ScpiLineReader, CutsLinesAtEitherEndHoweverTheBytesCome)
{
    struct Case
    {
        std::vector<const char *> pieces;
        Lines lines;
    };
    // Bytes with no line end yet give no line, and "\n4" leaves "4" held.
    const Case cases[] = {
        {{"+1.0E+00\n"}, {"+1.0E+00"}},
        {{"a\nb\r\n"}, {"a", "b"}},
        {{"a", "b", "\r", "\n", "c"}, {"ab"}},
        {{"\n", "\r\n"}, {"", ""}},
        // A return inside a line is kept; returns before its end belong to the end.
        {{"a\rb\r\r\n"}, {"a\rb"}},
        {{"no end"}, {}},
        {{"1;", "2\n3", "\n4"}, {"1;2", "3"}},
    };
    for (const Case &c : cases) {
        // A fresh reader for each case, so nothing held over from the last case is read.
        TScpiLineReader reader;
        for (const char *piece : c.pieces)
            reader.Feed(piece);
        EXPECT_EQ(drain(reader), c.lines) << c.pieces.front();
    }
}

// End turns what is held without a line end into a refusal.
TEST(ScpiLineReader, ALineWithoutEndIsRefusedWhenTheStreamEnds)
{
    TScpiLineReader reader;
    reader.Feed("+1.0\n+2.0");
    // "+2.0" is still held: its 4 bytes.
    EXPECT_EQ(reader.Pending(), 4);
    reader.End();
    EXPECT_EQ(drain(reader), Lines({"+1.0", "!The meter's answer has no line end"}));
    EXPECT_EQ(reader.Pending(), 0);
    // A second End with nothing held adds no refusal.
    reader.End();
    EXPECT_TRUE(drain(reader).empty());
}

TEST(ScpiLineReader, SixtyFourKibIsTheLongestLine)
{
    // Exactly kMaxLine bytes of text, the longest line still accepted.
    const QByteArray longest(TScpiLineReader::kMaxLine, '7');
    const std::string tooLong = "!The meter's answer is longer than 64 KiB";
    struct Case
    {
        const char *name;
        QByteArray bytes;
        Lines lines;
    };
    // One byte past the bound is refused, even when that byte follows a return; the line after the
    // refused one reads normally.
    const Case cases[] = {
        {"exactly the bound", longest + "\n", {longest.toStdString()}},
        {"the bound and a \\r\\n", longest + "\r\n", {longest.toStdString()}},
        {"one more", longest + "8\nnext\n", {tooLong, "next"}},
        {"one more, a \\r inside", longest + "\r8\nnext\n", {tooLong, "next"}},
        {"many times the bound",
         QByteArray(10 * TScpiLineReader::kMaxLine, 'x') + "\nnext\r\n",
         {tooLong, "next"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whole, and byte by byte: where a piece ends must not matter.
        TScpiLineReader whole;
        whole.Feed(c.bytes);
        EXPECT_EQ(drain(whole), c.lines);
        TScpiLineReader bytewise;
        Lines got;
        for (char b : c.bytes) {
            bytewise.Feed(QByteArrayView(&b, 1));
            // Fed byte by byte, the reader never holds more than the bound plus one byte while it
            // waits for an end.
            ASSERT_LE(bytewise.Pending(), TScpiLineReader::kMaxLine + 1);
            for (std::string &l : drain(bytewise))
                got.push_back(std::move(l));
        }
        EXPECT_EQ(got, c.lines);
    }
}

// A meter that never ends its line is refused as soon as it passes the bound, holding no more
// than the bound meanwhile, and once only; what follows its end is read again.
TEST(ScpiLineReader, RefusesAnEndlessLineAtOnceAndOnce)
{
    // 200 pieces of 1000 bytes run well past the bound; the reader must hold at most kMaxLine + 2
    // bytes throughout and report the refusal only once.
    TScpiLineReader reader;
    reader.Feed("first\n");
    const QByteArray piece(1000, 'x');
    for (int i = 0; i < 200; ++i) {
        reader.Feed(piece);
        ASSERT_LE(reader.Pending(), TScpiLineReader::kMaxLine + 2);
    }
    EXPECT_EQ(drain(reader), Lines({"first", "!The meter's answer is longer than 64 KiB"}));
    // After the refusal, End reports no second error for the rest of the endless line.
    reader.End();
    EXPECT_TRUE(drain(reader).empty());
    // Bytes fed after End start a fresh line.
    reader.Feed("after\n");
    EXPECT_EQ(drain(reader), Lines({"after"}));

    reader.Feed(piece);
    // Clear drops a half-fed line, so the next text is read from its start.
    reader.Clear();
    EXPECT_EQ(reader.Pending(), 0);
    reader.Feed("clean\n");
    EXPECT_EQ(drain(reader), Lines({"clean"}));
}

} // namespace
