/*
 * Turns a connection text into a typed SCPI connection and a serial frame, and builds the channel
 * that carries commands and answer lines to the meter. A socket or serial line is driven by Qt's
 * events on the calling thread: its bytes go through a line reader, and LineReady is emitted once
 * a whole line or refusal waits. A usbtmc device is written and read by a worker thread that hands
 * lines back under a mutex, with LineReady and Lost sent back through queued calls. Each channel
 * closes itself before it emits Lost, and Send does nothing until Open has succeeded.
 */
#include "acquisition/ScpiLink.h"

#include "acquisition/PortProbe.h"
#include "base/AppError.h"
#include "settings/Global.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTcpSocket>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/usb/tmc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace Zentrix {

// The forms are tried in order: tcp/HOST[/PORT], usbtmc/ followed by an absolute path, COMn, then
// any absolute path; anything else throws. For example, "tcp/[fe80::1]/5025" gives host "fe80::1"
// and port 5025, while "tcp/meter" leaves Port as TScpiConn holds it.
TScpiConn ParseScpiConn(const QString &conn)
{
    TScpiConn c;
    c.Text = conn.trimmed();
    static const QRegularExpression tcp(
        QStringLiteral(R"(^tcp/(\[[0-9A-Fa-f:.]+\]|[^/\s]+)(?:/(\d{1,5}))?$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = tcp.match(c.Text); m.hasMatch()) {
        c.Type = TScpiConn::Kind::Tcp;
        c.Host = m.captured(1);
        // The brackets are stripped so that connectToHost gets a bare IPv6 literal.
        if (c.Host.startsWith('['))
            c.Host = c.Host.mid(1, c.Host.size() - 2);
        if (m.hasCaptured(2)) {
            // Five digits can still be 0 or greater than 65535 (for example "99999"), so the range
            // is checked here.
            const int port = m.captured(2).toInt();
            if (port < 1 || port > 65535)
                throw AppError(QStringLiteral("SCPI connection \"%1\": port %2 is not between 1 and 65535")
                                   .arg(c.Text)
                                   .arg(port));
            c.Port = static_cast<quint16>(port);
        }
        return c;
    }
    // "usbtmc//dev/usbtmc0" gives the path "/dev/usbtmc0": mid(7) skips "usbtmc/", and what is
    // left must start with '/'.
    if (c.Text.startsWith(QLatin1String("usbtmc/"), Qt::CaseInsensitive) && c.Text.mid(7).startsWith('/')) {
        c.Type = TScpiConn::Kind::Usbtmc;
        c.Path = c.Text.mid(7);
        return c;
    }
    if (const auto m = com.match(c.Text); m.hasMatch()) {
        c.Type = TScpiConn::Kind::Serial;
        c.Path = PortDevice(m.captured(1).toInt());
        return c;
    }
    // Any other absolute path is taken as a serial device.
    if (c.Text.startsWith('/')) {
        c.Type = TScpiConn::Kind::Serial;
        c.Path = c.Text;
        return c;
    }
    throw AppError(
        QStringLiteral("Unknown SCPI connection \"%1\": give tcp/HOST/PORT (a meter on the network), "
                       "usbtmc//dev/usbtmcN (a USB meter) or a serial device such as /dev/ttyUSB0 or COM1")
            .arg(c.Text));
}

// Empty text keeps TSerialFrame's defaults, and "9600" sets only the baud rate. "19200/7E2" is
// lowercased and gives 19200 baud, 7 data bits, parity 'e' and 2 stop bits.
TSerialFrame ParseSerialFrame(const QString &text)
{
    TSerialFrame f;
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return f;
    // The baud rate has 2 to 7 digits, the data bits are 5 to 8, the parity is n, e or o, and the
    // stop bits are 1 or 2.
    static const QRegularExpression re(QStringLiteral(R"(^(\d{2,7})(?:/([5-8])([neo])([12]))?$)"));
    const auto m = re.match(t);
    if (!m.hasMatch())
        throw AppError(
            QStringLiteral("Serial line settings \"%1\" are not of the form 9600/8n1").arg(text.trimmed()));
    f.Baud = m.captured(1).toInt();
    if (m.hasCaptured(2)) {
        f.DataBits = m.captured(2).toInt();
        f.Parity = m.captured(3).at(0).toLatin1();
        f.StopBits = m.captured(4).toInt();
    }
    return f;
}

namespace {

// A socket or a serial line, driven by Qt's events on the run's thread.
class TIoChannel : public TScpiChannel
{
public:
    // A serial frame that does not parse throws here, before any device is made. The socket or
    // port is a child of the channel, so it is destroyed with it.
    TIoChannel(TScpiConn conn, const QString &serialComm) : m_conn(std::move(conn))
    {
        if (m_conn.Type == TScpiConn::Kind::Tcp) {
            auto *s = new QTcpSocket(this);
            connect(s, &QTcpSocket::disconnected, this,
                    [this] { lose(QStringLiteral("the meter closed the connection")); });
            // A timeout only means an answer was late, so it is not treated as a lost link.
            connect(s, &QTcpSocket::errorOccurred, this, [this, s] {
                if (s->error() != QAbstractSocket::SocketTimeoutError)
                    lose(s->errorString());
            });
            m_dev = s;
        } else {
            const TSerialFrame f = ParseSerialFrame(serialComm);
            auto *p = new QSerialPort(this);
            p->setPortName(m_conn.Path);
            p->setBaudRate(f.Baud);
            p->setDataBits(static_cast<QSerialPort::DataBits>(f.DataBits));
            p->setParity(f.Parity == 'e'   ? QSerialPort::EvenParity
                         : f.Parity == 'o' ? QSerialPort::OddParity
                                           : QSerialPort::NoParity);
            p->setStopBits(f.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
            p->setFlowControl(QSerialPort::NoFlowControl);
            connect(p, &QSerialPort::errorOccurred, this, [this, p](QSerialPort::SerialPortError e) {
                // Only ResourceError counts as the device going away; other port errors leave the
                // channel open.
                if (e == QSerialPort::ResourceError)
                    lose(p->errorString());
            });
            m_dev = p;
        }
        // Ready pulls the next line into the look-ahead, so LineReady is emitted for a whole line
        // or refusal, not for every chunk of bytes.
        connect(m_dev, &QIODevice::readyRead, this, [this] {
            m_reader.Feed(m_dev->readAll());
            if (m_reader.Ready())
                emit LineReady();
        });
    }

    // The reader is cleared so that no bytes of an earlier connection count. m_open is set only
    // after success, so a throw leaves the channel closed. Only the TCP connect uses timeoutMs.
    void Open(int timeoutMs) override
    {
        m_reader.Clear();
        m_open = false;
        if (auto *s = qobject_cast<QTcpSocket *>(m_dev)) {
            s->abort();
            s->connectToHost(m_conn.Host, m_conn.Port);
            if (!s->waitForConnected(timeoutMs)) {
                // With timeoutMs of 3000 the text reads "no answer within 3 s".
                const QString why = s->error() == QAbstractSocket::SocketTimeoutError
                                        ? QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000.0)
                                        : s->errorString();
                s->abort();
                throw AppError(QStringLiteral("Cannot connect to the meter at %1 (%2, port %3): %4")
                                   .arg(m_conn.Text, m_conn.Host)
                                   .arg(m_conn.Port)
                                   .arg(why));
            }
        } else {
            auto *p = static_cast<QSerialPort *>(m_dev);
            if (!p->open(QIODevice::ReadWrite)) {
                const PortDiagnosis d = DiagnoseOpenFailure(m_conn.Path, p->error(), p->errorString());
                // The error is cleared so that a later open attempt does not start with the old
                // error.
                p->clearError();
                throw AppError(
                    QStringLiteral("Cannot open %1: %2.\n%3").arg(m_conn.Path, d.headline, d.details));
            }
        }
        m_open = true;
    }

    // m_open is cleared first, so a disconnected signal that abort may raise finds lose returning
    // at once.
    void Close() override
    {
        m_open = false;
        if (auto *s = qobject_cast<QTcpSocket *>(m_dev))
            s->abort();
        else
            m_dev->close();
        m_reader.Clear();
    }

    bool IsOpen() const override { return m_open; }

    // Each command gets '\n' as its terminator; on a closed channel it is dropped.
    void Send(const QByteArray &command) override
    {
        if (m_open)
            m_dev->write(command + '\n');
    }

    std::optional<TScpiLineReader::TLine> TakeLine() override { return m_reader.Next(); }

    // The loop waits until a line comes, the deadline passes or the channel closes. The handler of
    // readyRead feeds the reader during waitForReadyRead, and the last Next picks up a line that
    // came with the final wait.
    std::optional<TScpiLineReader::TLine> WaitLine(int ms) override
    {
        QDeadlineTimer deadline(ms);
        while (m_open) {
            if (auto line = m_reader.Next())
                return line;
            // Writes go out first: a socket not yet flushed has sent nothing to be answered.
            if (m_dev->bytesToWrite() > 0)
                m_dev->waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            if (!m_dev->waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
        return m_reader.Next();
    }

    // Bytes that already arrived are read and thrown away along with queued lines, so the next
    // answer is not a stale one.
    void Discard() override
    {
        if (m_open)
            m_reader.Feed(m_dev->readAll());
        m_reader.Clear();
    }

private:
    // The m_open check makes one loss give one Lost, even when disconnected and errorOccurred both
    // fire.
    void lose(const QString &why)
    {
        if (!m_open)
            return;
        Close();
        emit Lost(why);
    }

    // The reader with a look ahead: whether a line waits.
    struct Reader : TScpiLineReader
    {
        std::optional<TLine> Next()
        {
            if (m_ahead)
                return std::exchange(m_ahead, std::nullopt);
            return TScpiLineReader::Next();
        }
        bool Ready()
        {
            if (!m_ahead)
                m_ahead = TScpiLineReader::Next();
            return m_ahead.has_value();
        }
        void Clear()
        {
            m_ahead.reset();
            TScpiLineReader::Clear();
        }
        std::optional<TLine> m_ahead;
    };

    TScpiConn m_conn;
    QIODevice *m_dev = nullptr;
    Reader m_reader;
    bool m_open = false;
};

// A usbtmc character device. The driver's read blocks in the kernel until the meter has measured
// and answered (hundreds of ms at long integration times) and offers no readiness to wait on, so
// the device is written and read on a thread of its own. A pseudo-terminal stands in for it in
// tests: it is read without blocking and waited on with poll().
class TDeviceChannel : public TScpiChannel
{
public:
    explicit TDeviceChannel(TScpiConn conn) : m_conn(std::move(conn)) {}
    // Close runs here so the worker thread is joined before the members it uses are destroyed.
    ~TDeviceChannel() override { Close(); }

    // O_NONBLOCK makes reads and writes return EAGAIN instead of blocking, so the worker waits
    // with poll() and Close can wake it. The timeout has a floor of 100 ms: a timeoutMs of 20
    // becomes 100.
    void Open(int timeoutMs) override
    {
        Close();
        const QByteArray path = QFile::encodeName(m_conn.Path);
        const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int err = errno;
            const QString system = QString::fromLocal8Bit(std::strerror(err));
            if (err == EACCES || err == EPERM) {
                const PortDiagnosis d =
                    DiagnoseOpenFailure(m_conn.Path, QSerialPort::PermissionError, system);
                throw AppError(
                    QStringLiteral("Cannot open %1: %2.\n%3").arg(m_conn.Path, d.headline, d.details));
            }
            throw AppError(QStringLiteral("Cannot open %1: %2").arg(m_conn.Path, system));
        }
        m_timeoutMs = std::max(timeoutMs, 100);
        // The driver gives up a read after this long; on a terminal the call fails harmlessly.
        unsigned int t = static_cast<unsigned int>(m_timeoutMs);
        ::ioctl(fd, USBTMC_IOCTL_SET_TIMEOUT, &t);
        // Raw mode makes a terminal pass bytes unchanged (no echo, no line editing); on a device
        // that is not a terminal, tcgetattr fails and this is skipped.
        termios tio{};
        if (::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
        m_fd = fd;
        // The eventfd lets Close wake a worker that is waiting in poll().
        m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        m_stop = false;
        m_thread = std::thread([this] { work(); });
    }

    // The stop flag and the cleared queue are set under the mutex. The condition variable wakes a
    // worker waiting for a command, and the eventfd wakes one waiting in poll(). The worker is
    // joined before the descriptors are closed, so it never uses a closed one. Lines and the loss
    // flag are then reset for a later Open.
    void Close() override
    {
        if (m_fd < 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
            m_out.clear();
        }
        m_cv.notify_all();
        const quint64 one = 1;
        [[maybe_unused]] const auto w = ::write(m_wake, &one, sizeof one);
        m_thread.join();
        ::close(m_fd);
        ::close(m_wake);
        m_fd = m_wake = -1;
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_lost = false;
    }

    // This is false while the queued loss handler runs its Close.
    bool IsOpen() const override { return m_fd >= 0 && !m_lostTold; }

    // Commands are queued for the worker, which writes them in order.
    void Send(const QByteArray &command) override
    {
        if (m_fd < 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_out.push_back(command + '\n');
        }
        m_cv.notify_all();
    }

    std::optional<TScpiLineReader::TLine> TakeLine() override
    {
        std::lock_guard lock(m_mutex);
        if (m_lines.empty())
            return std::nullopt;
        auto l = std::move(m_lines.front());
        m_lines.pop_front();
        return l;
    }

    std::optional<TScpiLineReader::TLine> WaitLine(int ms) override
    {
        std::unique_lock lock(m_mutex);
        // The wait also ends when a loss is flagged, and then nothing is returned.
        m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_lines.empty() || m_lost; });
        if (m_lines.empty())
            return std::nullopt;
        auto l = std::move(m_lines.front());
        m_lines.pop_front();
        return l;
    }

    void Discard() override
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    // One command is taken at a time, and only a command containing '?' is followed by a read of
    // one line. A failure with no reason (a write or answer that timed out) is passed over for the
    // next command; only a fault with a reason ends the thread through lose.
    void work()
    {
        TScpiLineReader reader;
        for (;;) {
            QByteArray command;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_out.empty(); });
                if (m_stop)
                    return;
                command = std::move(m_out.front());
                m_out.pop_front();
            }
            QString why;
            if (!writeAll(command, &why) || (command.contains('?') && !readLine(reader, &why))) {
                if (!why.isEmpty()) {
                    lose(why);
                    return;
                }
            }
        }
    }

    // Waits for the device (or the wake-up of Close) until the deadline; false on neither.
    bool waitFor(short events, const QDeadlineTimer &deadline)
    {
        pollfd fds[2] = {{m_fd, events, 0}, {m_wake, POLLIN, 0}};
        // remainingTime is -1 for a deadline that never expires and would block poll() forever;
        // the clamp to 0 turns an expired deadline into a check that does not block.
        const int n = ::poll(fds, 2, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
        // Input on the eventfd means Close asked the worker to stop, so this counts as failure
        // even when the device is ready.
        return n > 0 && !(fds[1].revents & POLLIN);
    }

    bool writeAll(const QByteArray &bytes, QString *why)
    {
        const QDeadlineTimer deadline(m_timeoutMs);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // On EAGAIN the write waits for the device to take bytes until the deadline.
            if (n < 0 && errno == EAGAIN && waitFor(POLLOUT, deadline))
                continue;
            // EAGAIN past the deadline and ETIMEDOUT leave why empty, so the command is dropped
            // but the channel stays open.
            if (n < 0 && errno != EAGAIN && errno != ETIMEDOUT)
                *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        return true;
    }

    // Reads until the reader has a line; the line goes to the run. False on a fault (why) or when
    // the answer did not come in time (an unanswered query).
    bool readLine(TScpiLineReader &reader, QString *why)
    {
        // The reader lives across commands in work, which is why a timed-out answer clears it
        // below.
        const QDeadlineTimer deadline(m_timeoutMs);
        char buf[4096];
        for (;;) {
            if (auto line = reader.Next()) {
                {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(std::move(*line));
                }
                m_cv.notify_all();
                // The queued call runs on the channel's own thread, so listeners get LineReady
                // there and not on the worker.
                QMetaObject::invokeMethod(
                    this, [this] { emit LineReady(); }, Qt::QueuedConnection);
                return true;
            }
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                reader.Feed(QByteArrayView(buf, n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Once the deadline has passed, EAGAIN falls through to the unanswered case.
            if (n < 0 && errno == EAGAIN && !deadline.hasExpired() && waitFor(POLLIN, deadline))
                continue;
            if (n < 0 && (errno == EAGAIN || errno == ETIMEDOUT)) {
                // An answer that did not come whole in time is no answer; its rest is not the next one's.
                reader.Clear();
                return false;
            }
            *why =
                n == 0 ? QStringLiteral("the device closed") : QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }

    // m_lost wakes any WaitLine at once. The close is queued onto the channel's thread because the
    // worker cannot join itself. m_lostTold stops a second close and makes IsOpen false during
    // this one. It is cleared afterwards so a reopened channel counts as open, and Lost is emitted
    // only once the channel is closed.
    void lose(const QString &why)
    {
        {
            std::lock_guard lock(m_mutex);
            m_lost = true;
        }
        m_cv.notify_all();
        QMetaObject::invokeMethod(
            this,
            [this, why] {
                if (m_fd < 0 || m_lostTold)
                    return;
                m_lostTold = true;
                Close();
                m_lostTold = false;
                emit Lost(why);
            },
            Qt::QueuedConnection);
    }

    TScpiConn m_conn;
    int m_fd = -1;
    int m_wake = -1;
    int m_timeoutMs = 3000;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<QByteArray> m_out;
    std::deque<TScpiLineReader::TLine> m_lines;
    bool m_stop = false;
    bool m_lost = false;
    bool m_lostTold = false;
};

} // namespace

// A usbtmc connection gets the device channel; tcp and serial connections get the Qt channel, and
// only a serial one parses serialComm, so only a serial one can throw on a bad frame.
std::unique_ptr<TScpiChannel> TScpiChannel::Make(const TScpiConn &conn, const QString &serialComm)
{
    if (conn.Type == TScpiConn::Kind::Usbtmc)
        return std::make_unique<TDeviceChannel>(conn);
    return std::make_unique<TIoChannel>(conn, serialComm);
}

} // namespace Zentrix
