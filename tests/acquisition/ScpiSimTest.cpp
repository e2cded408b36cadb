// dmm-sim as a SCPI meter, talked to over loopback TCP and a pseudo-terminal and read with the
// program's own SCPI line reader and answer parser.
#include "ReplugLog.h"
#include "ScpiSim.h"
#include "acquisition/ScpiAnswer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using namespace Zentrix;

namespace {

// One end of a connection to the meter, its answers cut by the program's line reader.
struct Client
{
    int fd = -1;
    bool socket = true; // else a terminal
    bool ended = false;
    TScpiLineReader reader;

    Client() = default;
    explicit Client(int port) { Connect(port); }
    ~Client() { Close(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    bool Connect(int port)
    {
        // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // False when socket() failed or the loopback connect was refused; in the latter case fd
        // stays open until Close or the destructor.
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        // Resetting to -1 lets the destructor run after an explicit Close without closing the
        // number twice.
        fd = -1;
    }
    bool Send(const QByteArray &line)
    {
        const QByteArray bytes = line + '\n';
        const auto size = static_cast<size_t>(bytes.size());
        // MSG_NOSIGNAL turns a send to a hung-up peer into an error instead of SIGPIPE; write on a
        // terminal has no such flag.
        const ssize_t n =
            socket ? ::send(fd, bytes.constData(), size, MSG_NOSIGNAL) : ::write(fd, bytes.constData(), size);
        // A failed send marks the connection ended, so a following Answer returns at once without
        // polling.
        ended = ended || n < 0;
        // A short write also counts as failure: "*IDN?" must go out as all 6 bytes with its
        // newline.
        return n == bytes.size();
    }
    // The next answer line; nothing when none came within timeoutMs or the meter ended the
    // connection (then ended is set).
    std::optional<QByteArray> Answer(int timeoutMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (true) {
            // Buffered lines are handed out before any new read, so two answers arriving in one
            // read both reach their callers; a line the reader does not mark Ok yields nothing.
            if (auto line = reader.Next())
                return line->Ok() ? std::optional<QByteArray>(line->Text) : std::nullopt;
            // The budget is shared by all partial reads: with 3000 ms and 1200 ms already spent,
            // poll waits at most 1800 ms.
            const int left = timeoutMs - static_cast<int>(t.elapsed());
            pollfd p{fd, POLLIN, 0};
            // A poll timeout gives nothing but leaves ended unset, so a later Answer on the same
            // connection can still succeed, as with the third client below.
            if (ended || left <= 0 || ::poll(&p, 1, left) <= 0)
                return std::nullopt;
            char buf[4096];
            // The terminal is opened non-blocking, so read may fail with EAGAIN even after poll;
            // EINTR and EAGAIN just loop.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                reader.Feed(QByteArrayView(buf, n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ended = true;
                // End lets the reader settle a trailing partial line; the loop then tries Next
                // once more before giving up.
                reader.End();
            }
        }
    }
    std::optional<QByteArray> Ask(const QByteArray &query, int timeoutMs = 3000)
    {
        if (!Send(query))
            return std::nullopt;
        return Answer(timeoutMs);
    }
};

// What SYST:ERR? gives now.
TScpiError NextError(Client &c)
{
    // Each SYST:ERR? takes one entry off the meter's queue, so successive calls walk it in order.
    const auto answer = c.Ask("SYST:ERR?");
    const auto e = answer ? ParseScpiError(*answer) : std::nullopt;
    // 999 stands for a missing or unparsable answer and matches no code these tests expect.
    return e.value_or(TScpiError{999, "no error answer"});
}

QStringList EventNames(const QString &log)
{
    QStringList names;
    // Log lines read "<time> <event> ...", so "1234 answer 1" gives "answer".
    for (const QString &line : ReplugLog::Lines(log))
        names << line.section(' ', 1, 1);
    return names;
}

TEST(ScpiSim, IdentifiesItselfAndReadsAWanderingVoltage)
{
    ScpiSim sim;
    // Stops the test when Start itself failed an assertion, since port would then be useless.
    ASSERT_NO_FATAL_FAILURE(sim.Start({}));
    Client c(sim.port);
    EXPECT_EQ(c.Ask("*IDN?"), QByteArray("Zentrix,DMM-SIM-SCPI,0001,1.0"));
    EXPECT_EQ(c.Ask("FUNC?"), QByteArray("\"VOLT\""));
    // The default configuration: 10 V range at 1 µV resolution.
    EXPECT_EQ(c.Ask("CONF?"), QByteArray("\"VOLT +1.000000E+01,+1.000000E-06\""));
    QList<double> values;
    for (int i = 0; i < 5; ++i) {
        const auto answer = c.Ask("READ?");
        ASSERT_TRUE(answer);
        // 6½ digits: the mantissa's eight decimals, the value itself on the micro-volt resolution.
        EXPECT_TRUE(QRegularExpression("^[+-]\\d\\.\\d{8}E[+-]\\d\\d$")
                        .match(QString::fromLatin1(*answer))
                        .hasMatch())
            << answer->constData();
        const TScpiReading r = ParseScpiReading(*answer);
        ASSERT_TRUE(r.Ok()) << r.Error.toStdString();
        ASSERT_EQ(r.Values.size(), 1u);
        EXPECT_EQ(r.Values[0].Digits, 8);
        EXPECT_NEAR(r.Values[0].Value, 1.2345, 0.03);
        // The value must lie on a 1 µV grid: 1.234567 times 1e6 is within 0.001 of 1234567.
        EXPECT_NEAR(r.Values[0].Value * 1e6, std::round(r.Values[0].Value * 1e6), 1e-3);
        values << r.Values[0].Value;
    }
    // At least two of the five readings must differ, else the voltage stands still.
    EXPECT_GT(*std::max_element(values.begin(), values.end()),
              *std::min_element(values.begin(), values.end()));
}

// Each function as FUNC?, CONF? and the parser name it, set any way a program may set it.
TEST(ScpiSim, FunctionsSetInShortAndLongFormsReadBack)
{
    struct Case
    {
        const char *set;
        const char *func;
        Quantity mq;
        std::uint32_t flags;
        Unit unit;
        double low, high; // where its readings lie
    };
    // The commands mix case, short and long mnemonics, a leading ':' root, CONF, FUNC and
    // SENS:FUNC with single or double quotes; a DC function answers FUNC? without a suffix.
    const Case cases[] = {
        {"CONF:VOLT:AC", "\"VOLT:AC\"", Quantity::Voltage, MqFlag::AC, Unit::Volt, 0.6, 0.8},
        {"configure:current:dc", "\"CURR\"", Quantity::Current, MqFlag::DC, Unit::Ampere, 0.012, 0.013},
        {"CONFigure:CURRent:AC", "\"CURR:AC\"", Quantity::Current, MqFlag::AC, Unit::Ampere, 0.012, 0.013},
        {":CONF:RES", "\"RES\"", Quantity::Resistance, 0, Unit::Ohm, 4600, 4800},
        {"FUNC \"FREQ\"", "\"FREQ\"", Quantity::Frequency, 0, Unit::Hertz, 49, 51},
        {":SENS:FUNC:ON 'FRES'", "\"FRES\"", Quantity::Resistance, 0, Unit::Ohm, 4600, 4800},
        {"SENSe:FUNCtion \"VOLTage:DC\"", "\"VOLT\"", Quantity::Voltage, MqFlag::DC, Unit::Volt, 1.2, 1.27},
        {"CONF:DIOD", "\"DIOD\"", Quantity::Voltage, MqFlag::DC | MqFlag::Diode, Unit::Volt, 0.5, 0.52},
    };
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({}));
    Client c(sim.port);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.set);
        // Setting a function has no answer, so only Send; the next Ask reads FUNC?'s line.
        ASSERT_TRUE(c.Send(k.set));
        const auto func = c.Ask("FUNC?");
        ASSERT_TRUE(func);
        EXPECT_EQ(*func, k.func);
        const auto conf = c.Ask("CONF?");
        ASSERT_TRUE(conf);
        // Both answers, with and without range and resolution, must parse to the same quantity,
        // flags and unit.
        for (const QByteArray &answer : {*func, *conf}) {
            const auto f = ParseScpiFunction(answer);
            ASSERT_TRUE(f) << answer.constData();
            EXPECT_EQ(f->Mq, k.mq);
            EXPECT_EQ(f->Flags, k.flags);
            EXPECT_EQ(f->U, k.unit);
        }
        // value_or("none") turns a missing answer into text the parser rejects, so the assertion
        // fails instead of an empty optional being dereferenced.
        const auto value = ParseScpiFirstValue(c.Ask("READ?").value_or("none"));
        ASSERT_TRUE(value);
        EXPECT_GE(value->Value, k.low);
        EXPECT_LE(value->Value, k.high);
    }
    EXPECT_EQ(NextError(c).Code, 0);
}

