// TSerial: one serial port, received into a ring buffer by a background thread and handed out as
// text up to a terminator. A port is named by its device path ("/dev/ttyUSB0"). Its own messages
// begin "TSerial: "; operating-system failures carry the system's message.
//
// Threads: one receive thread per open port. It writes the ring and moves the write position; the
// UI thread searches, copies and moves the read position in Recieve. Each position has a single
// writer, so the ring takes no lock. Events reach the UI thread through the dispatcher as
// synchronised calls (the receive thread waits until the handler has run).
//
// Line settings map onto termios: baud rate, byte size, parity (mark parity through CMSPAR), stop
// bits (Linux sends 1.5 stop bits for "two" with 5-bit bytes), ParityChecking (INPCK), OutxCtsFlow
// and RTS handshake (CRTSCTS), OutX (IXON), InX (IXOFF), DTR/RTS raised at opening. The driver
// queue sizes, XOn/XOff limits and the Windows-only flags (DSR flow and sensitivity, continue on
// XOFF, error character, discarding NUL bytes, abort on error) are kept as values but have no
// termios equivalent.
#pragma once

#include "devices/DeviceError.h"
#include "platform/SerialTty.h"
#include "platform/UiDispatcher.h"
#include "platform/WakeEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum TSerialParity { spEven, spMark, spNone, spOdd };
enum TSerialStopBits { ssOne, ssOneAndHalf, ssTwo };
enum TSerialDTR { sDTRDisable, sDTREnable, sDTRHandshake };
enum TSerialRTS { sRTSDisable, sRTSEnable, sRTSHandshake, sRTSToggle };

// The component's own failures ("TSerial: Baudrate value invalid", ...).
class ESerialError : public EDeviceError {
public:
    using EDeviceError::EDeviceError;
};

class TSerial;

// The receive thread with its ring buffer.
class TSerialThread {
public:
    static constexpr std::uint32_t RingSize = 65536;

    explicit TSerialThread(TSerial &owner);
    ~TSerialThread(); // Stop()
    TSerialThread(const TSerialThread &) = delete;
    TSerialThread &operator=(const TSerialThread &) = delete;

    void Start();
    // Asks the thread to end, wakes it and waits until it has ended. Never throws.
    void Stop() noexcept;
    bool Running() const { return m_running.load(); }
    // Why the thread ended on its own ("" while it runs or after a normal stop).
    std::string Error() const;

    std::uint32_t Held() const;
    // Offset of the terminator from the read position (resuming an earlier search), or -1.
    std::int64_t Search(const std::string &terminator);
    // Copies `count` bytes from the read position and moves it on; resets the resume index.
    std::string Take(std::uint32_t count);
    void Discard(std::uint32_t count);
    void ResetResume() { m_resume = -1; }

    // The terminator Recieve waits for ("" for none).
    void SetWaitTerminator(const std::string &terminator);

private:
    void Body();
    void Receive();
    bool HoldsTerminator(const std::string &terminator) const;

    TSerial &m_owner;
    std::unique_ptr<char[]> m_ring;
    std::atomic<std::uint32_t> m_read{0};
    std::atomic<std::uint32_t> m_write{0};
    std::int64_t m_resume = -1; // UI thread only
    platform::WakeEvent m_wake; // the owner's wake event
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    mutable std::mutex m_mutex; // guards the terminator registration and the error text
    std::string m_terminator;
    std::string m_error;
    std::shared_ptr<platform::SyncCall> m_syncCall;

    friend class TSerial;
};

class TSerial {
public:
    explicit TSerial(platform::IUiDispatcher &dispatcher);
    virtual ~TSerial();
    TSerial(const TSerial &) = delete;
    TSerial &operator=(const TSerial &) = delete;

    const std::string &COMPort() const { return m_comPort; }
    void SetCOMPort(const std::string &port);
    bool Active() const { return m_port != nullptr; }
    void SetActive(bool active);
    int BaudRate() const { return m_baudRate; }
    void SetBaudRate(int value);
    int ByteSize() const { return m_byteSize; }
    void SetByteSize(int value);
    TSerialParity Parity() const { return m_parity; }
    void SetParity(TSerialParity value);
    TSerialStopBits StopBits() const { return m_stopBits; }
    void SetStopBits(TSerialStopBits value);
    int RxBufferSize() const { return m_rxBufferSize; }
    void SetRxBufferSize(int value);
    int TxBufferSize() const { return m_txBufferSize; }
    void SetTxBufferSize(int value);
    int XOnLimit() const { return m_xOnLimit; }
    void SetXOnLimit(int value);
    int XOffLimit() const { return m_xOffLimit; }
    void SetXOffLimit(int value);

