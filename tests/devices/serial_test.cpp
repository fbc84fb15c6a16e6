// TSerial on pseudo-terminals (real ttys): properties and their checks, receiving through the
// ring buffer, terminator search, time-outs, overflow, hang-up, synchronised events; port listing
// over a fake sysfs tree.
#include "FakeSysfs.h"
#include "../support/PseudoTerminal.h"
#include "../support/SystemHelpers.h"
#include "base/Assert.h"
#include "devices/SerialPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <type_traits>

using namespace std::chrono_literals;

namespace {

// Runs f and expects an ESerialError with exactly this message; returning normally is a failure,
// and any other exception is not caught here, so it fails the test by itself.
template <class F> void ExpectMessage(F &&f, const std::string &message)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const ESerialError &e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

// Fixture on a real pseudo-terminal; members are destroyed in reverse order, so serial goes before
// pty and loop.
class SerialTest : public ::testing::Test {
protected:
    void OpenPort()
    {
        serial.SetCOMPort(pty.slavePath());
        serial.SetActive(true);
        // An ASSERT in a helper only leaves the helper; the calling test goes on after it.
        ASSERT_TRUE(serial.Active());
    }
    // Lets the receive thread take in what was sent.
    bool WaitBuffered(std::uint32_t bytes)
    {
        // Bytes arrive through a receive thread, so Buffered is polled while the loop runs, for at
        // most 5 s.
        return loop.ProcessUntil([&] { return serial.Buffered() >= bytes; }, 5s);
    }

    platform::LoopDispatcher loop;
    testsupport::PseudoTerminal pty;
    TSerial serial{loop};
};

} // namespace

// The catch clause names the base class, so an ESerialError refusal is caught as an EDeviceError.
TEST(SerialProperties, RefusalsShareTheDeviceErrorBase)
{
    static_assert(std::is_base_of_v<EDeviceError, ESerialError>);
    static_assert(std::is_base_of_v<std::runtime_error, EDeviceError>);
    platform::LoopDispatcher loop;
    TSerial s(loop);
    try {
        s.SetByteSize(9);
        ADD_FAILURE() << "no exception";
    } catch (const EDeviceError &e) {
        EXPECT_EQ(std::string(e.what()), "TSerial: ByteSize value invalid");
    }
}

// Defaults of a new, closed port, then range checks where a refused value leaves the old one: 299
// baud is refused and 9600 stays, while 300 is accepted; byte sizes 4 and 9 are refused and 5 is
// accepted.
TEST(SerialProperties, DefaultsAndChecks)
{
    platform::LoopDispatcher loop;
    TSerial s(loop);
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.BaudRate(), 9600);
    EXPECT_EQ(s.ByteSize(), 8);
    EXPECT_EQ(s.Parity(), spNone);
    EXPECT_EQ(s.StopBits(), ssOne);
    EXPECT_EQ(s.RxBufferSize(), 8192);
    EXPECT_EQ(s.TxBufferSize(), 8192);
    EXPECT_EQ(s.XOnLimit(), 6144);
    EXPECT_EQ(s.XOffLimit(), 4096);
    EXPECT_EQ(s.FlagWord(), 0x1011u);
    EXPECT_EQ(s.DTR(), sDTREnable);
    EXPECT_EQ(s.RTS(), sRTSEnable);

    ExpectMessage([&] { s.SetBaudRate(299); }, "TSerial: Baudrate value invalid");
    EXPECT_EQ(s.BaudRate(), 9600);
    s.SetBaudRate(300);
    EXPECT_EQ(s.BaudRate(), 300);
    ExpectMessage([&] { s.SetByteSize(4); }, "TSerial: ByteSize value invalid");
    ExpectMessage([&] { s.SetByteSize(9); }, "TSerial: ByteSize value invalid");
    s.SetByteSize(5);
    EXPECT_EQ(s.ByteSize(), 5);
    ExpectMessage([&] { s.SetRxBufferSize(0); }, "TSerial: RxBufferSize value invalid");
    ExpectMessage([&] { s.SetTxBufferSize(-1); }, "TSerial: TxBufferSize value invalid");
    // The flow limits follow the receive buffer: half of it for XOff and three quarters for XOn,
    // so 1000 gives 500 and 750, as 8192 gave 4096 and 6144.
    s.SetRxBufferSize(1000);
    EXPECT_EQ(s.XOffLimit(), 500);
    EXPECT_EQ(s.XOnLimit(), 750);
    // Recieve needs an open port, even with a zero timeout.
    ExpectMessage([&] { s.Recieve("\r\n", 0); }, "TSerial: Cannot change Recieve method while inactive.");
}

