/*
 * Runs one serial port as two threads that share a ring of RingSize bytes. Each position in the
 * ring has a single writer. Open applies the line settings, starts TSerialThread and waits for its
 * first SignalSync. The thread then blocks in WaitForInput, copies what the driver holds into the
 * ring and moves the write position. When a registered terminator is held, it signals the sync
 * event, and it dispatches OnDataRecieved to the UI thread. Recieve searches from the read
 * position, waits on that same event until a deadline, then takes the text and drops the
 * terminator.
 */
#include "devices/SerialPort.h"

#include "platform/PlatformTrace.h"
#include "platform/SysfsTree.h"
#include "base/Assert.h"

#include <cerrno>
#include <chrono>
#include <system_error>

namespace {

// Positions wrap with this mask, which needs RingSize to be a power of two; 65536 gives 65535.
constexpr std::uint32_t kMask = TSerialThread::RingSize - 1;

// The message for an operation refused because the port is closed.
ESerialError Inactive(const char *what)
{
    return ESerialError(std::string("TSerial: Cannot change ") + what + " while inactive.");
}

// The message for a property that may only change while the port is closed.
ESerialError WhileActive(const char *what)
{
    return ESerialError(std::string("TSerial: Cannot change ") + what + " while active.");
}

} // namespace

// ---- receive thread ------------------------------------------------------------------------

TSerialThread::TSerialThread(TSerial &owner)
    : m_owner(owner), m_ring(new char[RingSize]), m_syncCall(std::make_shared<platform::SyncCall>())
{}

// Stopping here keeps the thread from outliving the ring and the owner reference it uses.
TSerialThread::~TSerialThread() { Stop(); }

void TSerialThread::Start()
{
    m_running = true;
    // m_running is set before the thread exists, so Running is already true when Start returns;
    // Body clears it on any exit.
    m_thread = std::thread([this] { Body(); });
}

void TSerialThread::Stop() noexcept
{
    if (!m_thread.joinable())
        return;
    // The flag is set before the wake, so the woken thread sees it at its woken check or loop
    // test.
    m_terminated = true;
    m_wake.Signal();
    m_syncCall->Cancel(); // a thread waiting for the UI thread is released
    // Stop is only called by the owner, never on the thread itself, so join cannot fail with a
    // deadlock; should it fail anyway, the noexcept ends the program rather than leave a thread
    // running on a destroyed port.
    m_thread.join();
}

std::string TSerialThread::Error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

// The distance between the positions modulo the ring: write 10 and read 65530 give (10 - 65530) &
// 65535 = 16. The acquire load makes the counted bytes visible to the UI thread.
std::uint32_t TSerialThread::Held() const
{
    return (m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed)) & kMask;
}

void TSerialThread::SetWaitTerminator(const std::string &terminator)
{
    std::lock_guard lock(m_mutex);
    m_terminator = terminator;
}

void TSerialThread::Body()
{
    // The start handshake of Open.
    m_owner.SignalSync();
    try {
        platform::TtyPort &port = *m_owner.m_port;
        while (!m_terminated) {
            const platform::TtyReadiness ready = port.WaitForInput(m_wake);
            // A wake-up ends the loop only when Stop asked for it; otherwise input and hang-up are
            // still examined in this pass.
            if (ready.woken && m_terminated)
                break;
            if (ready.input)
                Receive(); // what arrived before a hang-up is still taken in
            // After a hang-up the loop keeps running while the driver still holds bytes, so all of
            // them are read before the error ends the thread.
            if (ready.lineGone && port.BytesAvailable() == 0)
                throw std::system_error(EIO, std::generic_category(), m_owner.m_comPort); // the line is gone
        }
    } catch (const std::exception &e) {
        // Errors on the thread never reach the caller: the port stays open but receives nothing
        // more until it is closed and opened again.
        {
            std::lock_guard lock(m_mutex);
            m_error = e.what();
        }
        platform::trace(std::string("TSerial receive thread ended: ") + e.what());
    }
    m_running = false;
}

