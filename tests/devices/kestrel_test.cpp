// The Kestrel driver against the scale simulator on the simulated HID bus: byte-exact frames,
// the kind probe and version, counting and table reads, table writes as round trips, the limits of
// older firmware, faults, and the broadcasts to the link system.
#include "devices/KestrelSimulator.h"
#include "devices/KestrelDriver.h"
#include "devices/HidDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

using namespace kestrel;

namespace {

// One broadcast as the Listener saw it; defaulted equality lets tests compare whole event
// sequences, and an Exchanged event keeps connected and byDevice false so all such events compare
// equal.
struct Event {
    enum Kind { Connection, Exchanged } kind;
    bool connected = false;
    bool byDevice = false;
    bool operator==(const Event &) const = default;
};

// A component on the link system that listens to the scale, as the screens do.
class Listener : public TNoxComponent, public IKestrelListener {
public:
    Listener() : TNoxComponent(nullptr, "TListener") {}
    // Records the event before any throw, so a test that makes disconnection throw can still check
    // that the broadcast arrived.
    void ConnectionChanged(bool connected, bool byDevice) override
    {
        events.push_back({Event::Connection, connected, byDevice});
        // Throws only for a disconnect, so connect broadcasts in the same test still succeed.
        if (!connected && throwOnDisconnect)
            throw std::runtime_error("listener failed");
    }
    void DataExchanged() override { events.push_back({Event::Exchanged}); }
    // Filters out the DataExchanged entries and keeps the connection events in arrival order, so a
    // test can compare them with an exact expected sequence.
    std::vector<Event> Connections() const
    {
        std::vector<Event> out;
        for (const Event &e : events)
            if (e.kind == Event::Connection)
                out.push_back(e);
        return out;
    }
    // Counts DataExchanged broadcasts, which tests compare with the scale's request log to show
    // one broadcast per request.
    int Exchanges() const
    {
        int n = 0;
        for (const Event &e : events)
            n += e.kind == Event::Exchanged;
        return n;
    }
    // Public so a test can clear it and compare only the events that follow.
    std::vector<Event> events;
    bool throwOnDisconnect = false;
};

// A component that does not implement the interface: never called.
class Bystander : public TNoxComponent {
public:
    Bystander() : TNoxComponent(nullptr, "TBystander") {}
};

// Each case builds its own bus, dispatcher, device list and driver; table-driven tests call
// TearDown and SetUp between rows so every row starts from an empty bus and an empty request log.
class KestrelTest : public ::testing::Test {
protected:
    void SetUp() override { CreateNoxSystem(); }
    // The driver holds a reference to the device list, so it must go before hid; the listener
    // outlives the driver so the closing broadcast still finds it.
    void TearDown() override
    {
        driver.reset();
        hid.reset();
        listener.reset();
        bystander.reset();
        // Leave an empty bus and queue for the next case of a table.
        bus.SetChangeHandler(nullptr);
        for (const std::string &p : bus.EnumeratePaths())
            bus.Unplug(p);
        // Runs anything still queued so the next case starts with an empty queue.
        loop.ProcessPending();
        DestroyNoxSystem();
    }

    // Plugs a scale and lets the first enumeration run: the driver opens it.
    void Start(KestrelSimulator::Config config, bool demo = true, int ioTimeoutMs = TBrenmarkKestrel::IoTimeoutMs)
    {
        // With demo set, the simulator comes preloaded with the demo tables and counting;
        // otherwise tests fill its tables themselves.
        scale = demo ? KestrelSimulator::WithDemoContent(config) : std::make_shared<KestrelSimulator>(config);
        path = bus.Plug(KestrelSimulator::Identity(config.productId), scale);
        // Device changes are posted rather than handled inline, so they reach the device list only
        // when a test calls loop.ProcessPending; the hid check drops a change that arrives after
        // hid is reset.
        bus.SetChangeHandler([this] {
            loop.Post([this] {
                if (hid)
                    hid->DeviceChange(DBT_DEVNODES_CHANGED);
            });
        });
        // Created before the driver so it is already on the link system when the first enumeration
        // broadcasts the connection.
        listener = std::make_unique<Listener>();
        bystander = std::make_unique<Bystander>();
        hid = std::make_unique<THIDDevices>(bus, loop);
        driver = std::make_unique<TBrenmarkKestrel>(*hid);
        // A first-generation scale leaves the kind probe unanswered, so callers pass 50 ms for
        // generation 1 to bound how long the open waits.
        driver->SetIoTimeoutForTesting(ioTimeoutMs);
        // Runs the first enumeration: the driver finds the plugged scale, opens it and sends its
        // opening request, which stays in the request log.
        loop.ProcessPending();
    }

    // Byte 1 of each frame holds the command, so this keeps the frames the scale received for one
    // command in send order.
    std::vector<Frame> RequestsWith(std::uint8_t command) const
    {
        std::vector<Frame> out;
        for (const Frame &f : scale->Requests())
            if (f[1] == command)
                out.push_back(f);
        return out;
    }