// Range and resolution as CONF and MEAS take them: a reading beyond the range is the overload,
// and a refused parameter leaves the configuration as it was.
TEST(ScpiSim, RangesResolutionsAndTheOverload)
{
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({}));
    Client c(sim.port);
    // 0.5 V is taken up to the 1 V range, as CONF? shows.
    ASSERT_TRUE(c.Send("CONF:VOLT:DC 0.5,0.001"));
    EXPECT_EQ(c.Ask("CONF?"), QByteArray("\"VOLT +1.000000E+00,+1.000000E-03\""));
    // 1.23 V is past the 1 V range's 120 %.
    const auto over = ParseScpiFirstValue(c.Ask("READ?").value_or("none"));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->Value, std::numeric_limits<double>::infinity());
    // MEAS? leaves its own range and resolution in place, which the next CONF? reads back as 100 V
    // and 0.01.
    const auto measured = ParseScpiFirstValue(c.Ask("MEAS:VOLT:DC? 100,0.01").value_or("none"));
    ASSERT_TRUE(measured);
    EXPECT_NEAR(measured->Value, 1.23, 0.03);
    // On the 0.01 V resolution the value times 100 must be whole: 1.23 gives 123.
    EXPECT_NEAR(measured->Value * 100, std::round(measured->Value * 100), 1e-6);
    EXPECT_EQ(c.Ask("CONF?"), QByteArray("\"VOLT +1.000000E+02,+1.000000E-02\""));
    EXPECT_EQ(NextError(c).Code, 0);

    // 5000 V exceeds every range and a resolution of 20 is coarser than the 10 V range, both -222
    // "data out of range"; "ten" is not a number, -104 "data type error".
    ASSERT_TRUE(c.Send("CONF:VOLT:DC 5000"));
    ASSERT_TRUE(c.Send("CONF:VOLT:DC 10,20"));
    ASSERT_TRUE(c.Send("CONF:VOLT:AC ten"));
    // The refused CONF:VOLT:AC did not even switch the function: CONF? still reports DC volts at
    // 100 V.
    EXPECT_EQ(c.Ask("CONF?"), QByteArray("\"VOLT +1.000000E+02,+1.000000E-02\""));
    EXPECT_EQ(NextError(c).Code, -222);
    EXPECT_EQ(NextError(c).Code, -222);
    EXPECT_EQ(NextError(c).Code, -104);
    ASSERT_TRUE(c.Send("*RST"));
    EXPECT_EQ(c.Ask("CONF?"), QByteArray("\"VOLT +1.000000E+01,+1.000000E-06\""));
}