// Each flag setter toggles exactly one bit of FlagWord above the default 0x1011, and clearing it
// restores the default; a fresh TSerial per case keeps other bits out.
TEST(SerialProperties, FlagBits)
{
    struct Case {
        // Pointers to member functions let one table drive every setter and getter pair.
        void (TSerial::*set)(bool);
        bool (TSerial::*get)() const;
        int bit;
    };
    const Case cases[] = {
        {&TSerial::SetParityChecking, &TSerial::ParityChecking, 1},
        {&TSerial::SetOutxCtsFlow, &TSerial::OutxCtsFlow, 2},
        {&TSerial::SetOutxDsrFlow, &TSerial::OutxDsrFlow, 3},
        {&TSerial::SetDsrSensitivity, &TSerial::DsrSensitivity, 6},
        {&TSerial::SetTXContinueOnXoff, &TSerial::TXContinueOnXoff, 7},
        {&TSerial::SetOutX, &TSerial::OutX, 8},
        {&TSerial::SetInX, &TSerial::InX, 9},
        {&TSerial::SetErrorChar, &TSerial::ErrorChar, 10},
        {&TSerial::SetDiscardNullBytes, &TSerial::DiscardNullBytes, 11},
        {&TSerial::SetAbortOnError, &TSerial::AbortOnError, 14},
    };
    platform::LoopDispatcher loop;
    for (const Case &c : cases) {
        TSerial s(loop);
        EXPECT_FALSE((s.*c.get)());
        (s.*c.set)(true);
        EXPECT_TRUE((s.*c.get)());
        EXPECT_EQ(s.FlagWord(), 0x1011u | (1u << c.bit)) << c.bit;
        (s.*c.set)(false);
        EXPECT_EQ(s.FlagWord(), 0x1011u);
    }
    TSerial s(loop);
    // The DTR and RTS modes are not among the single bits above: 0x1011 becomes 0x1021 with DTR
    // handshake, 0x3021 once RTS toggles too, and 0x0001 with both disabled.
    s.SetDTR(sDTRHandshake);
    EXPECT_EQ(s.FlagWord(), 0x1021u);
    s.SetRTS(sRTSToggle);
    EXPECT_EQ(s.FlagWord(), 0x3021u);
    s.SetDTR(sDTRDisable);
    s.SetRTS(sRTSDisable);
    EXPECT_EQ(s.FlagWord(), 0x0001u);
}

