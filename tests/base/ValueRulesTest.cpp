#include "base/LocaleFormat.h"
#include "base/ReadingLine.h"
#include "base/ValueRules.h"

#include "QtPrint.h"

#include <gtest/gtest.h>
#include <tuple>
#include <cstring>
#include <random>

using namespace Zentrix;

namespace {

class ValueRules : public ::testing::Test
{
protected:
    void SetUp() override { SetDecimalSeparator('.'); }
    void TearDown() override { ResetDecimalSeparator(); }
};

struct ClassCase
{
    const char *text;
    int expected;
};

TEST_F(ValueRules, ClassifyValueWithPointSeparator)
{
    const ClassCase cases[] = {
        {"  1.234 ", vcNumber},   {" -0.5", vcNumber},      {"1.2.3", vcNumber},
        {"  OL   ", vcOverload},  {" O.L", vcOverload},     {"-OL", vcNegOverload},
        {" -O.L", vcNegOverload}, {"OL-", vcNegOverload},   {"", vcNotNumber},
        {"       ", vcNotNumber}, {"----", vcNotNumber},    {"\t\r1.0\r", vcNumber},
        {"1,25", vcNotNumber},    {"ERR", vcNotNumber},     {"O L", vcNotNumber},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClassifyValue(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
}

TEST_F(ValueRules, ClassifyValueWithCommaSeparator)
{
    SetDecimalSeparator(',');
    const ClassCase cases[] = {
        {"1,25", vcNumber}, {"1.25", vcNotNumber}, {" O,L", vcOverload}, {"-O,L", vcNegOverload},
        // Only the locale separator is removed before the OL test.
        {"-O.L", vcNotNumber},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClassifyValue(QString::fromLatin1(c.text)), c.expected) << '"' << c.text << '"';
}

TEST_F(ValueRules, NumberConversionGrammar)
{
    struct Case
    {
        const char *text;
        bool converts;
        double value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5},      {"  -2.25  ", true, -2.25}, {"+3", true, 3},
        {"1e3", true, 1000},     {"2.5E-2", true, 0.025},    {"1E+2", true, 100},
        {".5", true, 0.5},       {"5.", true, 5},            {"", false, 0},
        {"   ", false, 0},       {"1,000", false, 0},        {"1.2.3", false, 0},
        {"1e", false, 0},        {"e5", false, 0},           {"-", false, 0},
        {"1 2", false, 0},       {"0x10", false, 0},         {"inf", false, 0},
        {"nan", false, 0},       {"1e999", false, 0},        {"--1", false, 0},
    };
    for (const auto &c : cases) {
        const auto v = ConvertNumber(QString::fromLatin1(c.text));
        EXPECT_EQ(v.has_value(), c.converts) << '"' << c.text << '"';
        if (v) {
            EXPECT_DOUBLE_EQ(*v, c.value) << '"' << c.text << '"';
        }
    }
}

TEST_F(ValueRules, CommaLocaleConvertsCommaOnly)
{
    SetDecimalSeparator(',');
    EXPECT_DOUBLE_EQ(ConvertNumber("1,5").value(), 1.5);
    EXPECT_FALSE(ConvertNumber("1.5"));
    EXPECT_FALSE(ConvertNumber("1,000,0"));
    EXPECT_TRUE(IsNumeric("\r 2,0 \r"));
}

struct CompareCase
{
    const char *a;
    const char *b;
    bool less;
    bool greater;
};

// Every row of both tables: classes of a against classes of b.
TEST_F(ValueRules, ValueLessAndGreaterTables)
{
    const CompareCase cases[] = {
        // a negative overload
        {"-OL", "-OL", true, false},
        {"-OL", "", true, true},
        {"-OL", "   ", true, true},
        {"-OL", "5.0", true, false},
        {"-OL", "OL", true, false},
        {"-OL", "abc", true, false},
        // a overload
        {"OL", "", true, true},
        {"OL", "  ", true, true},
        {"OL", "5.0", false, true},
        {"OL", "OL", false, true},
        {"OL", "-OL", false, true},
        // a not a number
        {"abc", "", false, false},
        {"abc", "5.0", false, false},
        {"----", "-OL", false, false},
        // a number
        {"2.0", "10.0", true, false},
        {"10.0", "2.0", false, true},
        {"3.0", "3.00", false, false},
        {"5.0", "OL", true, false},
        {"5.0", "-OL", false, true},
        {"5.0", "", false, false},
        {"5.0", "xyz", false, false},
        // class 0 that does not convert in full counts as 0
        {"1.2.3", "0.5", true, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ValueLess(c.a, c.b), c.less) << "ValueLess(" << c.a << ", " << c.b << ")";
        EXPECT_EQ(ValueGreater(c.a, c.b), c.greater) << "ValueGreater(" << c.a << ", " << c.b << ")";
    }
}

// A reading is judged once and compared many times; common readings take a short way. Whatever
// the text, the judgement must be what the separate rules say: class, full conversion, number
// (down to the sign of a zero) and blankness, in either separator's locale.
TEST_F(ValueRules, JudgementAgreesWithTheSeparateRules)
{
    const QString alphabet = QStringLiteral("  0123456789.,-+OLe\r");
    std::mt19937 random(19);
    for (const char separator : {'.', ','}) {
        SetDecimalSeparator(separator);
        for (int i = 0; i < 200000; ++i) {
            QString text;
            const int length = static_cast<int>(random() % 10);
            // Mostly digits, blanks and separators, as meters send.
            for (int k = 0; k < length; ++k)
                text += alphabet[static_cast<qsizetype>(random() % (random() % 4 == 0 ? alphabet.size() : 13))];
            const ValueJudge j = JudgeValue(text);
            ASSERT_EQ(j.cls, ClassifyValue(text)) << '"' << text.toStdString() << '"';
            ASSERT_EQ(j.numeric, IsNumeric(text)) << '"' << text.toStdString() << '"';
            const double number = NumValue(text);
            ASSERT_EQ(std::memcmp(&j.num, &number, sizeof number), 0)
                << '"' << text.toStdString() << "\" " << j.num << " " << number;
            ASSERT_EQ(j.blank, text.count(QChar(' ')) == text.size()) << '"' << text.toStdString() << '"';
            // The same text as bytes, as a replay judges a stored row.
            const QByteArray bytes = text.toLatin1();
            ValueJudge b;
            JudgeLatin1Value(bytes.constData(), bytes.size(), b);
            ASSERT_EQ(std::tie(b.cls, b.numeric, b.blank), std::tie(j.cls, j.numeric, j.blank)) << '"' << text.toStdString() << '"';
            ASSERT_EQ(std::memcmp(&b.num, &j.num, sizeof j.num), 0) << '"' << text.toStdString() << '"';
        }
    }
}

TEST_F(ValueRules, ReplaceAllRestartsFromTheStart)
{
    EXPECT_EQ(ReplaceAll("xCOCOx", "CO", "PF"), "xPFPFx");
    // A replacement that forms the old text again is found again from the start.
    EXPECT_EQ(ReplaceAll("CCOO", "CO", "C"), "CC");
    EXPECT_EQ(ReplaceAll("1.2.3", ".", ","), "1,2,3");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    // A new text that holds the old one must not loop forever.
    EXPECT_EQ(ReplaceAll("a.b", ".", ".."), "a..b");
}

// The result of searching again from the start after every replacement, done the slow way.
QString replaceFromTheStart(QString s, const QString &oldText, const QString &newText)
{
    for (qsizetype p = s.indexOf(oldText); p >= 0; p = s.indexOf(oldText))
        s.replace(p, oldText.size(), newText);
    return s;
}

TEST_F(ValueRules, ReplaceAllInOnePassGivesWhatRestartingGives)
{
    // Every text of up to eight characters over C, O and x, with new texts that shrink, keep or
    // grow the text and that form the old text again with their neighbours.
    const std::pair<QString, QString> rules[] = {
        {"CO", "PF"}, {"CO", "C"}, {"CO", ""}, {"CO", "OC"}, {"CO", "OOC"}, {"COC", "O"}, {"x", "CO"},
    };
    const QString alphabet = "COx";
    for (const auto &[oldText, newText] : rules) {
        for (int length = 0; length <= 8; ++length) {
            int count = 1;
            for (int i = 0; i < length; ++i)
                count *= 3;
            for (int n = 0; n < count; ++n) {
                QString s;
                for (int i = 0, k = n; i < length; ++i, k /= 3)
                    s += alphabet[k % 3];
                ASSERT_EQ(ReplaceAll(s, oldText, newText), replaceFromTheStart(s, oldText, newText))
                    << qPrintable(s) << " " << qPrintable(oldText) << " -> " << qPrintable(newText);
            }
        }
    }
}

// A meter or cable that sends megabytes of "CO" or of points must not stall the window: the work
// grows with the text, not with its square (searching from the start took minutes here).
TEST_F(ValueRules, ReplaceAllOfLongTextsEnds)
{
    const qsizetype n = 1 << 20;
    QString co;
    for (qsizetype i = 0; i < n; ++i)
        co += QStringLiteral("CO");
    const QString pf = ReplaceAll(co, "CO", "PF");
    EXPECT_EQ(pf.size(), 2 * n);
    EXPECT_EQ(pf.count(QStringLiteral("PF")), n);
    const QString commas = ReplaceAll(QString(2 * n, '.'), ".", ",");
    EXPECT_EQ(commas, QString(2 * n, ','));
    // A rule that feeds itself without end still ends.
    // ("aab" gives abbaa, bbaabaa, bbabbaaaa, ... without end).
    const QString fed = ReplaceAll("aab", "ab", "bbaa");
    EXPECT_TRUE(fed.startsWith("bb")) << qPrintable(fed.left(40));
}

TEST_F(ValueRules, ReadingLineFieldsByPosition)
{
    const QString line = "DC  1.234 mV \r";
    EXPECT_EQ(LineFunction(line), "DC");
    EXPECT_EQ(LineValue(line), "1.234");
    EXPECT_EQ(LineUnit(line), "mV");
    const QString power = "$  0.1234kWh";
    EXPECT_EQ(LineFunction(power), "$");
    EXPECT_EQ(LineValue(power), "0.1234");
    EXPECT_EQ(LineUnit(power), "kWh");
    EXPECT_EQ(LineValue("AC"), "");
    EXPECT_EQ(LineUnit("DC  1.234"), "");
}

} // namespace
