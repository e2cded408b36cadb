#pragma once

// A pseudo-terminal that the test answers itself: the far side of a port under test.
#include <QByteArray>
#include <QSocketNotifier>
#include <QString>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdlib.h>
#include <unistd.h>

struct MeterPty
{
    int master = -1;
    int keeper = -1; // keeps the terminal alive between the tests' opens, as dmm-sim does
    QString slave;
    QByteArray polls; // what the port under test sent
    // What to send back for what came in; empty: stay silent.
    std::function<QByteArray(const QByteArray &)> reply;
    std::unique_ptr<QSocketNotifier> notifier;

    MeterPty()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        slave = QString::fromLocal8Bit(::ptsname(master));
        keeper = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        notifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] {
            char buf[256];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return;
            const QByteArray in(buf, static_cast<qsizetype>(n));
            polls += in;
            if (reply) {
                const QByteArray out = reply(in);
                if (!out.isEmpty() && ::write(master, out.constData(), static_cast<size_t>(out.size())) < 0) {
                }
            }
        });
    }
    ~MeterPty()
    {
        notifier.reset();
        if (keeper >= 0)
            ::close(keeper);
        if (master >= 0)
            ::close(master);
    }
    bool ok() const { return master >= 0 && !slave.isEmpty(); }
};