// On an open port the port name and buffer sizes are refused with a message naming the property,
// while line settings take effect at once.
TEST_F(SerialTest, ActivePortRefusesChangesThatNeedAClosedPort)
{
    OpenPort();
    ExpectMessage([&] { serial.SetCOMPort("/dev/ttyS9"); }, "TSerial: Cannot change COMPort property while active.");
    ExpectMessage([&] { serial.SetRxBufferSize(100); }, "TSerial: Cannot change RxBufferSize property while active.");
    ExpectMessage([&] { serial.SetTxBufferSize(100); }, "TSerial: Cannot change TxBufferSize property while active.");
    EXPECT_EQ(serial.COMPort(), pty.slavePath());
    // Line settings change on the open port.
    try {
        serial.SetBaudRate(19200);
    } catch (const std::exception &e) {
        FAIL() << e.what();
    }
    serial.SetStopBits(ssTwo);
    EXPECT_EQ(serial.StopBits(), ssTwo);
    EXPECT_EQ(serial.BaudRate(), 19200);
    // Some lines refuse some settings (a pseudo-terminal takes no parity or byte size): a refused
    // change keeps the value the line really has.
    bool refused = false;
    try {
        serial.SetParity(spEven);
    } catch (const std::system_error &) {
        refused = true;
    }
    EXPECT_EQ(serial.Parity(), refused ? spNone : spEven);
    refused = false;
    try {
        serial.SetByteSize(7);
    } catch (const std::system_error &) {
        refused = true;
    }
    EXPECT_EQ(serial.ByteSize(), refused ? 8 : 7);
    // A speed the line cannot take leaves the old value.
    EXPECT_THROW(serial.SetBaudRate(12345), std::system_error);
    EXPECT_EQ(serial.BaudRate(), 19200);
    serial.SetActive(true); // already active: nothing happens
    serial.SetActive(false);
    EXPECT_FALSE(serial.Active());
    // After SetActive(false), a direct Close throws EInternalError.
    EXPECT_THROW(serial.Close(), EInternalError);
}

// Open failures throw std::system_error whose text includes the path and whose code is the errno,
// e.g. ENOENT for a missing node; the port stays inactive.
TEST_F(SerialTest, OpenFailuresCarryTheSystemMessage)
{
    serial.SetCOMPort("/dev/tallywise-no-such-port");
    try {
        serial.SetActive(true);
        ADD_FAILURE();
    } catch (const std::system_error &e) {
        EXPECT_NE(std::string(e.what()).find("/dev/tallywise-no-such-port"), std::string::npos);
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    EXPECT_FALSE(serial.Active());
    // /dev/null exists but is not a terminal, so opening it as a serial port also fails.
    serial.SetCOMPort("/dev/null");
    EXPECT_THROW(serial.SetActive(true), std::system_error);
    EXPECT_FALSE(serial.Active());
    // Exclusive: a second opener is refused while the first has it (root may override that).
    OpenPort();
    TSerial other(loop);
    other.SetCOMPort(pty.slavePath());
    // The second open is only checked when the test does not run as root.
    if (!testsupport::RunningAsRoot()) {
        EXPECT_THROW(other.SetActive(true), std::system_error);
    }
}

// Each Recieve takes one line and drops the terminator; an empty line and "no complete line yet"
// both come back as an empty string.
TEST_F(SerialTest, ReceivesLinesUpToTheTerminator)
{
    OpenPort();
    pty.Send("first\r\nsecond\r\n\r\nthird");
    EXPECT_EQ(serial.Recieve("\r\n", 2000), "first");
    EXPECT_EQ(serial.Recieve("\r\n", 2000), "second");
    EXPECT_EQ(serial.Recieve("\r\n", 2000), "") << "an empty line";
    // "third" is 5 bytes; waiting for them makes sure the zero-timeout call below sees them.
    ASSERT_TRUE(WaitBuffered(5));
    EXPECT_EQ(serial.Recieve("\r\n", 0), "") << "no terminator yet";
    EXPECT_EQ(serial.Buffered(), 5u) << "the bytes stay buffered";
    // A 50 ms timeout without a terminator also returns empty and keeps the bytes.
    EXPECT_EQ(serial.Recieve("\r\n", 50), "");
    pty.Send(" line\r\n");
    // The new bytes join the buffered "third" into one line, after which the buffer is empty.
    EXPECT_EQ(serial.Recieve("\r\n", 2000), "third line");
    EXPECT_EQ(serial.Buffered(), 0u);
    // An empty terminator is rejected as an internal error.
    EXPECT_THROW(serial.Recieve("", 0), EInternalError);
}

// A CR alone does not end a "\r\n" line; the bytes stay buffered until the LF arrives, whether
// that happens before a polling call or during a waiting one.
TEST_F(SerialTest, TerminatorSplitAcrossTwoReads)
{
    OpenPort();
    pty.Send("xyz\r");
    ASSERT_TRUE(WaitBuffered(4));
    EXPECT_EQ(serial.Recieve("\r\n", 0), "");
    pty.Send("\n");
    ASSERT_TRUE(WaitBuffered(5));
    EXPECT_EQ(serial.Recieve("\r\n", 0), "xyz");
    // And while waiting for it.
    pty.Send("abc\r");
    ASSERT_TRUE(WaitBuffered(4));
    // The LF is sent 50 ms into a 5 s Recieve, so the call must notice a terminator completed
    // while it waits.
    std::thread late([this] {
        std::this_thread::sleep_for(50ms);
        pty.Send("\nrest");
    });
    EXPECT_EQ(serial.Recieve("\r\n", 5000), "abc");
    late.join();
}

// Lines that keep arriving while Recieve takes them: the receive thread may report a terminator
// of a line already taken, after that Recieve ended; the next Recieve must not take that report
// for its own line and must go on waiting for it.
TEST_F(SerialTest, LinesArrivingWhileTheyAreTakenComeOutWhole)
{
    OpenPort();
    // 50000 lines make the race between the receive thread's reports and Recieve likely to happen.
    constexpr int kLines = 50000;
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // stop lets the writer end early when the reader gives up after three wrong lines.
        for (int i = 0; i < kLines && !stop; ++i) {
            // A byte at a time, so that a line is often partly there when Recieve looks; never
            // far ahead of the reader, so that the ring cannot fill.
            while (i - taken > 1000 && !stop)
                std::this_thread::yield();
            for (char c : "line " + std::to_string(i) + "\n")
                pty.Send(std::string(1, c));
        }
    });
    int wrong = 0;
    // taken counts the lines read and throttles the writer; at most three failures are reported.
    for (int i = 0; i < kLines && wrong < 3; ++i, ++taken) {
        std::string got;
        try {
            got = serial.Recieve("\n", 5000);
        } catch (const std::exception &e) {
            // A thrown time-out or error becomes the compared text, so it counts as a wrong line
            // instead of ending the test.
            got = e.what();
        }
        if (got != "line " + std::to_string(i)) {
            ++wrong;
            ADD_FAILURE() << "line " << i << ": " << got;
        }
    }
    stop = true;
    writer.join();
}