    platform::LoopDispatcher loop;
    platform::SimulatedHidBackend bus;
    std::shared_ptr<KestrelSimulator> scale;
    std::string path;
    std::unique_ptr<Listener> listener;
    std::unique_ptr<Bystander> bystander;
    std::unique_ptr<THIDDevices> hid;
    std::unique_ptr<TBrenmarkKestrel> driver;
};

// Bit by bit, independent of the driver's table.
std::uint16_t ReferenceCrc(const std::vector<std::uint8_t> &bytes)
{
    // Initial value 0 and MSB-first shifts with 0x1021, the form CrcIsXmodem checks against the
    // driver's Crc16.
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        // The data byte enters the high byte of the register; each of the eight shifts then folds
        // in the polynomial when the bit shifted out was 1.
        crc ^= static_cast<std::uint16_t>(b << 8);
        for (int i = 0; i < 8; ++i)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Builds a table of items 1 to items with distinct, predictable fields; for i = 1 extended it
// gives value 0x01000005, flags 1, weight 0x7FFFFF - 1000 and variant 1.
TBrenmarkResult MakeTable(const std::string &currency, int items, bool extended)
{
    TBrenmarkResult t;
    t.Currency = currency;
    for (int i = 1; i <= items; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // For non-extended tables the top byte 0x7F makes the value use the full 32-bit field that
        // older firmware writes whole.
        t.Value[at] = i * 5 + (extended ? 0x01000000 : 0x7F000000); // uses the top value bits
        // Extended tables cycle flags through 0 to 3; older ones only 0 and 1.
        t.Flags[at] = static_cast<std::uint8_t>(extended ? i % 4 : i % 2);
        // 0x7FFFFF is the largest weight that fits in 23 bits, so item 1 sits just below the limit
        // RefusedSlotsAndValues enforces.
        t.Weight[at] = 0x7FFFFF - i * 1000;
        if (extended) {
            // Only flags 2 and 3 get a group size; for i = 3, flags 3 gives 23, while flags 0 or 1
            // leaves it 0.
            t.GroupSize[at] = static_cast<std::uint16_t>(t.Flags[at] >= 2 ? 20 + i : 0);
            t.Variant[at] = static_cast<std::uint8_t>(i % 16);
        }
    }
    return t;
}

} // namespace

TEST(KestrelProtocol, CrcIsXmodem)
{
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16(check, sizeof check), 0x31C3); // the published check value of CRC-16/XMODEM
    EXPECT_EQ(Crc16(check, 0), 0);
    // For each command, the CRC in bytes 7 and 8 (high byte first) covers bytes 1 to 6, the
    // command and its five parameters; flipping one parameter bit must make FrameCrcValid reject
    // the frame.
    for (int command : {0xE6, 0xE9, 0xF6, 0xFB, 0xFF}) {
        const Frame f = MakeFrame(static_cast<std::uint8_t>(command), 0x12, 0x55, 0xAA, 0x55, 0xAA);
        // Recomputed with the bitwise reference so a wrong table in the driver cannot also corrupt
        // the expected value.
        const std::uint16_t crc = ReferenceCrc({f[1], f[2], f[3], f[4], f[5], f[6]});
        EXPECT_EQ(f[7], crc >> 8);
        EXPECT_EQ(f[8], crc & 0xFF);
        EXPECT_TRUE(FrameCrcValid(f));
        Frame broken = f;
        broken[4] ^= 1;
        EXPECT_FALSE(FrameCrcValid(broken));
    }
}

// Every uppercase letter has a two-byte code that maps back to itself; lowercase, digits and
// unknown pairs do not map.
TEST(KestrelProtocol, LetterCodesRoundTripAndUnknownPairsReadAsQuestionMark)
{
    for (char c = 'A'; c <= 'Z'; ++c) {
        const auto pair = LetterCode(c);
        ASSERT_TRUE(pair);
        EXPECT_EQ(LetterOfCode((*pair)[0], (*pair)[1]), c);
    }
    EXPECT_EQ(*LetterCode('W'), (std::array<std::uint8_t, 2>{0x65, 0xE0}));
    EXPECT_EQ(*LetterCode('J'), (std::array<std::uint8_t, 2>{0x40, 0xA8}));
    EXPECT_FALSE(LetterCode('a'));
    EXPECT_FALSE(LetterCode('1'));
    EXPECT_EQ(LetterOfCode(0x12, 0x34), '?');
    EXPECT_EQ(LetterOfCode(0xA2, 0x15), '?'); // bytes swapped
    // Slot in the top two bits, item in the low six: 3 << 6 | 63 = 0xFF and 1 << 6 | 1 = 0x41.
    EXPECT_EQ(ItemAddress(3, 63), 0xFF);
    EXPECT_EQ(ItemAddress(1, 1), 0x41);
}

