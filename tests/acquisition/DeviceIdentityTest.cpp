// Whether a device at a run's port path is still the one of the run's start, against a machine of
// the test's own: device nodes in a folder and a sysfs tree laid out as the kernel does.
#include "acquisition/DeviceIdentity.h"
#include "acquisition/RunCore.h"
#include "FakePort.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <stdlib.h>
#include <unistd.h>

using namespace Zentrix;

namespace {

// What is plugged in: a USB adapter by its ids, or (no vendor) a port on the board.
struct Adapter
{
    QString vendor, product, serial;
};

const Adapter kFtdiA{"0403", "6001", "A1B2C3"};
const Adapter kFtdiB{"0403", "6001", "Z9Y8X7"};
const Adapter kFtdiNoSerial{"0403", "6001", ""};
const Adapter kCh340{"1a86", "7523", ""};
const Adapter kPl2303{"067b", "2303", ""};
const Adapter kArduino{"2341", "0043", "85736323"};
const Adapter kOnBoard{};

class FakeMachine
{
public:
    QString sys() const { return m_dir.path() + "/sys"; }
    QString dev(const QString &name) const { return m_dir.path() + "/dev/" + name; }
    QString byId() const { return m_dir.path() + "/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"; }

    // The kernel's tty name given to a, as a fresh USB device below a root hub (which has ids of
    // its own), the way usb-serial (ttyUSB: a port below the interface) and cdc-acm (ttyACM: the
    // interface itself) link it.
    void Plug(const QString &name, const Adapter &a)
    {
        Unplug(name);
        QString device;
        if (a.vendor.isEmpty()) {
            device = sys() + "/devices/platform/serial8250/" + name;
        } else {
            const QString hub = sys() + "/devices/pci0000:00/usb1";
            write(hub + "/idVendor", "1d6b");
            write(hub + "/idProduct", "0002");
            const QString usb = hub + QStringLiteral("/1-%1").arg(++m_plugs);
            write(usb + "/idVendor", a.vendor);
            write(usb + "/idProduct", a.product);
            if (!a.serial.isEmpty())
                write(usb + "/serial", a.serial);
            const QString interface = usb + QStringLiteral("/1-%1:1.0").arg(m_plugs);
            device = name.startsWith("ttyACM") ? interface : interface + "/" + name;
        }
        write(device + "/uevent", "DEVNAME=" + name);
        write(dev(name), "");
        QDir().mkpath(sys() + "/class/tty/" + name);
        QFile::link(device, sys() + "/class/tty/" + name + "/device");
        if (!QFile::exists(byId())) {
            QDir().mkpath(QFileInfo(byId()).path());
            QFile::link(dev("ttyUSB0"), byId());
        }
    }
    void Unplug(const QString &name)
    {
        QFile::remove(dev(name));
        QDir(sys() + "/class/tty/" + name).removeRecursively();
    }

private:
    static void write(const QString &path, const QString &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        if (!text.isEmpty())
            f.write(text.toLatin1() + '\n'); // sysfs ends each value with a newline
    }