TEST_F(SerialTest, TextWrappingAroundTheRingComesOutInOrder)
{
    OpenPort();
    // Move the positions close to the end of the ring.
    const std::string filler(999, 'f');
    // 65 lines of 1000 bytes move both positions to 65000; with the 65535 bytes the ring holds,
    // the 2002-byte line below must wrap past its end.
    for (int i = 0; i < 65; ++i) {
        pty.Send(filler + "\n");
        ASSERT_EQ(serial.Recieve("\n", 5000), filler);
    }
    std::string line;
    // Letters a to z repeat, so a piece out of order would change the text.
    for (int i = 0; i < 2000; ++i)
        line += static_cast<char>('a' + i % 26);
    pty.Send(line + "\r\n");
    EXPECT_EQ(serial.Recieve("\r\n", 5000), line);
}

// With the ring full, one more byte ends the receive thread with an error, while the port stays
// open and every buffered line can still be read.
TEST_F(SerialTest, OverflowEndsTheThreadButKeepsWhatIsBuffered)
{
    OpenPort();
    // 4095 lines of 16 bytes and 15 more: exactly the 65535 bytes the ring can hold.
    std::string data;
    // Each line is "line " plus nine digits plus CR LF, 16 bytes; 4095 of them give 65520, and the
    // tail cut to 15 bytes makes 65535.
    for (int i = 0; i < 4095; ++i) {
        char line[17];
        std::snprintf(line, sizeof line, "line %09d\r\n", i);
        data += line;
    }
    data += "tail-without-end";
    data.resize(65535);
    pty.Send(data);
    ASSERT_TRUE(WaitBuffered(65535));
    // At exactly full the thread still receives; only the next byte overflows.
    EXPECT_TRUE(serial.Receiving());
    pty.Send("!");
    ASSERT_TRUE(loop.ProcessUntil([&] { return !serial.Receiving(); }, 5s));
    EXPECT_EQ(serial.ReceiveError(), "TSerial: Out of Rx bufferspace");
    EXPECT_TRUE(serial.Active());
    EXPECT_EQ(serial.Recieve("\r\n", 0), "line 000000000");
    EXPECT_EQ(serial.Recieve("\r\n", 0), "line 000000001");
    for (int i = 2; i < 4094; ++i)
        serial.Recieve("\r\n", 0);
    EXPECT_EQ(serial.Recieve("\r\n", 0), "line 000004094");
    EXPECT_EQ(serial.Recieve("\r\n", 0), "");
    EXPECT_EQ(serial.Buffered(), 15u);
    // Closing and opening again receives anew.
    serial.SetActive(false);
    serial.SetActive(true);
    pty.Send("again\r\n");
    // The byte that did not fit waited in the line's own queue.
    EXPECT_EQ(serial.Recieve("\r\n", 5000), "!again");
}