TEST(KestrelProtocol, IndexOfStandardDenomination)
{
    struct Case {
        std::int32_t value;
        std::uint8_t flags;
        int index;
    };
    // Flags 0, 2 and 3 all give 100 index 7, while flags 1 gives 10; -100 with flags 0 lands on
    // the same index 10 as 100 with flags 1; 3, 0 and 100000 with flags 0 have no index (-1).
    const Case cases[] = {
        {1, 0, 0},     {25, 0, 5},  {500, 0, 9}, {100, 0, 7}, {100, 1, 10}, {100000, 1, 19},
        {-100, 0, 10}, {100, 3, 7}, {100, 2, 7}, {3, 0, -1},  {0, 0, -1},   {100000, 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TBrenmarkKestrel::IndexOfStandardDenomination(c.value, c.flags), c.index)
            << c.value << " flags " << int(c.flags);
}

// Each row checks the n-th frame with a given command, byte for byte, after one driver action;
// unused parameter bytes keep the same alternating filler in every frame.
TEST_F(KestrelTest, RequestFramesAreByteExact)
{
    struct Case {
        const char *what;
        KestrelSimulator::Config config;
        std::function<void(TBrenmarkKestrel &)> action;
        std::uint8_t command;
        int occurrence;
        std::array<std::uint8_t, 5> parameters;
    };
    // Config fields in the order used here: product, generation, firmware version.
    const KestrelSimulator::Config ext{2, 2, 4}, old{2, 2, 3}, first{1, 1, 1};
    auto readResult = [](TBrenmarkKestrel &k) {
        TBrenmarkResult r;
        ASSERT_TRUE(k.ReadResult(r));
    };
    auto readTable3 = [](TBrenmarkKestrel &k) {
        TBrenmarkResult r;
        ASSERT_TRUE(k.ReadCurrencyTable(3, r));
    };
    // Selector 0 writes the working set and selector 1 the default set; the default-set rows
    // expect the same parameters under different commands.
    auto writeTable = [](int selector) {
        return [selector](TBrenmarkKestrel &k) {
            TBrenmarkResult t;
            t.Currency = "AZJ";
            t.Value[1] = 0x05123456;
            t.Flags[1] = 3;
            t.Variant[1] = 9;
            t.Weight[1] = 0x123456;
            t.GroupSize[1] = 0x0102;
            ASSERT_TRUE(k.WriteCurrencyTable(2, t, selector));
        };
    };
    auto writeOld = [](TBrenmarkKestrel &k) {
        TBrenmarkResult t;
        t.Currency = "EUR";
        t.Value[1] = static_cast<std::int32_t>(0x81234567u);
        t.Flags[1] = 0;
        t.Weight[1] = 0x010203;
        ASSERT_TRUE(k.WriteCurrencyTable(1, t, 0));
    };
    auto writeKind1 = [](TBrenmarkKestrel &k) {
        TBrenmarkResult t;
        t.Currency = "EUR";
        t.Value[1] = 500;
        t.Flags[1] = 1; // a 5-unit note: position 12
        t.Weight[1] = 0x0A0B0C;
        ASSERT_TRUE(k.WriteCurrencyTable(3, t, 0));
    };
    // letter slot 3 pos 3 is occurrence 11 because a result read asks slots 0 to 3 for positions 1
    // to 3 in order, making 12 letter frames; the kind 1 write clears positions 0 to 19 (20
    // frames) before frame 20 writes the weight at position 12.
    const Case cases[] = {
        {"version", ext, [](TBrenmarkKestrel &) {}, 0xE9, 0, {0xAA, 0x55, 0xAA, 0x55, 0xAA}},
        {"release", ext, [](TBrenmarkKestrel &k) { k.Release(); }, 0xF6, 0, {0x00, 0x55, 0xAA, 0x55, 0xAA}},
        {"info", ext, readResult, 0xF7, 0, {0x00, 0x55, 0xAA, 0x55, 0xAA}},
        {"total", ext, readResult, 0xF8, 0, {0x00, 0x55, 0xAA, 0x55, 0xAA}},
        {"count item 1", ext, readResult, 0xF9, 0, {0x41, 0x55, 0xAA, 0x55, 0xAA}},
        {"count item 2", ext, readResult, 0xF9, 1, {0x42, 0x55, 0xAA, 0x55, 0xAA}},
        {"weight slot 1 item 1", ext, readResult, 0xFA, 0, {0x01, 0x01, 0xAA, 0x55, 0xAA}},
        {"value slot 1 item 1", ext, readResult, 0xFB, 0, {0x41, 0x55, 0xAA, 0x55, 0xAA}},
        {"letter slot 0 pos 1", ext, readResult, 0xFC, 0, {0x00, 0x01, 0xAA, 0x55, 0xAA}},
        {"letter slot 3 pos 3", ext, readResult, 0xFC, 11, {0x03, 0x03, 0xAA, 0x55, 0xAA}},
        {"group size slot 3 item 2", ext, readTable3, 0xE6, 1, {0xC2, 0x55, 0xAA, 0x55, 0xAA}},
        {"value slot 3 item 1", ext, readTable3, 0xFB, 0, {0xC1, 0x55, 0xAA, 0x55, 0xAA}},
        {"write letter A", ext, writeTable(0), 0xFF, 0, {0x02, 0x01, 0x15, 0xA2, 0xAA}},
        {"write letter Z", ext, writeTable(0), 0xFF, 1, {0x02, 0x02, 0x50, 0x09, 0xAA}},
        {"write letter J", ext, writeTable(0), 0xFF, 2, {0x02, 0x03, 0x40, 0xA8, 0xAA}},
        {"write value", ext, writeTable(0), 0xFE, 0, {0x81, 0x9D, 0x12, 0x34, 0x56}},
        {"write value end", ext, writeTable(0), 0xFE, 1, {0x82, 0x00, 0x00, 0x00, 0x00}},
        {"write weight banknote", ext, writeTable(0), 0xFD, 0, {0x02, 0x01, 0x92, 0x34, 0x56}},
        {"write group size", ext, writeTable(0), 0xE8, 0, {0x81, 0x01, 0x02, 0x55, 0xAA}},
        {"default letter", ext, writeTable(1), 0xEF, 0, {0x02, 0x01, 0x15, 0xA2, 0xAA}},
        {"default value", ext, writeTable(1), 0xEE, 0, {0x81, 0x9D, 0x12, 0x34, 0x56}},
        {"default weight", ext, writeTable(1), 0xED, 0, {0x02, 0x01, 0x92, 0x34, 0x56}},
        {"default group size", ext, writeTable(1), 0xE7, 0, {0x81, 0x01, 0x02, 0x55, 0xAA}},
        {"older value write", old, writeOld, 0xFE, 0, {0x41, 0x81, 0x23, 0x45, 0x67}},
        {"older weight write", old, writeOld, 0xFD, 0, {0x01, 0x01, 0x01, 0x02, 0x03}},
        {"kind 1 clear position 0", first, writeKind1, 0xFE, 0, {0x03, 0x00, 0x00, 0x00, 0x00}},
        {"kind 1 clear position 19", first, writeKind1, 0xFE, 19, {0x03, 0x13, 0x00, 0x00, 0x00}},
        {"kind 1 weight at position 12", first, writeKind1, 0xFE, 20, {0x03, 0x0C, 0x0A, 0x0B, 0x0C}},
    };
    // Rows run in sequence on a rebuilt fixture so each request log holds only the open's frames
    // and this row's action.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Start(c.config, true, c.config.generation == 1 ? 50 : TBrenmarkKestrel::IoTimeoutMs);
        ASSERT_TRUE(driver->Connected());
        c.action(*driver);
        const auto sent = RequestsWith(c.command);
        // Fails the row instead of indexing past the end when the action sent fewer frames than
        // expected.
        ASSERT_GT(sent.size(), static_cast<std::size_t>(c.occurrence));
        const Frame &f = sent[static_cast<std::size_t>(c.occurrence)];
        const auto &p = c.parameters;
        EXPECT_EQ(f, MakeFrame(c.command, p[0], p[1], p[2], p[3], p[4])) << FrameHex(f);
        // Checks the CRC independently of MakeFrame, which built the expected frame with the same
        // code under test.
        const std::uint16_t crc = ReferenceCrc({f[1], f[2], f[3], f[4], f[5], f[6]});
        EXPECT_EQ((f[7] << 8) | f[8], crc);
    }
}