TEST(ScpiSim, ErrorQueueTellsEachFaultInOrderThenNoError)
{
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({}));
    Client c(sim.port);
    ASSERT_TRUE(c.Send("FOO:BAR"));
    ASSERT_TRUE(c.Send("CONF:VOLT:DC 5000"));
    ASSERT_TRUE(c.Send("FUNC \"XYZ\""));
    ASSERT_TRUE(c.Send("FUNC"));
    ASSERT_TRUE(c.Send("TRIG:SOUR IMM,BUS"));
    ASSERT_TRUE(c.Send("READ")); // a query without its '?'
    ASSERT_TRUE(c.Send("*IDN"));
    // In order: undefined header, data out of range, illegal parameter value, missing parameter,
    // parameter not allowed; READ and *IDN without '?' are undefined headers too.
    const int codes[] = {-113, -222, -224, -109, -108, -113, -113};
    for (int code : codes) {
        const TScpiError e = NextError(c);
        EXPECT_EQ(e.Code, code) << e.Text.toStdString();
    }
    ASSERT_TRUE(c.Send("NOPE"));
    const TScpiError first = NextError(c);
    EXPECT_EQ(first.Code, -113);
    EXPECT_EQ(first.Text, "Undefined header");
    const TScpiError none = NextError(c);
    EXPECT_EQ(none.Code, 0);
    EXPECT_EQ(none.Text, "No error");
    // The raw answer of the empty queue, before parsing.
    EXPECT_EQ(c.Ask("SYST:ERR?"), QByteArray("+0,\"No error\""));

    // A full queue keeps its first entries and ends in "Queue overflow"; *CLS empties it.
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(c.Send("NOPE"));
    // Of 25 faults, 19 are kept and then -350, so the queue holds 20 entries with its last slot
    // given to the overflow.
    for (int i = 0; i < 19; ++i)
        ASSERT_EQ(NextError(c).Code, -113) << i;
    EXPECT_EQ(NextError(c).Code, -350);
    EXPECT_EQ(NextError(c).Code, 0);
    // Both commands of the line queue a fault; *CLS removes them.
    ASSERT_TRUE(c.Send("NOPE;NOPE"));
    ASSERT_TRUE(c.Send("*CLS"));
    EXPECT_EQ(NextError(c).Code, 0);
}