// OnDataRecieved runs on the thread that runs the loop, not on the receive thread, and the handler
// drains every complete line with zero-timeout Recieve calls until one returns an empty string.
TEST_F(SerialTest, ReceptionEventRunsOnTheDispatcherThread)
{
    std::vector<std::string> lines;
    const auto uiThread = std::this_thread::get_id();
    bool onUiThread = true;
    serial.OnDataRecieved = [&](TSerial &s) {
        onUiThread = onUiThread && std::this_thread::get_id() == uiThread;
        for (std::string line; !(line = s.Recieve("\r\n", 0)).empty();)
            lines.push_back(line);
    };
    OpenPort();
    // "three" is split across two writes, so one event may see only "thr" and a later one the
    // rest.
    pty.Send("one\r\ntwo\r\nthr");
    pty.Send("ee\r\n");
    ASSERT_TRUE(loop.ProcessUntil([&] { return lines.size() == 3; }, 5s));
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_TRUE(onUiThread);
}

// Closing cancels a synchronised call already queued on the loop, and closing from inside the
// handler must return rather than hang.
TEST_F(SerialTest, ClosingWhileAnEventWaitsDoesNotHang)
{
    int calls = 0;
    serial.OnDataRecieved = [&](TSerial &) { ++calls; };
    OpenPort();
    pty.Send("pending\r\n");
    // Give the thread time to queue its synchronised call, which nobody runs yet.
    std::this_thread::sleep_for(100ms);
    serial.SetActive(false);
    EXPECT_FALSE(serial.Active());
    // Runs everything the loop holds; the cancelled call must not be among it.
    loop.ProcessPending();
    EXPECT_EQ(calls, 0) << "a cancelled call never runs";
    // And from inside the handler itself.
    serial.OnDataRecieved = [&](TSerial &s) {
        ++calls;
        s.SetActive(false);
    };
    // Reopened with the new handler, whose own SetActive(false) must leave the port closed.
    serial.SetActive(true);
    pty.Send("x\r\n");
    ASSERT_TRUE(loop.ProcessUntil([&] { return calls == 1; }, 5s));
    EXPECT_FALSE(serial.Active());
}

// A hang-up ends reception with a non-empty ReceiveError while Active stays true, and the line
// received before it remains readable.
TEST_F(SerialTest, HangUpEndsReception)
{
    OpenPort();
    pty.Send("last words\r\n");
    // "last words\r\n" is 12 bytes.
    ASSERT_TRUE(WaitBuffered(12));
    pty.HangUp();
    ASSERT_TRUE(loop.ProcessUntil([&] { return !serial.Receiving(); }, 5s));
    EXPECT_FALSE(serial.ReceiveError().empty());
    EXPECT_TRUE(serial.Active());
    EXPECT_EQ(serial.Recieve("\r\n", 0), "last words");
}

