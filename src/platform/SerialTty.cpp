/*
 * Implements TtyPort on a termios file descriptor and lists hardware serial ports from sysfs. The
 * constructor opens the device without blocking and claims it exclusively, and Apply sets raw
 * mode, speed, framing, flow control and modem lines. ReadSome and BytesAvailable return at once;
 * WaitForInput is where a caller sleeps, polling both the port and a WakeEvent so that another
 * thread can end the wait. Failures become std::system_error carrying errno and the device path.
 * EnumerateTtyPorts walks the tty class folder and names each port from its uevent and any USB
 * ancestor.
 */
#include "platform/SerialTty.h"

#include "platform/SysfsTree.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace platform {

namespace {

// Reports whatever errno holds at the call, so a caller whose failure comes from its own check
// sets errno first.
[[noreturn]] void ThrowErrno(const std::string &path) { throw std::system_error(errno, std::generic_category(), path); }

// Only the listed rates map to a termios constant; 14400, for example, gives nullopt, which Apply
// reports as EINVAL.
std::optional<speed_t> SpeedOf(int baud)
{
    switch (baud) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 500000:
        return B500000;
    case 576000:
        return B576000;
    case 921600:
        return B921600;
    case 1000000:
        return B1000000;
    case 1152000:
        return B1152000;
    case 1500000:
        return B1500000;
    case 2000000:
        return B2000000;
    default:
        return std::nullopt;
    }
}

// Every size other than 5, 6 or 7 gives CS8, including 8 itself and out-of-range values such as 9
// or 0, so byteSize never causes a failure.
tcflag_t SizeFlag(int byteSize)
{
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

} // namespace

TtyPort::TtyPort(const std::string &path)
    : m_fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)), m_path(path)
{
    if (!m_fd)
        ThrowErrno(path);
    // On a throw below the descriptor is closed with the member that owns it.
    if (!::isatty(m_fd.get())) {
        errno = ENOTTY;
        ThrowErrno(path);
    }
    // No sharing: a second program opening the port gets EBUSY.
    if (::ioctl(m_fd.get(), TIOCEXCL) != 0)
        ThrowErrno(path);
}

// Exclusive use is dropped here, before m_fd is destroyed after this body, so another program can
// open the port again.
TtyPort::~TtyPort()
{
    if (m_fd)
        ::ioctl(m_fd.get(), TIOCNXCL);
}

void TtyPort::Apply(const TtyLineSettings &settings)
{
    // Starting from the current attributes keeps the fields that Apply does not set; cfmakeraw
    // then turns off echo, canonical input and output processing.
    termios t{};
    if (::tcgetattr(m_fd.get(), &t) != 0)
        ThrowErrno(m_path);
    ::cfmakeraw(&t);
    const auto speed = SpeedOf(settings.baudRate);
    if (!speed) {
        errno = EINVAL;
        ThrowErrno(m_path);
    }
    ::cfsetispeed(&t, *speed);
    ::cfsetospeed(&t, *speed);
    // Every framing bit is cleared before it is set, so a second Apply keeps nothing from the
    // first; mark parity is PARODD together with CMSPAR.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= SizeFlag(settings.byteSize) | CREAD | CLOCAL;
    switch (settings.parity) {
    case TtyParity::None:
        break;
    case TtyParity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case TtyParity::Even:
        t.c_cflag |= PARENB;
        break;
    case TtyParity::Mark:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    }
    // Linux has no 1.5 stop bits setting; a UART sends 1.5 for "two" with 5-bit characters.
    if (settings.stopBits != TtyStopBits::One)
        t.c_cflag |= CSTOPB;
    if (settings.ctsFlow)
        t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~(INPCK | IXON | IXOFF);
    if (settings.parityChecking)
        t.c_iflag |= INPCK;
    if (settings.outX)
        t.c_iflag |= IXON;
    if (settings.inX)
        t.c_iflag |= IXOFF;
    // With VMIN and VTIME both 0 and an O_NONBLOCK descriptor, a read returns at once with
    // whatever is already queued.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(m_fd.get(), TCSANOW, &t) != 0)
        ThrowErrno(m_path);
    // Modem lines: a pseudo-terminal has none, so a refusal there is not an error.
    int lines = 0;
    // Read, change, write: only DTR and RTS change, so with dtr false and rts true DTR drops and
    // every other line bit stays as it was.
    if (::ioctl(m_fd.get(), TIOCMGET, &lines) == 0) {
        lines = settings.dtr ? (lines | TIOCM_DTR) : (lines & ~TIOCM_DTR);
        lines = settings.rts ? (lines | TIOCM_RTS) : (lines & ~TIOCM_RTS);
        ::ioctl(m_fd.get(), TIOCMSET, &lines);
    }
}