    bool ParityChecking() const { return Flag(1); }
    void SetParityChecking(bool v) { SetFlag(1, v); }
    bool OutxCtsFlow() const { return Flag(2); }
    void SetOutxCtsFlow(bool v) { SetFlag(2, v); }
    bool OutxDsrFlow() const { return Flag(3); }
    void SetOutxDsrFlow(bool v) { SetFlag(3, v); }
    bool DsrSensitivity() const { return Flag(6); }
    void SetDsrSensitivity(bool v) { SetFlag(6, v); }
    bool TXContinueOnXoff() const { return Flag(7); }
    void SetTXContinueOnXoff(bool v) { SetFlag(7, v); }
    bool OutX() const { return Flag(8); }
    void SetOutX(bool v) { SetFlag(8, v); }
    bool InX() const { return Flag(9); }
    void SetInX(bool v) { SetFlag(9, v); }
    bool ErrorChar() const { return Flag(10); }
    void SetErrorChar(bool v) { SetFlag(10, v); }
    bool DiscardNullBytes() const { return Flag(11); }
    void SetDiscardNullBytes(bool v) { SetFlag(11, v); }
    bool AbortOnError() const { return Flag(14); }
    void SetAbortOnError(bool v) { SetFlag(14, v); }
    TSerialDTR DTR() const { return static_cast<TSerialDTR>((m_flags >> 4) & 3u); }
    void SetDTR(TSerialDTR value);
    TSerialRTS RTS() const { return static_cast<TSerialRTS>((m_flags >> 12) & 3u); }
    void SetRTS(TSerialRTS value);
    // The device-control flag word (starts as 0x1011: binary, DTR and RTS enabled).
    std::uint32_t FlagWord() const { return m_flags; }

    std::function<void(TSerial &)> OnDataTransmitted;
    std::function<void(TSerial &)> OnDataRecieved;

    virtual void Open();
    virtual void Close();
    virtual void DoDataRecieved();
    virtual void DoDataTransmitted();

    // The next received text up to, not including, the terminator; empty when it does not come
    // within timeoutMs (the bytes then stay buffered).
    std::string Recieve(const std::string &Terminator, int Timeout);

    // Whether the receive thread is still receiving; false after it ended on an error (a vanished
    // adapter, a full ring), until the port is closed and opened again.
    bool Receiving() const { return m_thread && m_thread->Running(); }
    std::string ReceiveError() const { return m_thread ? m_thread->Error() : std::string(); }
    // Unread bytes in the ring.
    std::uint32_t Buffered() const { return m_thread ? m_thread->Held() : 0; }

    platform::IUiDispatcher &Dispatcher() { return m_dispatcher; }

private:
    bool Flag(int bit) const { return (m_flags >> bit) & 1u; }
    void SetFlag(int bit, bool value);
    platform::TtyLineSettings LineSettings() const;
    // Applies the settings to the open port (tcsetattr), then commits the change.
    void Reconfigure(const std::function<void(TSerial &)> &change);
    void SignalSync();

    platform::IUiDispatcher &m_dispatcher;
    std::string m_comPort = "/dev/ttyS0";
    int m_baudRate = 9600;
    int m_byteSize = 8;
    TSerialParity m_parity = spNone;
    TSerialStopBits m_stopBits = ssOne;
    int m_rxBufferSize = 8192;
    int m_txBufferSize = 8192;
    int m_xOnLimit = 6144;
    int m_xOffLimit = 4096;
    std::uint32_t m_flags = 0x1011;

    std::unique_ptr<platform::TtyPort> m_port;
    std::unique_ptr<TSerialThread> m_thread;
    // The synchronisation event (auto-reset), shared with the thread.
    std::mutex m_syncMutex;
    std::condition_variable m_syncCond;
    bool m_syncSignalled = false;

    friend class TSerialThread;
};

// One listed serial port: its text (the friendly name) and the port's device path.
struct TComPortEntry {
    std::string Text;
    std::string Port;
};

// Lists the serial ports present; with a manufacturer given, only the ports whose adapter's
// manufacturer contains it (case-sensitive; ports whose manufacturer is unknown stay listed).
// False when the list of ports cannot be read at all.
bool EnumerateComPorts(std::vector<TComPortEntry> &List, const std::string &Manufacturer,
                       const std::string &sysfsRoot = "/sys", const std::string &devRoot = "/dev");