// USB, platform and PNP serial devices are listed; a legacy slot of type 0 and a virtual console
// are left out, and the entries come in alphabetical order of the port path, as the expectation
// fixes.
TEST(EnumerateComPorts, ListsHardwarePortsAndFiltersByManufacturer)
{
    FakeSysfs sys;
    const std::string prolific =
        sys.AddUsbDevice("1-3", "Prolific Technology Inc.", "USB-Serial Controller", "067b", "2303");
    sys.AddUsbTty(prolific, "ttyUSB0", "ttyUSB0");
    const std::string ftdi = sys.AddUsbDevice("1-4", "FTDI", "FT232R USB UART", "0403", "6001");
    sys.AddUsbTty(ftdi, "ttyUSB1", "ttyUSB1");
    // An empty manufacturer string is treated like one that cannot be read, so the filter below
    // keeps this port.
    const std::string modem = sys.AddUsbDevice("1-5", "", "", "1234", "0001"); // no manufacturer string
    sys.AddUsbTty(modem, "ttyACM0", "ttyACM0");
    // Legacy 8250 slots: one without a UART, one with.
    sys.MakeDir("devices/platform/serial8250/tty/ttyS0");
    sys.Link("devices/platform/serial8250/driver", "bus/platform/drivers/serial8250");
    sys.Link("devices/platform/serial8250/tty/ttyS0/device", "devices/platform/serial8250");
    sys.Write("devices/platform/serial8250/tty/ttyS0/type", "0\n");
    sys.Link("class/tty/ttyS0", "devices/platform/serial8250/tty/ttyS0");
    // ttyS1 has a driver and no type file, so it is listed.
    sys.MakeDir("devices/pnp0/00:05/tty/ttyS1");
    sys.Link("devices/pnp0/00:05/driver", "bus/pnp/drivers/serial");
    sys.Link("devices/pnp0/00:05/tty/ttyS1/device", "devices/pnp0/00:05");
    sys.Link("class/tty/ttyS1", "devices/pnp0/00:05/tty/ttyS1");
    // A virtual console has no device behind it.
    sys.MakeDir("devices/virtual/tty/tty1");
    sys.Link("class/tty/tty1", "devices/virtual/tty/tty1");

    std::vector<TComPortEntry> all;
    ASSERT_TRUE(EnumerateComPorts(all, "", sys.root(), "/dev"));
    std::vector<std::string> ports;
    for (const auto &e : all)
        ports.push_back(e.Port);
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
    // USB entries show the product string with the tty name in parentheses; the others show just
    // the tty name.
    EXPECT_EQ(all[2].Text, "USB-Serial Controller (ttyUSB0)");
    EXPECT_EQ(all[1].Text, "ttyS1");

    std::vector<TComPortEntry> filtered;
    // The filter drops only the USB adapter whose manufacturer string does not contain it.
    ASSERT_TRUE(EnumerateComPorts(filtered, "Prolific", sys.root(), "/dev"));
    ports.clear();
    for (const auto &e : filtered)
        ports.push_back(e.Port);
    // Ports whose manufacturer cannot be read stay; a case-sensitive substring decides the rest.
    EXPECT_EQ(ports, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyUSB0"}));
    std::vector<TComPortEntry> none;
    // With the lower-case filter neither USB adapter matches, leaving only the two ports without a
    // manufacturer.
    ASSERT_TRUE(EnumerateComPorts(none, "prolific", sys.root(), "/dev"));
    EXPECT_EQ(none.size(), 2u);

    std::vector<TComPortEntry> missing;
    // A sysfs root that does not exist makes the listing return false.
    EXPECT_FALSE(EnumerateComPorts(missing, "", sys.root() + "/nowhere", "/dev"));
}