// Product 1 is probed with a total read: an answer makes it second generation and leads to a
// version request, silence leaves first generation.
TEST_F(KestrelTest, KindProbeAndVersion)
{
    // A product-1 device that answers the probe is a second-generation scale.
    Start({1, 2, 5});
    EXPECT_TRUE(driver->Connected());
    EXPECT_EQ(driver->Kind(), kestrel::ScaleKind::SecondGeneration);
    EXPECT_EQ(driver->Version(), 5);
    EXPECT_EQ(RequestsWith(cmdReadVersion).size(), 1u);
    TearDown();
    SetUp();
    // One that does not stays kind 1 with version 1 and is never asked for a version.
    Start({1, 1, 1}, true, 50);
    EXPECT_TRUE(driver->Connected());
    EXPECT_EQ(driver->Kind(), kestrel::ScaleKind::FirstGeneration);
    EXPECT_EQ(driver->Version(), 1);
    // The single total read is the probe itself.
    EXPECT_EQ(RequestsWith(cmdReadTotal).size(), 1u);
    EXPECT_TRUE(RequestsWith(cmdReadVersion).empty());
    TearDown();
    SetUp();
    // Product 2 is not probed.
    Start({2, 2, 7});
    EXPECT_TRUE(RequestsWith(cmdReadTotal).empty());
    EXPECT_EQ(driver->Kind(), kestrel::ScaleKind::SecondGeneration);
    EXPECT_EQ(driver->Version(), 7);
}

// The driver's destructor releases the scale, broadcasts the disconnect and leaves the device list
// even when a listener throws during the broadcast.
TEST_F(KestrelTest, DestructionSurvivesAThrowingListener)
{
    Start(KestrelSimulator::Config{});
    ASSERT_TRUE(driver->Connected());
    ASSERT_EQ(hid->ListenerCount(), 1u);
    listener->throwOnDisconnect = true;
    // The last connection event is recorded before Listener throws, so it proves the broadcast
    // reached it.
    EXPECT_NO_THROW(driver.reset());
    EXPECT_EQ(RequestsWith(cmdRelease).size(), 1u) << "the scale was released first";
    EXPECT_EQ(listener->Connections().back(), (Event{Event::Connection, false, false}));
    EXPECT_EQ(hid->ListenerCount(), 0u) << "the driver left the device list all the same";
    bus.Unplug(path);
    // After the driver has gone, the queued removal must reach no freed driver.
    loop.ProcessPending(); // the removal reaches nobody that is gone
}