void TSerialThread::Receive()
{
    platform::TtyPort &port = *m_owner.m_port;
    std::uint32_t remaining = static_cast<std::uint32_t>(port.BytesAvailable());
    if (remaining == 0)
        return;
    // Each chunk stops at the physical end of the ring so ReadSome fills one contiguous span. With
    // write at 65000 and 1000 bytes waiting, the first chunk is 536, write wraps to 0, and the
    // second chunk is 464.
    while (remaining > 0) {
        const std::uint32_t write = m_write.load(std::memory_order_relaxed);
        const std::uint32_t held = (write - m_read.load(std::memory_order_acquire)) & kMask;
        const std::uint32_t free = RingSize - held;
        const std::uint32_t chunk = std::min(remaining, RingSize - write);
        // The ring never fills completely: a full ring would look empty.
        if (chunk >= free)
            throw ESerialError("TSerial: Out of Rx bufferspace");
        const std::size_t got = port.ReadSome(m_ring.get() + write, chunk);
        if (got < chunk)
            throw ESerialError("Huh?");
        // The release store publishes the bytes before the new write position becomes visible to
        // Search and Take.
        m_write.store((write + chunk) & kMask, std::memory_order_release);
        remaining -= chunk;
    }
    // The terminator is copied under the lock so the scan runs without holding it while Recieve
    // registers or clears it.
    std::string terminator;
    {
        std::lock_guard lock(m_mutex);
        terminator = m_terminator;
    }
    if (!terminator.empty() && HoldsTerminator(terminator))
        m_owner.SignalSync();
    if (m_owner.OnDataRecieved)
        platform::SyncCall::Run(m_owner.m_dispatcher, m_syncCall, [this] { m_owner.DoDataRecieved(); });
}

// Tries every start offset from the read position, wrapping through the mask. If fewer bytes are
// held than the terminator is long, no offset is tried.
bool TSerialThread::HoldsTerminator(const std::string &terminator) const
{
    const std::uint32_t read = m_read.load(std::memory_order_acquire);
    const std::uint32_t held = (m_write.load(std::memory_order_relaxed) - read) & kMask;
    const std::uint32_t length = static_cast<std::uint32_t>(terminator.size());
    for (std::uint32_t i = 0; i + length <= held; ++i) {
        std::uint32_t k = 0;
        while (k < length && m_ring[(read + i + k) & kMask] == terminator[k])
            ++k;
        if (k == length)
            return true;
    }
    return false;
}

// Returns the first match offset from the read position, starting at m_resume so rejected bytes
// are not scanned again. With 10 bytes held, a 2-byte terminator and no match, i stops at 9,
// m_resume becomes 8, and the next call starts at offset 8.
std::int64_t TSerialThread::Search(const std::string &terminator)
{
    TW_ASSERT(!terminator.empty(), "UnitSerial");
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    const std::int64_t held = Held();
    const auto length = static_cast<std::int64_t>(terminator.size());
    std::int64_t i = m_resume < 0 ? 0 : m_resume;
    std::int64_t found = -1;
    for (; i <= held - length; ++i) {
        std::int64_t k = 0;
        while (k < length &&
               m_ring[(read + static_cast<std::uint32_t>(i + k)) & kMask] == terminator[static_cast<std::size_t>(k)])
            ++k;
        if (k == length) {
            found = i;
            break;
        }
    }
    // The next search resumes here, re-examining the last bytes that could start a terminator.
    m_resume = i - 1;
    return found;
}

// Copies in two parts when the unread bytes wrap. Read 65530 and count 10 give 6 bytes from the
// end and 4 from the start, and read becomes 4. The release store frees the space only after the
// copy.
std::string TSerialThread::Take(std::uint32_t count)
{
    TW_ASSERT(count <= Held(), "UnitSerial");
    const std::uint32_t read = m_read.load(std::memory_order_relaxed);
    std::string text(count, '\0');
    const std::uint32_t first = std::min(count, RingSize - read);
    std::copy(m_ring.get() + read, m_ring.get() + read + first, text.begin());
    std::copy(m_ring.get(), m_ring.get() + (count - first), text.begin() + first);
    m_read.store((read + count) & kMask, std::memory_order_release);
    // Offsets kept by Search are relative to the old read position and no longer apply.
    m_resume = -1;
    return text;
}

void TSerialThread::Discard(std::uint32_t count)
{
    TW_ASSERT(count <= Held(), "UnitSerial");
    m_read.store((m_read.load(std::memory_order_relaxed) + count) & kMask, std::memory_order_release);
    m_resume = -1;
}

// ---- the component -------------------------------------------------------------------------

TSerial::TSerial(platform::IUiDispatcher &dispatcher) : m_dispatcher(dispatcher) {}

// The handlers are emptied first so DoDataRecieved finds none during the Close below. Close errors
// are swallowed because the destructor must not throw.
TSerial::~TSerial()
{
    OnDataRecieved = nullptr;
    OnDataTransmitted = nullptr;
    if (Active()) {
        try {
            Close();
        } catch (...) {
        }
    }
}