    QTemporaryDir m_dir;
    int m_plugs = 0;
};

TEST(DeviceIdentity, ReadsTheUsbDeviceAboveTheTtyAndNotTheHub)
{
    FakeMachine m;
    m.Plug("ttyUSB0", kFtdiA);
    m.Plug("ttyACM0", kArduino);
    m.Plug("ttyUSB1", kCh340);
    m.Plug("ttyS0", kOnBoard);

    const DeviceIdentity byId = IdentifyDevice(m.byId(), m.sys());
    EXPECT_TRUE(byId.exists);
    EXPECT_FALSE(byId.bare);
    EXPECT_EQ(byId.device, "ttyUSB0");
    EXPECT_TRUE(byId.usb);
    EXPECT_EQ(byId.vendor, "0403");
    EXPECT_EQ(byId.product, "6001");
    EXPECT_EQ(byId.serial, "A1B2C3");

    const DeviceIdentity acm = IdentifyDevice(m.dev("ttyACM0"), m.sys());
    EXPECT_TRUE(acm.bare);
    EXPECT_EQ(acm.vendor + ":" + acm.product + " " + acm.serial, "2341:0043 85736323");

    const DeviceIdentity noSerial = IdentifyDevice(m.dev("ttyUSB1"), m.sys());
    EXPECT_TRUE(noSerial.usb);
    EXPECT_EQ(noSerial.vendor, "1a86");
    EXPECT_TRUE(noSerial.serial.isEmpty());

    const DeviceIdentity board = IdentifyDevice(m.dev("ttyS0"), m.sys());
    EXPECT_TRUE(board.exists);
    EXPECT_FALSE(board.bare);
    EXPECT_FALSE(board.usb);
    EXPECT_TRUE(board.vendor.isEmpty());
}

TEST(DeviceIdentity, OnlyAKernelNameThatIsNoLinkIsBare)
{
    FakeMachine m;
    m.Plug("ttyUSB0", kFtdiA);
    QFile::link(m.dev("ttyUSB0"), m.dev("ttyACM7")); // an alias that happens to look like one
    const struct
    {
        QString path;
        bool bare;
    } cases[] = {
        {"/dev/ttyUSB0", true},
        {"/dev/ttyACM12", true},
        {m.dev("ttyUSB0"), true},
        {m.dev("ttyACM7"), false},
        {m.byId(), false},
        {"/dev/ttyS0", false},
        {"/dev/pts/3", false},
        {"/dev/ttyUSB", false},
        {"/dev/ttyUSB0x", false},
        {"/dev/xttyUSB0", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IdentifyDevice(c.path, m.sys()).bare, c.bare) << c.path.toStdString();
}

// What was at the port path at the start, what is there now (nothing: gone) and whether it counts
// as the same device.
TEST(DeviceIdentity, TellsTheSameDeviceFromAnotherAtThePath)
{
    struct Case
    {
        const char *what;
        QString name;
        bool byId;
        Adapter start;
        std::optional<Adapter> now;
        bool same;
    };
    const Case cases[] = {
        {"same serial number", "ttyUSB0", false, kFtdiA, kFtdiA, true},
        {"another serial number", "ttyUSB0", false, kFtdiA, kFtdiB, false},
        {"a serial number on one side only", "ttyUSB0", false, kFtdiA, kFtdiNoSerial, false},
        {"no serial number, same kind", "ttyUSB0", false, kCh340, kCh340, true},
        {"no serial number, another kind", "ttyUSB0", false, kCh340, kPl2303, false},
        {"ACM, same serial number", "ttyACM0", false, kArduino, kArduino, true},
        {"ACM, another adapter", "ttyACM0", false, kArduino, kFtdiA, false},
        {"USB at the start, not USB now", "ttyUSB0", false, kFtdiA, kOnBoard, false},
        {"bare name without USB at the start", "ttyUSB0", false, kOnBoard, kFtdiA, true},
        {"not USB, not bare", "ttyS0", false, kOnBoard, kOnBoard, true},
        {"stable name, another serial number", "ttyUSB0", true, kFtdiA, kFtdiB, true},
        {"bare name, gone", "ttyUSB0", false, kFtdiA, std::nullopt, false},
        {"stable name, gone", "ttyUSB0", true, kFtdiA, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeMachine m;
        const QString path = c.byId ? m.byId() : m.dev(c.name);
        m.Plug(c.name, c.start);
        const DeviceIdentity atStart = IdentifyDevice(path, m.sys());
        ASSERT_TRUE(atStart.exists);
        EXPECT_TRUE(SameDevice(atStart, atStart));
        m.Unplug(c.name);
        EXPECT_FALSE(SameDevice(atStart, IdentifyDevice(path, m.sys())));
        if (c.now)
            m.Plug(c.name, *c.now);
        EXPECT_EQ(SameDevice(atStart, IdentifyDevice(path, m.sys())), c.same);
    }
}

TEST(DeviceIdentity, AnotherPathIsNotTheSameDevice)
{
    FakeMachine m;
    m.Plug("ttyUSB0", kFtdiA);
    m.Plug("ttyUSB1", kFtdiA);
    const DeviceIdentity atStart = IdentifyDevice(m.dev("ttyUSB0"), m.sys());
    EXPECT_FALSE(SameDevice(atStart, IdentifyDevice(m.dev("ttyUSB1"), m.sys())));
    EXPECT_FALSE(SameDevice(atStart, IdentifyDevice(m.dev("ttyUSB9"), m.sys())));
}

// What a run takes back after an outage: the adapter it started with, whichever COMn path; a
// port that is no serial device is left to the run core's own rule.
TEST(DeviceIdentity, ARunFollowsTheDeviceItStartedWith)
{
    FakeMachine m;
    m.Plug("ttyUSB0", kFtdiA);
    TRunCore core;
    auto port = std::make_unique<TComPort>();
    port->SetDevice(m.dev("ttyUSB0"));
    core.SetPort(std::move(port));
    FollowStartDevice(core, m.sys());
    ASSERT_TRUE(core.SameDevice);
    EXPECT_TRUE(core.SameDevice());
    m.Unplug("ttyUSB0");
    EXPECT_FALSE(core.SameDevice());
    m.Plug("ttyUSB0", kFtdiB);
    EXPECT_FALSE(core.SameDevice());
    m.Plug("ttyUSB0", kFtdiA);
    EXPECT_TRUE(core.SameDevice());

    // The same core's next run on another kind of port drops the rule of the serial run before.
    core.SetPort(std::make_unique<FakePort>());
    FollowStartDevice(core, m.sys());
    EXPECT_FALSE(core.SameDevice);
}

// The machine's own sysfs, with a pseudo-terminal of the test's own: no USB device is made up.
TEST(DeviceIdentity, APseudoTerminalIsThereAndNoUsbDevice)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        if (master >= 0)
            ::close(master);
        GTEST_SKIP() << "no pseudo-terminals here";
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const DeviceIdentity pty = IdentifyDevice(slave);
    EXPECT_TRUE(pty.exists);
    EXPECT_FALSE(pty.bare);
    EXPECT_FALSE(pty.usb);
    EXPECT_TRUE(SameDevice(pty, IdentifyDevice(slave)));
    ::close(master);
}

} // namespace