// Several commands on a line, as SCPI joins them: ';' between, each answer in the one answer line,
// and a header without ':' going on from the one before it.
TEST(ScpiSim, CommandsOfOneLine)
{
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({}));
    Client c(sim.port);
    const auto both = c.Ask("*IDN?;READ?");
    ASSERT_TRUE(both);
    // Neither the identity nor a reading contains ';', so splitting gives exactly the two answers.
    const QList<QByteArray> parts = both->split(';');
    ASSERT_EQ(parts.size(), 2) << both->constData();
    EXPECT_EQ(parts[0], "Zentrix,DMM-SIM-SCPI,0001,1.0");
    EXPECT_TRUE(ParseScpiReading(parts[1]).Ok()) << parts[1].constData();

    // "ac" continues from conf:volt: and becomes conf:volt:ac; ":func?" starts again at the root.
    EXPECT_EQ(c.Ask("conf:volt:dc;ac;:func?"), QByteArray("\"VOLT:AC\""));
    // The '\r' plus Send's newline makes a CRLF ending, which the meter accepts; the 1 A range
    // gets 1e-7 resolution.
    EXPECT_EQ(c.Ask(":CONF:CURR:DC 1;:CONF?\r"), QByteArray("\"CURR +1.000000E+00,+1.000000E-07\""));
    // Without the root, READ? after CONF:VOLT:DC is CONF:VOLT:READ?, which no meter knows.
    ASSERT_TRUE(c.Send("CONF:VOLT:DC;READ?"));
    // Only the unknown READ? fails; CONF:VOLT:DC before it took effect, so FUNC? answers "VOLT".
    EXPECT_EQ(NextError(c).Code, -113);
    EXPECT_EQ(c.Ask("FUNC?"), QByteArray("\"VOLT\""));
}

TEST(ScpiSim, EveryNthReadingIsTheOverload)
{
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({"--overload-every", "3"}));
    Client c(sim.port);
    const char *queries[] = {"READ?", "READ?", "READ?", "MEAS:VOLT:DC?", "READ?", "READ?", "*IDN?", "READ?"};
    // With every third reading overloaded, MEAS:VOLT:DC? counts as the 4th reading, *IDN? counts
    // not at all, and the last READ? is the 7th: overloads fall on the 3rd and 6th queries.
    const bool overload[] = {false, false, true, false, false, true, false, false};
    for (size_t i = 0; i < std::size(queries); ++i) {
        const auto answer = c.Ask(queries[i]);
        ASSERT_TRUE(answer) << i;
        if (i == 6)
            continue; // *IDN? reads nothing
        if (overload[i]) {
            // The overload is sent as 9.9E37 in the meter's usual eight-decimal form, and the
            // parser must turn it into infinity.
            EXPECT_EQ(*answer, "+9.90000000E+37") << i;
        }
        const auto v = ParseScpiFirstValue(*answer);
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(std::isinf(v->Value), overload[i]) << i << ": " << answer->constData();
    }
}

TEST(ScpiSim, EachAnswerWaitsTheLatency)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("events.log");
    ScpiSim sim;
    // Each answer is held back 300 ms; events go to a log in the temporary directory.
    ASSERT_NO_FATAL_FAILURE(sim.Start({"--latency", "300", "--log", log}));
    Client c(sim.port);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(c.Ask("*IDN?"));
    EXPECT_GE(t.elapsed(), 300);
    // The meter's own clock says the same: from the query to its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return EventNames(log).contains("answer"); }, 3000));
    const QStringList lines = ReplugLog::Lines(log);
    const qsizetype query = lines.indexOf(QRegularExpression("^\\d+ query \\*IDN\\?$"));
    const qsizetype answer = lines.indexOf(QRegularExpression("^\\d+ answer 1$"));
    ASSERT_GE(query, 0);
    ASSERT_GT(answer, query);
    // The first field of each line is the meter's time; query and answer must lie at least 300
    // apart.
    EXPECT_GE(lines[answer].section(' ', 0, 0).toLongLong() - lines[query].section(' ', 0, 0).toLongLong(),
              300);
}