// The version text is read as hexadecimal: 0012 gives 18 and 000a gives 10; text that does not
// parse as hex digits gives 2.
TEST_F(KestrelTest, VersionTextParsing)
{
    struct Case {
        const char *text;
        int version;
    };
    const Case cases[] = {{"0012", 18}, {"000a", 10}, {"00FF", 255}, {"0003", 3},
                          {"00G1", 2},  {"12 4", 2},  {"-001", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TearDown();
        SetUp();
        // Built by hand rather than with Start, because the version text must be set before the
        // first enumeration opens the scale.
        scale = KestrelSimulator::WithDemoContent({2, 2, 4});
        scale->SetVersionText(c.text);
        path = bus.Plug(KestrelSimulator::Identity(2), scale);
        hid = std::make_unique<THIDDevices>(bus, loop);
        driver = std::make_unique<TBrenmarkKestrel>(*hid);
        loop.ProcessPending();
        EXPECT_EQ(driver->Version(), c.version);
    }
}

// A full result read returns the demo euro table with its counts, asks for no group sizes and
// releases the scale exactly once.
TEST_F(KestrelTest, ReadsTheDemoCounting)
{
    Start({2, 2, 4});
    TBrenmarkResult result;
    ASSERT_TRUE(driver->ReadResult(result));
    const TBrenmarkResult euro = KestrelSimulator::DemoTable("EUR");
    const auto counts = KestrelSimulator::DemoCounts();
    EXPECT_EQ(result.Currency, "EUR");
    EXPECT_EQ(result.Total, scale->Total());
    EXPECT_GT(result.Total, 0);
    EXPECT_EQ(result.InfoWord1, 1);
    EXPECT_EQ(result.ItemCount(), euro.ItemCount());
    for (int i = 1; i <= euro.ItemCount(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        EXPECT_EQ(result.Value[at], euro.Value[at]) << i;
        EXPECT_EQ(result.Flags[at], euro.Flags[at]) << i;
        EXPECT_EQ(result.Weight[at], euro.Weight[at]) << i;
        EXPECT_EQ(result.Variant[at], euro.Variant[at]) << i;
        EXPECT_EQ(result.Count[at], counts[at]) << i;
        EXPECT_EQ(result.GroupSize[at], 0) << "a counting carries no group sizes";
    }
    EXPECT_EQ(scale->Releases(), 1);
    // Includes the open's version request, so each request since plugging produced exactly one
    // DataExchanged broadcast.
    EXPECT_EQ(listener->Exchanges(), static_cast<int>(scale->Requests().size()));
}

// The counting currency must match exactly one of slots 1 to 3; with two matches or none the read
// fails before any value request and without a release.
TEST_F(KestrelTest, StoredSlotSelection)
{
    struct Case {
        const char *counting;
        const char *slots[3];
        bool ok;
        int slot;
    };
    const Case cases[] = {
        {"EUR", {"EUR", "USD", "EUR"}, false, 0}, // slots 1 and 3, not 2: ambiguous
        {"EUR", {"EUR", "EUR", "GBP"}, false, 0}, {"USD", {"EUR", "USD", "GBP"}, true, 2},  // slot 2 only
        {"GBP", {"EUR", "USD", "GBP"}, true, 3},  {"CHF", {"EUR", "USD", "GBP"}, false, 0}, // no table for the counting
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.counting);
        TearDown();
        SetUp();
        Start({2, 2, 4});
        for (int slot = 1; slot <= 3; ++slot)
            scale->SetTable(slot, KestrelSimulator::DemoTable(c.slots[slot - 1]) /*code below*/);
        // Sets each slot's currency name explicitly so the match depends only on the codes listed
        // in the row.
        for (int slot = 1; slot <= 3; ++slot) {
            TBrenmarkResult t = KestrelSimulator::DemoTable(c.slots[slot - 1]);
            t.Currency = c.slots[slot - 1];
            scale->SetTable(slot, t);
        }
        scale->SetCounting(c.counting, KestrelSimulator::DemoCounts());
        // Drops the open's requests so the checks below see only this read.
        scale->ClearRequests();
        TBrenmarkResult result;
        EXPECT_EQ(driver->ReadResult(result), c.ok);
        EXPECT_EQ(scale->Releases(), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(result.Currency, c.counting);
            // Every value request addresses the selected slot in its top two bits, for example
            // 0x81 >> 6 = 2.
            for (const Frame &f : RequestsWith(cmdReadValue))
                EXPECT_EQ(f[2] >> 6, c.slot);
        } else {
            EXPECT_TRUE(RequestsWith(cmdReadValue).empty());
        }
    }
}

// A counting with no items still succeeds and releases; exactly one value request is made before
// the driver stops with an empty table.
TEST_F(KestrelTest, EmptyCountingSucceedsAndReleases)
{
    Start({2, 2, 4}, false);
    TBrenmarkResult empty;
    empty.Currency = "EUR";
    scale->SetTable(1, empty);
    scale->SetCounting("EUR", {});
    TBrenmarkResult result;
    ASSERT_TRUE(driver->ReadResult(result));
    EXPECT_EQ(result.ItemCount(), 0);
    EXPECT_EQ(result.Currency, "EUR");
    EXPECT_EQ(scale->Releases(), 1);
    EXPECT_EQ(RequestsWith(cmdReadValue).size(), 1u);
}

// Firmware version 3 stops at item 31 for reads and writes; counts cover items 1 to 63 so only the
// driver's limit keeps it from asking further.
TEST_F(KestrelTest, OlderFirmwareNeverAsksForItem32)
{
    Start({2, 2, 3}, false);
    // The scale itself is full: 31 items of the 40 offered.
    TBrenmarkResult table = MakeTable("EUR", 40, false);
    scale->SetTable(1, table);
    std::array<std::int32_t, 64> counts{};
    for (int i = 1; i <= 63; ++i)
        counts[static_cast<std::size_t>(i)] = i;
    scale->SetCounting("EUR", counts);
    TBrenmarkResult result;
    ASSERT_TRUE(driver->ReadResult(result));
    EXPECT_EQ(result.ItemCount(), 31);
    EXPECT_EQ(scale->Releases(), 1);
    TBrenmarkResult read;
    ASSERT_TRUE(driver->ReadCurrencyTable(1, read));
    EXPECT_EQ(read.ItemCount(), 31);
    EXPECT_FALSE(scale->ItemRequested(32));

    // A 40-item table cannot be stored: the write fails at item 32 without sending it.
    scale->ClearRequests();
    // The write sends items up to 31 and then fails on item 32 before sending it, so the table in
    // slot 2 is not used afterwards.
    EXPECT_FALSE(driver->WriteCurrencyTable(2, table, 0));
    EXPECT_FALSE(scale->ItemRequested(32));
    EXPECT_TRUE(scale->ItemRequested(31));
    // Exactly 31 items fit and need no end mark.
    TBrenmarkResult full = MakeTable("GBP", 31, false);
    // With exactly 31 items the table fills the space, so no end mark for item 32 is written.
    EXPECT_TRUE(driver->WriteCurrencyTable(2, full, 0));
    EXPECT_FALSE(scale->ItemRequested(32));
    TBrenmarkResult back;
    ASSERT_TRUE(driver->ReadCurrencyTable(2, back));
    EXPECT_EQ(back, full);
}

// Version 4 reaches item 63, the last address a six-bit item field can hold.
TEST_F(KestrelTest, ExtendedFirmwareReadsAll63Items)
{
    Start({2, 2, 4}, false);
    TBrenmarkResult table = MakeTable("USD", 63, true);
    scale->SetTable(2, table);
    std::array<std::int32_t, 64> counts{};
    // Only the last item is counted, so a read that stopped early would miss it.
    counts[63] = 7;
    scale->SetCounting("USD", counts);
    TBrenmarkResult result;
    ASSERT_TRUE(driver->ReadResult(result));
    EXPECT_EQ(result.ItemCount(), 63);
    EXPECT_EQ(result.Count[63], 7);
    EXPECT_EQ(result.Flags[63], table.Flags[63]);
    EXPECT_EQ(result.Variant[63], table.Variant[63]);
    EXPECT_EQ(scale->Releases(), 1);
}

// A currency code must be exactly three letters A to Z; short, long, empty, lowercase, digit,
// space and multi-byte codes fail before any frame goes out.
TEST_F(KestrelTest, BadCurrencyCodesAreRefusedBeforeAnythingIsSent)
{
    Start({2, 2, 4});
    for (const char *code : {"EU", "EURO", "", "eur", "E1R", "E R", "\xC3\x84U"}) {
        SCOPED_TRACE(code);
        scale->ClearRequests();
        TBrenmarkResult t = KestrelSimulator::DemoTable("EUR");
        t.Currency = code;
        EXPECT_FALSE(driver->WriteCurrencyTable(1, t, 0));
        EXPECT_TRUE(scale->Requests().empty());
    }
}

// An unknown pair at slot 2, position 2 reads as '?' while the other two letters decode as usual.
TEST_F(KestrelTest, UnknownLetterPairReadsAsQuestionMark)
{
    Start({2, 2, 4});
    scale->SetLetterCodes(2, 2, 0x12, 0x34);
    std::string name;
    ASSERT_TRUE(driver->ReadCurrencyName(2, name));
    EXPECT_EQ(name, "U?D");
}

// Slots outside 1 to 3, selectors other than 0 and 1 and name slots above 3 are refused before any
// frame is sent.
TEST_F(KestrelTest, RefusedSlotsAndValues)
{
    Start({2, 2, 4});
    TBrenmarkResult t = KestrelSimulator::DemoTable("EUR");
    scale->ClearRequests();
    EXPECT_FALSE(driver->WriteCurrencyTable(0, t, 0));
    EXPECT_FALSE(driver->WriteCurrencyTable(4, t, 0));
    EXPECT_FALSE(driver->ReadCurrencyTable(0, t));
    EXPECT_FALSE(driver->WriteCurrencyTable(1, t, 2));
    std::string name;
    EXPECT_FALSE(driver->ReadCurrencyName(4, name));
    EXPECT_TRUE(scale->Requests().empty());

    // A weight wider than 23 bits is refused without being sent; the name went out before it.
    TBrenmarkResult heavy = t;
    // 0x800000 is 2^23, one bit wider than the weight field allows.
    heavy.Weight[1] = 0x800000;
    EXPECT_FALSE(driver->WriteCurrencyTable(1, heavy, 0));
    EXPECT_TRUE(RequestsWith(cmdWriteWeight).empty());
    // A variant above 15 or a value wider than 27 bits cannot be stored either.
    TBrenmarkResult odd = t;
    odd.Variant[1] = 16;
    EXPECT_FALSE(driver->WriteCurrencyTable(1, odd, 0));
    odd = t;
    odd.Value[1] = 0x08000000;
    EXPECT_FALSE(driver->WriteCurrencyTable(1, odd, 0));
    // ClearRequests ran before all three refused writes, so none of them sent a value frame.
    EXPECT_TRUE(RequestsWith(cmdWriteValue).empty());
}

// After Close every entry point returns false and Release sends nothing.
TEST_F(KestrelTest, NothingIsSentWhenNotConnected)
{
    Start({2, 2, 4});
    driver->Close(false);
    scale->ClearRequests();
    TBrenmarkResult r;
    std::string name;
    Frame f = MakeFrame(cmdRelease, 0, 0x55, 0xAA, 0x55, 0xAA);
    // Exchange itself refuses to send, so the higher-level calls cannot reach the bus either.
    EXPECT_FALSE(driver->Exchange(f, 0));
    EXPECT_FALSE(driver->ReadResult(r));
    EXPECT_FALSE(driver->ReadCurrencyTable(1, r));
    EXPECT_FALSE(driver->WriteCurrencyTable(1, KestrelSimulator::DemoTable("EUR"), 0));
    EXPECT_FALSE(driver->ReadCurrencyName(1, name));
    driver->Release();
    EXPECT_TRUE(scale->Requests().empty());
}

// Writing a table and reading it back must give an equal table on each kind and firmware limit,
// for both selectors.
TEST_F(KestrelTest, TableRoundTrips)
{
    struct Case {
        const char *what;
        KestrelSimulator::Config config;
        TBrenmarkResult table;
    };
    TBrenmarkResult standard;
    standard.Currency = "CHF";
    // Twelve standard denominations, all of which map to an index, so the kind 1 write can place
    // each one.
    const std::pair<std::int32_t, std::uint8_t> items[] = {{5, 0},    {10, 0},   {20, 0},    {50, 0},
                                                           {100, 0},  {200, 0},  {500, 0},   {1000, 1},
                                                           {2000, 1}, {5000, 1}, {10000, 1}, {100000, 1}};
    for (std::size_t i = 0; i < std::size(items); ++i) {
        standard.Value[i + 1] = items[i].first;
        standard.Flags[i + 1] = items[i].second;
        standard.Weight[i + 1] = 3000 + static_cast<std::int32_t>(i) * 17;
    }
    const Case cases[] = {
        {"kind 1", {1, 1, 1}, standard},
        {"kind 2, older firmware", {2, 2, 3}, MakeTable("SEK", 31, false)},
        {"kind 2, older firmware, few items", {2, 2, 1}, MakeTable("NOK", 9, false)},
        {"kind 2, extended firmware", {2, 2, 4}, MakeTable("JPY", 63, true)},
        {"kind 2, firmware 18", {1, 2, 18}, MakeTable("XAU", 40, true)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Selector 0 programs the working set and selector 1 the default set.
        for (int selector : {0, 1}) {
            TearDown();
            SetUp();
            Start(c.config, true, c.config.generation == 1 ? 50 : TBrenmarkKestrel::IoTimeoutMs);
            // Relies on the kind's numeric value equalling the configured generation.
            ASSERT_EQ(static_cast<int>(driver->Kind()), c.config.generation);
            const TBrenmarkResult before = scale->Table(3, 0);
            ASSERT_TRUE(driver->WriteCurrencyTable(3, c.table, selector));
            // On kind 1 both selectors are checked through a normal read-back; on kind 2 the
            // default set is checked in the simulator, since the read-back compares the working
            // set.
            if (selector == 0 || c.config.generation == 1) {
                TBrenmarkResult back;
                ASSERT_TRUE(driver->ReadCurrencyTable(3, back));
                EXPECT_EQ(back, c.table);
            } else {
                // The default set is programmed; the working set is left alone.
                EXPECT_EQ(scale->Table(3, 1), c.table);
                EXPECT_EQ(scale->Table(3, 0), before);
            }
        }
    }
}

// Kind 1 stores only values with a standard index; 300 has none, so the write fails.
TEST_F(KestrelTest, KindOneRefusesNonStandardValues)
{
    Start({1, 1, 1}, true, 50);
    TBrenmarkResult t;
    t.Currency = "EUR";
    t.Value[1] = 300; // not in the fixed table
    t.Weight[1] = 1;
    EXPECT_FALSE(driver->WriteCurrencyTable(1, t, 0));
}

TEST_F(KestrelTest, ExchangeWithoutAnswerFailsAndStaysConnected)
{
    Start({2, 2, 4});
    // The fault hits one exchange; the driver gives up on that read but keeps the connection open.
    scale->InjectFault(KestrelSimulator::Fault::NoAnswer);
    TBrenmarkResult result;
    EXPECT_FALSE(driver->ReadResult(result));
    EXPECT_TRUE(driver->Connected());
    EXPECT_EQ(scale->Releases(), 0);
    // The scale is still served: the next read works.
    EXPECT_TRUE(driver->ReadResult(result));
    EXPECT_EQ(result.Currency, "EUR");
}

// A bad CRC or a wrong echo on any command fails the whole read, keeps the connection and
// withholds the release; the next clean read then succeeds and releases once.
TEST_F(KestrelTest, BadCrcOrEchoFailsTheReadWithoutRelease)
{
    struct Case {
        KestrelSimulator::Fault fault;
        int command;
        int skip;
    };
    const Case cases[] = {
        {KestrelSimulator::Fault::BadCrc, cmdReadLetter, 5},    {KestrelSimulator::Fault::BadCrc, cmdReadCount, 3},
        {KestrelSimulator::Fault::WrongEcho, cmdReadWeight, 0}, {KestrelSimulator::Fault::WrongEcho, cmdReadTotal, 0},
        {KestrelSimulator::Fault::BadCrc, cmdReadValue, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault) * 1000 + c.command);
        TearDown();
        SetUp();
        Start({2, 2, 4});
        scale->InjectFault(c.fault, c.skip, c.command);
        // Taken after the open, whose request is in the log but was counted before this point.
        const int before = listener->Exchanges();
        TBrenmarkResult result;
        EXPECT_FALSE(driver->ReadResult(result));
        EXPECT_EQ(scale->Releases(), 0);
        EXPECT_TRUE(driver->Connected());
        // The bad answer was still an exchange.
        EXPECT_EQ(listener->Exchanges() - before, static_cast<int>(scale->Requests().size()) - 1)
            << "the open sent one";
        EXPECT_TRUE(driver->ReadResult(result));
        EXPECT_EQ(scale->Releases(), 1);
    }
}

// The second Exchange argument is how many parameter bytes the answer must echo; lengths above 3
// are refused outright.
TEST_F(KestrelTest, EchoRuleComparesOnlyTheEchoedBytes)
{
    Start({2, 2, 4});
    // 0xF7 echoes one parameter byte: a response that repeats it passes.
    Frame f = MakeFrame(cmdReadInfo, 0x00, 0x55, 0xAA, 0x55, 0xAA);
    EXPECT_TRUE(driver->Exchange(f, 1));
    // Asking for a longer echo than the answer carries fails it.
    f = MakeFrame(cmdReadInfo, 0x00, 0x55, 0xAA, 0x55, 0xAA);
    EXPECT_FALSE(driver->Exchange(f, 3));
    f = MakeFrame(cmdRelease, 0x00, 0x55, 0xAA, 0x55, 0xAA);
    EXPECT_FALSE(driver->Exchange(f, 4)) << "echo lengths are 0 to 3";
}

// Unplugging mid-read fails the read; once the queued device change runs, the driver closes, its
// kind resets to None and every listener hears a disconnect by device.
TEST_F(KestrelTest, RemovalDuringReadClosesAndTellsEveryListener)
{
    Start({2, 2, 4});
    // Created after Start, so it heard no connect; it still gets the disconnect because the
    // broadcast goes to each listener on the link system when it is sent.
    Listener second;
    scale->InjectFault(KestrelSimulator::Fault::RemoveDuringRead, 20);
    TBrenmarkResult result;
    EXPECT_FALSE(driver->ReadResult(result));
    EXPECT_FALSE(bus.IsPlugged(path));
    loop.ProcessPending(); // the device-change notification arrives
    EXPECT_FALSE(driver->Connected());
    EXPECT_EQ(driver->Kind(), kestrel::ScaleKind::None);
    EXPECT_EQ(listener->Connections().back(), (Event{Event::Connection, false, true}));
    EXPECT_EQ(second.Connections(), (std::vector<Event>{{Event::Connection, false, true}}));
    EXPECT_FALSE(driver->ReadResult(result));
}

// byDevice is true for changes found on the bus and false for those the driver reports on creation
// or destruction.
TEST_F(KestrelTest, ConnectionBroadcasts)
{
    Start({2, 2, 4});
    // Found by the first enumeration: plugged in.
    EXPECT_EQ(listener->Connections(), (std::vector<Event>{{Event::Connection, true, true}}));
    // Re-plugging: removal then arrival, both by device.
    listener->events.clear();
    bus.Unplug(path);
    loop.ProcessPending();
    path = bus.Plug(KestrelSimulator::Identity(2), scale);
    loop.ProcessPending();
    EXPECT_EQ(listener->Connections(),
              (std::vector<Event>{{Event::Connection, false, true}, {Event::Connection, true, true}}));
    // A driver created while the scale is listed hears of it not by device; at shutdown it
    // releases a kind-2 scale and says so not by device either.
    listener->events.clear();
    // Destroying the driver releases the kind-2 scale once and reports the disconnect as not by
    // device.
    driver.reset();
    EXPECT_EQ(listener->Connections(), (std::vector<Event>{{Event::Connection, false, false}}));
    EXPECT_EQ(scale->Releases(), 1);
    listener->events.clear();
    // A new driver finds the scale already listed and reports the connection not by device; the
    // old driver's registration is gone, so the count stays 1.
    driver = std::make_unique<TBrenmarkKestrel>(*hid);
    EXPECT_EQ(listener->Connections(), (std::vector<Event>{{Event::Connection, true, false}}));
    EXPECT_EQ(hid->ListenerCount(), 1u);
}

// Devices with another vendor, another product or unreadable identifiers are listed but not
// claimed: nothing is sent to them and nothing is broadcast.
TEST_F(KestrelTest, OnlyMatchingDevicesAreClaimed)
{
    auto other = std::make_shared<KestrelSimulator>(KestrelSimulator::Config{});
    platform::HidDeviceIdentity keyboard = KestrelSimulator::Identity(2);
    keyboard.vendorId = 0x046D;
    bus.Plug(keyboard, other);
    platform::HidDeviceIdentity product3 = KestrelSimulator::Identity(3);
    bus.Plug(product3, other);
    // A default identity has all identifiers zero, as a device that could not be queried.
    platform::HidDeviceIdentity unreadable; // could not be queried: zero identifiers
    bus.Plug(unreadable, other);
    listener = std::make_unique<Listener>();
    hid = std::make_unique<THIDDevices>(bus, loop);
    driver = std::make_unique<TBrenmarkKestrel>(*hid);
    loop.ProcessPending();
    EXPECT_EQ(hid->Count(), 3u);
    EXPECT_FALSE(driver->Connected());
    EXPECT_TRUE(other->Requests().empty());
    EXPECT_TRUE(listener->Connections().empty());
}

// A second matching scale changes only the reported path and kind; the open connection keeps
// talking to the first, and unplugging either one closes the driver.
TEST_F(KestrelTest, SecondScaleOnlyReplacesThePathAndAnyRemovalCloses)
{
    Start({2, 2, 4});
    auto second = KestrelSimulator::WithDemoContent({1, 2, 4});
    const std::string secondPath = bus.Plug(KestrelSimulator::Identity(1), second);
    loop.ProcessPending();
    EXPECT_TRUE(driver->Connected());
    EXPECT_EQ(driver->DevicePath(), secondPath);
    // Set from product 1 alone: the second scale received no requests, so it was never probed.
    EXPECT_EQ(driver->Kind(), kestrel::ScaleKind::FirstGeneration);
    EXPECT_TRUE(second->Requests().empty()) << "the open connection stays on the first scale";
    bus.Unplug(secondPath);
    loop.ProcessPending();
    EXPECT_FALSE(driver->Connected());
}

// Reading a currency name takes one exchange per letter, and each exchange broadcasts
// DataExchanged once: three letters, three broadcasts.
TEST_F(KestrelTest, DataExchangedAfterEveryExchange)
{
    Start({2, 2, 4});
    const int before = listener->Exchanges();
    std::string name;
    ASSERT_TRUE(driver->ReadCurrencyName(1, name));
    EXPECT_EQ(name, "EUR");
    EXPECT_EQ(listener->Exchanges() - before, 3);
}