void TSerial::SetCOMPort(const std::string &port)
{
    if (Active())
        throw WhileActive("COMPort property");
    m_comPort = port;
}

void TSerial::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active)
        Open();
    else
        Close();
}

platform::TtyLineSettings TSerial::LineSettings() const
{
    platform::TtyLineSettings s;
    s.baudRate = m_baudRate;
    s.byteSize = m_byteSize;
    switch (m_parity) {
    case spEven:
        s.parity = platform::TtyParity::Even;
        break;
    case spMark:
        s.parity = platform::TtyParity::Mark;
        break;
    case spNone:
        s.parity = platform::TtyParity::None;
        break;
    case spOdd:
        s.parity = platform::TtyParity::Odd;
        break;
    }
    s.stopBits = m_stopBits == ssOne   ? platform::TtyStopBits::One
                 : m_stopBits == ssTwo ? platform::TtyStopBits::Two
                                       : platform::TtyStopBits::OneAndHalf;
    s.parityChecking = ParityChecking();
    // CTS flow is on when OutxCtsFlow is set or RTS is in handshake mode.
    s.ctsFlow = OutxCtsFlow() || RTS() == sRTSHandshake;
    s.outX = OutX();
    s.inX = InX();
    // DTR and RTS are raised for every mode but Disable, handshake included.
    s.dtr = DTR() != sDTRDisable;
    s.rts = RTS() != sRTSDisable;
    return s;
}

// While open, the change is made on a probe and its settings sent to the port first. If Apply
// throws, change never runs on this object. While closed, the value is only stored and applies at
// the next Open.
void TSerial::Reconfigure(const std::function<void(TSerial &)> &change)
{
    if (Active()) {
        // Try the changed settings on a copy first, so a refused setting leaves the value as it was.
        TSerial probe(m_dispatcher);
        probe.m_baudRate = m_baudRate;
        probe.m_byteSize = m_byteSize;
        probe.m_parity = m_parity;
        probe.m_stopBits = m_stopBits;
        probe.m_flags = m_flags;
        change(probe);
        m_port->Apply(probe.LineSettings());
    }
    change(*this);
}

void TSerial::SetBaudRate(int value)
{
    if (value < 300)
        throw ESerialError("TSerial: Baudrate value invalid");
    Reconfigure([value](TSerial &s) { s.m_baudRate = value; });
}

void TSerial::SetByteSize(int value)
{
    if (value < 5 || value > 8)
        throw ESerialError("TSerial: ByteSize value invalid");
    Reconfigure([value](TSerial &s) { s.m_byteSize = value; });
}

void TSerial::SetParity(TSerialParity value)
{
    Reconfigure([value](TSerial &s) { s.m_parity = value; });
}

void TSerial::SetStopBits(TSerialStopBits value)
{
    Reconfigure([value](TSerial &s) { s.m_stopBits = value; });
}

void TSerial::SetRxBufferSize(int value)
{
    if (Active())
        throw WhileActive("RxBufferSize property");
    if (value <= 0)
        throw ESerialError("TSerial: RxBufferSize value invalid");
    // The limits are derived from the size: 8192 gives XOff 4096 and XOn 6144, the defaults.
    m_rxBufferSize = value;
    m_xOffLimit = value / 2;
    m_xOnLimit = (value / 4) * 3;
}

void TSerial::SetTxBufferSize(int value)
{
    if (Active())
        throw WhileActive("TxBufferSize property");
    if (value <= 0)
        throw ESerialError("TSerial: TxBufferSize value invalid");
    m_txBufferSize = value;
}

void TSerial::SetXOnLimit(int value)
{
    Reconfigure([value](TSerial &s) { s.m_xOnLimit = value; });
}

void TSerial::SetXOffLimit(int value)
{
    Reconfigure([value](TSerial &s) { s.m_xOffLimit = value; });
}

// Sets or clears one bit of m_flags; bit 8 (OutX) uses the mask 0x100.
void TSerial::SetFlag(int bit, bool value)
{
    Reconfigure(
        [bit, value](TSerial &s) { s.m_flags = value ? (s.m_flags | (1u << bit)) : (s.m_flags & ~(1u << bit)); });
}

void TSerial::SetDTR(TSerialDTR value)
{
    // Takes effect at the next opening.
    m_flags = (m_flags & ~(3u << 4)) | (static_cast<std::uint32_t>(value) << 4);
}

