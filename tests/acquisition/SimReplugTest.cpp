// dmm-sim pulled and put back: whoever holds its terminal sees a hang-up with the link already
// gone, then a new terminal answers behind the same link, and the event log tells it in order.
#include "SimMeter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kResponseSize = 4 * 14; // four lines of 13 characters, each ended by CR

// The far end of the link, as the program opens it: raw, 8 bits.
struct Port
{
    int fd = -1;
    explicit Port(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (fd >= 0 && ::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    ~Port()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Port(const Port &) = delete;
    Port &operator=(const Port &) = delete;
};

enum class Outcome { Answered, HungUp, Nothing };

// Sends one poll and waits for its whole answer or the hang-up.
Outcome Ask(int fd, QByteArray *answer = nullptr)
{
    if (::write(fd, "D", 1) != 1)
        return errno == EIO ? Outcome::HungUp : Outcome::Nothing;
    QByteArray got;
    while (got.size() < kResponseSize) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return Outcome::Nothing;
        if (p.revents & (POLLHUP | POLLERR))
            return Outcome::HungUp;
        char buf[128];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0)
            got.append(buf, n);
    }
    if (answer)
        *answer = got;
    return got.size() == kResponseSize ? Outcome::Answered : Outcome::Nothing;
}

struct Event
{
    qint64 ms = 0;
    QString what;
};

QList<Event> ReadLog(const QString &path)
{
    QList<Event> events;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return events;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype space = line.indexOf(' ');
        events.append({line.left(space).toLongLong(), QString::fromLatin1(line.mid(space + 1))});
    }
    return events;
}

QStringList Names(const QList<Event> &events)
{
    QStringList names;
    for (const Event &e : events)
        names << e.what.section(' ', 0, 0);
    return names;
}

struct Replug : ::testing::Test
{
    QTemporaryDir dir;
    SimMeter sim;
    QString link = dir.path() + "/meter";
    QString log = dir.path() + "/events.log";

    ~Replug() override
    {
        sim.process.terminate();
        sim.process.waitForFinished(3000);
    }
};

TEST_F(Replug, HangsUpRemovesTheLinkAndComesBackAsANewTerminal)
{
    ASSERT_NO_FATAL_FAILURE(sim.Start(link, {"--replug-after", "2", "--away", "300", "--log", log}));
    const QString firstTerminal = QFileInfo(link).symLinkTarget();
    {
        Port port(link);
        ASSERT_GE(port.fd, 0);
        QByteArray answer;
        ASSERT_EQ(Ask(port.fd, &answer), Outcome::Answered);
        EXPECT_TRUE(answer.startsWith("DC")) << answer.constData();
        ASSERT_EQ(Ask(port.fd), Outcome::Answered);
        // The third poll finds the device pulled: the port hangs up, reads see the end and writes
        // fail, and the link is gone by then.
        ASSERT_EQ(Ask(port.fd), Outcome::HungUp);
        EXPECT_FALSE(QFileInfo(link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(link));
        char c;
        const ssize_t n = ::read(port.fd, &c, 1);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
        EXPECT_EQ(::write(port.fd, "D", 1), -1);
        EXPECT_EQ(errno, EIO);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 5000));
    Port again(link);
    ASSERT_GE(again.fd, 0);
    ASSERT_EQ(Ask(again.fd), Outcome::Answered);
    ASSERT_EQ(Ask(again.fd), Outcome::Answered);

    const QList<Event> events = ReadLog(log);
    EXPECT_EQ(Names(events), QStringList({"up", "poll", "poll", "gone", "back", "poll", "poll"}));
    ASSERT_EQ(events.size(), 7);
    EXPECT_EQ(events[0].what, "up " + firstTerminal);
    // The polls go on counting across the replug, so that a scenario goes on where it was.
    EXPECT_EQ(events[5].what, "poll 2");
    for (qsizetype i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].ms, events[i].ms) << i;
    EXPECT_GE(events[4].ms - events[3].ms, 300);
    // Stopped by its signal, it removes the link and says so last.
    sim.process.terminate();
    ASSERT_TRUE(sim.process.waitForFinished(3000));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Names(ReadLog(log)).last(), "exit");
}

// Polls in a row, each answered (A) or met by a hang-up (H) after which the port is opened again
// once the link is back: how often and when the device goes away.
TEST_F(Replug, GoesAwayAsOftenAsToldAndThenStays)
{
    struct Case
    {
        QStringList args;
        int polls;
        QString expected;
    };
    const Case cases[] = {
        {{}, 6, "AAAAAA"},
        {{"--replug-after", "2", "--away", "50"}, 7, "AAHAAAA"},
        {{"--replug-after", "1", "--replugs", "2", "--away", "50"}, 7, "AHAHAAA"},
        {{"--replug-after", "0", "--away", "50"}, 3, "HAA"},
        {{"--replug-after", "1", "--replugs", "0"}, 4, "AAAA"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QTemporaryDir here;
        const QString link = here.path() + "/meter", log = here.path() + "/events.log";
        SimMeter meter;
        ASSERT_NO_FATAL_FAILURE(meter.Start(link, c.args + QStringList({"--log", log})));
        QString seen;
        auto port = std::make_unique<Port>(link);
        for (int i = 0; i < c.polls; ++i) {
            const Outcome o = Ask(port->fd);
            ASSERT_NE(o, Outcome::Nothing) << "poll " << i;
            seen += o == Outcome::Answered ? 'A' : 'H';
            if (o == Outcome::HungUp) {
                port.reset();
                ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(link); }, 5000));
                port = std::make_unique<Port>(link);
            }
        }
        EXPECT_EQ(seen, c.expected);
        const QStringList names = Names(ReadLog(log));
        EXPECT_EQ(names.count("gone"), c.expected.count('H'));
        EXPECT_EQ(names.count("back"), c.expected.count('H'));
        EXPECT_EQ(names.count("poll"), c.expected.count('A'));
        meter.process.terminate();
        meter.process.waitForFinished(3000);
    }
}

TEST(ReplugOptions, MisusedAreRefusedBeforeAnyLink)
{
    const QStringList cases[] = {{"--away", "100"}, {"--replugs", "2"}, {"--replug-after", "x"}, {"--replug-after"}};
    for (const QStringList &args : cases) {
        QTemporaryDir here;
        QProcess p;
        p.start(qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/dmm-sim",
                QStringList({"--link", here.path() + "/meter"}) + args);
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_FALSE(QFileInfo(here.path() + "/meter").isSymLink()) << args.join(' ').toStdString();
    }
}

} // namespace