int TtyPort::BytesAvailable() const
{
    int count = 0;
    if (::ioctl(m_fd.get(), FIONREAD, &count) != 0)
        ThrowErrno(m_path);
    return count;
}

std::size_t TtyPort::ReadSome(char *data, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), data, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        // EAGAIN only means the input queue is empty, so it is not an error here.
        if (errno == EAGAIN)
            return 0;
        ThrowErrno(m_path);
    }
}

TtyReadiness TtyPort::WaitForInput(WakeEvent &wake)
{
    pollfd fds[2] = {{wake.fd(), POLLIN, 0}, {m_fd.get(), POLLIN, 0}};
    // The timeout is infinite; after EINTR the same descriptors are polled again.
    while (::poll(fds, 2, -1) < 0) {
        if (errno != EINTR)
            ThrowErrno(m_path);
    }
    TtyReadiness ready;
    // The wake signal is taken back here, so it ends exactly one wait; input may be reported in
    // the same result.
    if (fds[0].revents & POLLIN) {
        wake.Clear();
        ready.woken = true;
    }
    ready.input = (fds[1].revents & POLLIN) != 0;
    // POLLHUP can come together with POLLIN, so a caller can read what is left before giving up
    // the line.
    ready.lineGone = (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    return ready;
}

std::vector<SerialPortInfo> EnumerateTtyPorts(const std::string &sysfsRoot, const std::string &devRoot)
{
    std::vector<SerialPortInfo> ports;
    const std::string classDir = sysfsRoot + "/class/tty";
    for (const std::string &name : sysfs::ListDirectory(classDir)) {
        const std::string entry = classDir + "/" + name;
        const auto deviceDir = sysfs::Resolve(entry + "/device");
        if (!deviceDir)
            continue; // virtual terminals and pseudo-terminals have no device behind them
        const auto driver = sysfs::Resolve(*deviceDir + "/driver");
        // A device with no driver link gives an empty name, so it skips the 8250 check and is
        // listed.
        const std::string driverName = driver ? std::filesystem::path(*driver).filename().string() : std::string();
        if (driverName == "serial8250") {
            const auto type = sysfs::ReadAttribute(entry + "/type");
            if (!type || *type == "0")
                continue; // a legacy port slot without a UART
        }
        SerialPortInfo info;
        info.name = name;
        const auto uevent = sysfs::ReadUevent(entry + "/uevent");
        const auto devname = uevent.find("DEVNAME");
        // Example: with no DEVNAME in uevent, the entry ttyUSB0 becomes devRoot/ttyUSB0.
        info.path = devRoot + "/" + (devname != uevent.end() && !devname->second.empty() ? devname->second : name);
        info.friendlyName = name;
        // The nearest ancestor with idVendor supplies the names; an empty or missing product
        // leaves the friendly name as the bare tty name.
        if (const auto usbDir = sysfs::FindAncestorWith(*deviceDir, "idVendor", sysfsRoot)) {
            info.manufacturer = sysfs::ReadAttribute(*usbDir + "/manufacturer");
            if (const auto product = sysfs::ReadAttribute(*usbDir + "/product"); product && !product->empty())
                info.friendlyName = *product + " (" + name + ")";
        }
        ports.push_back(std::move(info));
    }
    return ports;
}

} // namespace platform