void TSerial::SetRTS(TSerialRTS value)
{
    // RTS occupies bits 12 and 13; with the default 0x1011 it reads 1, sRTSEnable. The value is
    // only stored, as in SetDTR.
    m_flags = (m_flags & ~(3u << 12)) | (static_cast<std::uint32_t>(value) << 12);
}

void TSerial::SignalSync()
{
    std::lock_guard lock(m_syncMutex);
    m_syncSignalled = true;
    m_syncCond.notify_all();
}

// m_port is set only after opening and configuring succeed, so a failure there leaves nothing to
// undo. It must be set before Start because Body dereferences it.
void TSerial::Open()
{
    TW_ASSERT(!Active(), "UnitSerial");
    auto port = std::make_unique<platform::TtyPort>(m_comPort); // the system's error when it fails
    port->Apply(LineSettings());
    m_port = std::move(port);
    try {
        {
            std::lock_guard lock(m_syncMutex);
            // Clears any stale signal so only the new thread's handshake satisfies the wait.
            m_syncSignalled = false;
        }
        m_thread = std::make_unique<TSerialThread>(*this);
        m_thread->Start();
        std::unique_lock lock(m_syncMutex);
        // Waits up to 1000 ms for Body's first SignalSync. On a timeout or any throw, Close stops
        // the thread and releases the port before the rethrow.
        if (!m_syncCond.wait_for(lock, std::chrono::milliseconds(1000), [this] { return m_syncSignalled; }))
            throw ESerialError("TSerial: Thread sync timeout.");
        // Consumed here so Recieve cannot take the handshake for a terminator report.
        m_syncSignalled = false;
    } catch (...) {
        Close();
        throw;
    }
}

// The thread is joined before the port is released, because Body and Receive use the port until
// they return.
void TSerial::Close()
{
    TW_ASSERT(Active(), "UnitSerial");
    if (m_thread) {
        m_thread->Stop();
        m_thread.reset();
    }
    m_port.reset();
}

void TSerial::DoDataRecieved()
{
    if (OnDataRecieved)
        OnDataRecieved(*this);
}

void TSerial::DoDataTransmitted()
{
    if (OnDataTransmitted)
        OnDataTransmitted(*this);
}

// With "AB\r\nC" held and the terminator "\r\n", at is 2: "AB" is returned, two bytes are
// discarded and "C" stays. A Timeout of zero or less means one search and no wait.
std::string TSerial::Recieve(const std::string &Terminator, int Timeout)
{
    if (!Active())
        throw Inactive("Recieve method");
    TW_ASSERT(!Terminator.empty(), "UnitSerial");
    TSerialThread &thread = *m_thread;
    const auto length = static_cast<std::uint32_t>(Terminator.size());
    std::int64_t at = thread.Search(Terminator);
    if (at < 0 && Timeout > 0) {
        // The thread reports a terminator whenever one is held while a wait is registered, so a
        // report can also come late, for a line an earlier call already took: a wake-up only
        // means "search again", until the time is up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout);
        thread.SetWaitTerminator(Terminator);
        for (;;) {
            // The first pass finds what arrived between the search above and the registration.
            at = thread.Search(Terminator);
            if (at >= 0)
                break;
            std::unique_lock lock(m_syncMutex);
            // False only when the deadline passes without a signal; the loop then ends with at
            // still -1.
            if (!m_syncCond.wait_until(lock, deadline, [this] { return m_syncSignalled; }))
                break;
            m_syncSignalled = false;
        }
        thread.SetWaitTerminator(std::string());
        {
            std::lock_guard lock(m_syncMutex);
            m_syncSignalled = false;
        }
        // After a timeout the resume offset is dropped, so the next call, with any terminator,
        // scans from the read position.
        if (at < 0)
            thread.ResetResume();
    }
    if (at < 0)
        return std::string();
    std::string text = thread.Take(static_cast<std::uint32_t>(at));
    thread.Discard(length);
    return text;
}

// Appends to List without clearing it. A port passes when no manufacturer is given, when its
// manufacturer is unknown, or when the manufacturer contains the text.
bool EnumerateComPorts(std::vector<TComPortEntry> &List, const std::string &Manufacturer, const std::string &sysfsRoot,
                       const std::string &devRoot)
{
    if (!platform::sysfs::CanList(sysfsRoot + "/class/tty"))
        return false;
    for (const platform::SerialPortInfo &port : platform::EnumerateTtyPorts(sysfsRoot, devRoot)) {
        if (!Manufacturer.empty() && port.manufacturer && port.manufacturer->find(Manufacturer) == std::string::npos)
            continue;
        List.push_back({port.friendlyName, port.path});
    }
    return true;
}
