#pragma once

#include <QString>

namespace Zentrix {

class TRunCore;

// Who a serial device is, so that a device that appears at a run's port path later can be told
// apart from another one that took the same name meanwhile.
struct DeviceIdentity
{
    QString path;   // the path as given
    QString device; // the kernel's name it leads to (ttyUSB0), or empty when it is not there
    bool exists = false;
    // A kernel name such as /dev/ttyUSB0 or /dev/ttyACM0, itself not a link: the kernel gives it to
    // whichever adapter comes first, so only the adapter's USB ids say it is the same one.
    bool bare = false;
    bool usb = false; // the USB device was found in sysfs
    QString vendor;   // idVendor, four hex digits
    QString product;  // idProduct, four hex digits
    QString serial;   // the serial number; empty for an adapter without one
};

// The identity of what path leads to now, the USB ids read below sysRoot (tests pass a tree of
// their own): class/tty/<name>/device, then up to the USB device that holds idVendor and idProduct.
DeviceIdentity IdentifyDevice(const QString &path, const QString &sysRoot = QStringLiteral("/sys"));

// Whether now, seen at the run's path, is the device that atStart was:
// - nothing there now, or another path: not the same;
// - a fixed name that is not a bare kernel name (a /dev/serial/by-id/... link, a udev alias, a
//   pty's link): the same when it is there again, as that name stands for one device;
// - a bare kernel name whose USB device was not found at the start (/dev/ttyS0, a pty, no
//   sysfs): the same path is all there is to go by;
// - a bare USB name: the same vendor, product and serial number. Adapters without a serial
//   number cannot be told from another of their kind, so there the same vendor and product are
//   taken as the same device; a serial number on one side only is another device.
bool SameDevice(const DeviceIdentity &atStart, const DeviceIdentity &now);

// Right after core's Start: a run on a serial port takes back, after an outage, only the device it
// started with (SameDevice above, looked at under sysRoot). Other sources take back what opens.
void FollowStartDevice(TRunCore &core, const QString &sysRoot = QStringLiteral("/sys"));

} // namespace Zentrix
