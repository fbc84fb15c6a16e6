// Serial ports on termios: opening a tty exclusively, line settings, non-blocking reads, and the
// list of serial ports present (from sysfs, with the USB adapter's manufacturer).
#pragma once

#include "platform/FileDescriptor.h"
#include "platform/WakeEvent.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class TtyParity { None, Odd, Even, Mark };
enum class TtyStopBits { One, OneAndHalf, Two };

struct TtyLineSettings {
    int baudRate = 9600;
    int byteSize = 8;
    TtyParity parity = TtyParity::None;
    TtyStopBits stopBits = TtyStopBits::One;
    bool parityChecking = false; // check parity of received bytes
    bool ctsFlow = false;        // hardware flow control (CTS/RTS)
    bool outX = false;           // XON/XOFF on output
    bool inX = false;            // XON/XOFF on input
    bool dtr = true;             // raise DTR when opened
    bool rts = true;             // raise RTS when opened
};

// What ended a wait for input; more than one may hold.
struct TtyReadiness {
    bool woken = false;    // the wake event was signalled (the signal is taken back)
    bool input = false;    // bytes are waiting
    bool lineGone = false; // an error or a hang-up on the line
};

class TtyPort {
public:
    // Opens the tty for reading and writing, exclusively (no second opener), without making it
    // the controlling terminal. Throws std::system_error with the system's message.
    explicit TtyPort(const std::string &path);
    ~TtyPort();
    TtyPort(const TtyPort &) = delete;
    TtyPort &operator=(const TtyPort &) = delete;

    const std::string &path() const { return m_path; }
    // Raw 8-bit line with the given settings; the modem lines follow dtr/rts. Throws
    // std::system_error (EINVAL for a speed the tty cannot take).
    void Apply(const TtyLineSettings &settings);
    // Bytes waiting in the driver's input queue. Throws std::system_error.
    int BytesAvailable() const;
    // Reads up to `size` bytes without blocking; returns the count (0 when none). Throws
    // std::system_error on a failed read (a vanished adapter gives EIO).
    std::size_t ReadSome(char *data, std::size_t size);
    // Sleeps until bytes arrive, the line fails or `wake` is signalled. Throws std::system_error
    // when the wait itself fails.
    TtyReadiness WaitForInput(WakeEvent &wake);

private:
    FileDescriptor m_fd;
    std::string m_path;
};

struct SerialPortInfo {
    std::string path;                        // "/dev/ttyUSB0"
    std::string name;                        // "ttyUSB0"
    std::string friendlyName;                // "USB-Serial Controller (ttyUSB0)"
    std::optional<std::string> manufacturer; // the USB device's manufacturer string, if it has one
};

// Serial ports backed by hardware: /sys/class/tty entries with a device, leaving out the legacy
// 8250 placeholders that have no UART behind them.
std::vector<SerialPortInfo> EnumerateTtyPorts(const std::string &sysfsRoot = "/sys",
                                              const std::string &devRoot = "/dev");

} // namespace platform