// After N answers the connection ends; the meter then takes the next client, one at a time.
TEST(ScpiSim, DropsAfterNAnswersAndTakesTheNextClient)
{
    QTemporaryDir dir;
    const QString log = dir.filePath("events.log");
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({"--drop-after", "2", "--log", log}));
    Client first(sim.port);
    ASSERT_TRUE(first.Ask("*IDN?"));
    ASSERT_TRUE(first.Ask("READ?"));
    // The meter closes after the second answer; the read then returns 0 and sets ended.
    EXPECT_FALSE(first.Ask("READ?"));
    EXPECT_TRUE(first.ended);

    Client second(sim.port);
    ASSERT_TRUE(second.Ask("READ?"));
    // A third client waits while the second is served.
    Client third(sim.port);
    // The connect succeeds before the meter accepts it, and the query waits unread.
    ASSERT_GE(third.fd, 0);
    ASSERT_TRUE(third.Send("*IDN?"));
    EXPECT_FALSE(third.Answer(300));
    // No answer yet, but the connection is still alive, merely unserved.
    EXPECT_FALSE(third.ended);
    // Freeing the meter lets it accept the third client and answer the *IDN? already sent.
    second.Close();
    EXPECT_EQ(third.Answer(), QByteArray("Zentrix,DMM-SIM-SCPI,0001,1.0"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return EventNames(log).count("answer") >= 4; }, 3000));
    const QStringList names = EventNames(log);
    EXPECT_EQ(names.mid(0, 10), QStringList({"listen", "connect", "query", "answer", "query", "answer",
                                             "drop", "connect", "query", "answer"}))
        << names.join(' ').toStdString();
    // The second client's own close is logged as disconnect, apart from the meter's drop.
    EXPECT_EQ(names.value(10), "disconnect");
    EXPECT_EQ(ReplugLog::Lines(log).value(0).section(' ', 1), "listen " + QString::number(sim.port));
}

// The far end of the link as a program opens it: raw, no echo.
int OpenRaw(const QString &path)
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    // Raw mode turns off echo and line editing, so a query is not read back as an answer and bytes
    // pass unchanged; if tcgetattr fails the terminal stays as opened.
    if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

TEST(ScpiSim, AnswersOnAPseudoTerminalAndHangsUpAfterNAnswers)
{
    QTemporaryDir dir;
    const QString link = dir.filePath("meter");
    const QString log = dir.filePath("events.log");
    ScpiSim sim;
    // The meter serves on a pseudo-terminal reached through a symbolic link at link.
    ASSERT_NO_FATAL_FAILURE(sim.Start({"--drop-after", "2", "--log", log}, "pty:" + link));
    ASSERT_TRUE(QFile::exists(link));
    // The target is taken now, because the link is removed and made anew after the hang-up.
    const QString terminal = QFile::symLinkTarget(link);

    Client c;
    // A terminal takes write instead of send, and fd is set by hand instead of Connect.
    c.socket = false;
    c.fd = OpenRaw(link);
    ASSERT_GE(c.fd, 0);
    EXPECT_EQ(c.Ask("*idn?"), QByteArray("Zentrix,DMM-SIM-SCPI,0001,1.0"));
    const QByteArray read = c.Ask("READ?").value_or("none");
    const auto value = ParseScpiFirstValue(read);
    ASSERT_TRUE(value) << read.constData() << (c.ended ? " (ended)" : "");
    EXPECT_NEAR(value->Value, 1.2345, 0.03);
    // The second answer was the last: the terminal hangs up, its link already gone, and a new
    // terminal answers behind the link.
    EXPECT_FALSE(c.Ask("READ?", 2000));
    EXPECT_TRUE(c.ended);
    // The old terminal is released before waiting for the new link.
    c.Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(link); }, 5000));
    // Clearing ended and the reader's leftovers makes the reused Client start like a new one.
    c.ended = false;
    c.reader.Clear();
    c.fd = OpenRaw(link);
    ASSERT_GE(c.fd, 0);
    EXPECT_EQ(c.Ask("*IDN?"), QByteArray("Zentrix,DMM-SIM-SCPI,0001,1.0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return EventNames(log).count("answer") >= 3; }, 3000));
    // A terminal logs no connect or disconnect; after the drop the meter listens again.
    EXPECT_EQ(EventNames(log), QStringList({"listen", "query", "answer", "query", "answer", "drop", "listen",
                                            "query", "answer"}));
    EXPECT_EQ(ReplugLog::Lines(log).value(0).section(' ', 1), "listen " + terminal);
}

} // namespace
