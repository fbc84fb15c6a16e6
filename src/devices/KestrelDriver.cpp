/*
 * Drives the scale over HID: it listens to the device list for a device with the driver's vendor
 * identifier and product 1 or 2, opens that path through the backend and exchanges fixed-size
 * frames with it. Every command goes through Send, which builds a frame and hands it to Exchange;
 * Exchange writes it, reads the answer into the same buffer, checks its CRC and compares its
 * leading bytes with the request. Currency-table reads and writes are built from per-item value,
 * weight, count and group-size commands addressed by slot and by item number from 1. Connection
 * changes and completed exchanges are broadcast to every IKestrelListener link of the Nox system.
 */
#include "devices/KestrelDriver.h"

#include "base/AsciiText.h"
#include "platform/PlatformTrace.h"

#include <algorithm>
#include <cctype>

using namespace kestrel;

namespace {

// Reads four frame bytes from at as a big-endian unsigned value, so 0x00 0x00 0x01 0xF4 gives 500.
std::uint32_t Be32(const Frame &f, int at)
{
    return (std::uint32_t{f[at]} << 24) | (std::uint32_t{f[at + 1]} << 16) | (std::uint32_t{f[at + 2]} << 8) |
           std::uint32_t{f[at + 3]};
}

} // namespace

int TBrenmarkResult::ItemCount() const
{
    // Items start at index 1 and counting stops at the first zero value, the end mark: values 5,
    // 10, 0, 20 at items 1 to 4 give 2.
    int n = 0;
    while (n < MaxItems && Value[static_cast<std::size_t>(n + 1)] != 0)
        ++n;
    return n;
}

TBrenmarkKestrel::TBrenmarkKestrel(THIDDevices &devices, TNoxSystem *system) : m_devices(devices), m_system(system)
{
    // Registering first and then asking for present devices lets a scale already plugged in open
    // now, with byDevice false, instead of waiting for the next arrival.
    m_devices.AddDeviceEvent(THIDDeviceEvent::Bind<&TBrenmarkKestrel::DeviceEvent>(this));
    m_devices.NotifyPresent();
}

TBrenmarkKestrel::~TBrenmarkKestrel()
{
    // The listeners hear of the shutdown; one that throws must not end the program from here.
    try {
        // Release goes only to a second-generation scale that is still connected, before Close
        // drops the connection.
        if (m_connected && m_kind == ScaleKind::SecondGeneration)
            Release();
        Close(false);
    } catch (const std::exception &e) {
        platform::trace(std::string("Kestrel: a listener failed while the driver closed: ") + e.what());
    }
    // These run even when a listener threw, so the device list is never left calling back into a
    // destroyed driver.
    m_connection.reset();
    m_devices.RemoveDeviceEvent(THIDDeviceEvent::Bind<&TBrenmarkKestrel::DeviceEvent>(this));
}

void TBrenmarkKestrel::DeviceEvent(THIDDevices &, THIDDevice &device)
{
    // A removed device keeps its identifiers, so its removal report also passes this filter and
    // reaches the close branch.
    if (device.VendorID != VendorID || (device.ProductID != 1 && device.ProductID != 2))
        return;
    m_devicePath = device.Name();
    if (device.Status == dsPresent || device.Status == dsArrived) {
        m_kind = static_cast<ScaleKind>(device.ProductID); // 1 or 2, checked above
        // Open does nothing while connected; byDevice is true only for a fresh arrival, not for a
        // device found already present.
        Open(device.Status == dsArrived);
    } else {
        m_kind = ScaleKind::None;
        Close(true);
    }
}

void TBrenmarkKestrel::BroadcastConnection(bool connected, bool byDevice)
{
    // A system given to the constructor takes precedence over the global one; with neither, nobody
    // is told.
    TNoxSystem *system = m_system ? m_system : NoxSystem();
    if (!system)
        return;
    // A live enumeration: a listener may create or destroy links while it is called.
    TNoxLinkEnumerator links = system->AllLinks(IKestrelListener::IID).GetEnumerator();
    while (links.MoveNext())
        if (IKestrelListener *listener = NoxQuery<IKestrelListener>(links.Current()))
            listener->ConnectionChanged(connected, byDevice);
}

void TBrenmarkKestrel::BroadcastExchanged()
{
    TNoxSystem *system = m_system ? m_system : NoxSystem();
    if (!system)
        return;
    TNoxLinkEnumerator links = system->AllLinks(IKestrelListener::IID).GetEnumerator();
    while (links.MoveNext())
        if (IKestrelListener *listener = NoxQuery<IKestrelListener>(links.Current()))
            listener->DataExchanged();
}

void TBrenmarkKestrel::Open(bool ByDevice)
{
    if (m_connected)
        return;
    // A null connection leaves the driver disconnected, and no listener is told.
    m_connection = m_devices.Backend().Open(m_devicePath);
    m_connected = m_connection != nullptr;
    if (!m_connected)
        return;
    Frame response;
    // A product-1 device that answers the total read is handled as second generation from here on.
    if (m_kind == ScaleKind::FirstGeneration &&
        Send(cmdReadTotal, 0x00, FillerOdd, FillerEven, FillerOdd, FillerEven, 0, response))
        m_kind = ScaleKind::SecondGeneration;
    // The version defaults to the kind number, 1 or 2, and is replaced only by a complete
    // four-hex-digit answer; digit values 0, 1, 2 and 10 in bytes 2 to 5 give 0x012A, that is 298.
    m_version = static_cast<int>(m_kind);
    if (m_kind == ScaleKind::SecondGeneration &&
        Send(cmdReadVersion, FillerEven, FillerOdd, FillerEven, FillerOdd, FillerEven, 0, response)) {
        int version = 0;
        bool hex = true;
        for (int i = 2; i <= 5 && hex; ++i) {
            const int digit = HexDigitValue(response[static_cast<std::size_t>(i)]);
            // A negative digit ends the loop, and the partly built number is then discarded.
            hex = digit >= 0;
            version = version * 16 + digit;
        }
        if (hex)
            m_version = version;
    }
    BroadcastConnection(true, ByDevice);
}

void TBrenmarkKestrel::Close(bool ByDevice)
{
    if (!m_connected)
        return;
    // The flag is cleared before listeners are told, so a listener sees the driver closed and a
    // nested Close returns at once.
    m_connected = false;
    m_connection.reset();
    BroadcastConnection(false, ByDevice);
}

bool TBrenmarkKestrel::Exchange(Frame &frame, int echoLength)
{
    // echoLength 0 to 3 means the first 2 to 5 answer bytes must repeat the request's.
    if (!m_connected || !m_connection || echoLength < 0 || echoLength > 3)
        return false;
    const Frame request = frame;
    // A late answer to an earlier, timed-out request must not be taken for this one's.
    m_connection->DiscardPendingInput();
    if (m_connection->Write(frame.data(), frame.size(), m_ioTimeoutMs) != platform::HidIoStatus::Ok) {
        if (OnTrace)
            OnTrace(request, nullptr);
        return false;
    }
    if (m_connection->Read(frame.data(), frame.size(), m_ioTimeoutMs) != platform::HidIoStatus::Ok) {
        // A failed read may leave part of an answer in the buffer, so the request is put back; for
        // both failures the trace gets a null response.
        frame = request;
        if (OnTrace)
            OnTrace(request, nullptr);
        return false;
    }
    if (OnTrace)
        OnTrace(request, &frame);
    // Listeners hear of every answered exchange, even one whose CRC or echo check then fails.
    BroadcastExchanged();
    if (!FrameCrcValid(frame))
        return false;
    // Example: echo 1 compares bytes 0 to 2 of the answer with the request, leaving the remaining
    // bytes for data.
    return std::equal(frame.begin(), frame.begin() + echoLength + 2, request.begin());
}

bool TBrenmarkKestrel::Send(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4, std::uint8_t p5,
                            std::uint8_t p6, int echo, Frame &response)
{
    // The same buffer carries the request out and the answer back.
    response = MakeFrame(command, p2, p3, p4, p5, p6);
    return Exchange(response, echo);
}

bool TBrenmarkKestrel::ItemAllowed(int item) const
{
    return item >= 1 && item <= MaxItems && (Extended() || item <= OlderFirmwareMaxItems);
}

bool TBrenmarkKestrel::ReadValue(int slot, int item, std::int32_t &value, std::uint8_t &variant, bool &group)
{
    if (!ValidSlot(slot) || !ItemAllowed(item))
        return false;
    Frame r;
    if (!Send(cmdReadValue, ItemAddress(slot, item), FillerOdd, FillerEven, FillerOdd, FillerEven, 1, r))
        return false;
    if (Extended()) {
        // Extended layout of byte 3: top nibble variant, bit 3 group, low three bits the top of a
        // 27-bit value. Bytes 0x18 0x00 0x01 0xF4 give variant 1, group true, value 500.
        variant = static_cast<std::uint8_t>(r[3] >> 4);
        group = (r[3] & 0x08) != 0;
        value = static_cast<std::int32_t>((std::uint32_t{r[3] & 0x07u} << 24) | (std::uint32_t{r[4]} << 16) |
                                          (std::uint32_t{r[5]} << 8) | r[6]);
    } else {
        variant = 0;
        group = false;
        // Older layout: bytes 3 to 6 are a plain 32-bit big-endian value with no variant or group.
        value = static_cast<std::int32_t>(Be32(r, 3));
    }
    return true;
}

bool TBrenmarkKestrel::ReadWeight(int slot, int item, std::int32_t &weight, bool &banknote)
{
    if (!ValidSlot(slot) || !ItemAllowed(item))
        return false;
    Frame r;
    if (!Send(cmdReadWeight, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(item), FillerEven, FillerOdd,
              FillerEven, 2, r))
        return false;
    // Bit 7 of byte 4 marks a banknote and the other 23 bits are the weight: 0x81 0x00 0x10 gives
    // a banknote of weight 65552.
    banknote = (r[4] & 0x80) != 0;
    weight = static_cast<std::int32_t>((std::uint32_t{r[4] & 0x7Fu} << 16) | (std::uint32_t{r[5]} << 8) | r[6]);
    return true;
}

bool TBrenmarkKestrel::ReadCount(int item, std::int32_t &count)
{
    if (!ItemAllowed(item))
        return false;
    Frame r;
    // The count is addressed by item alone, as 0x40 plus the item number; no slot is sent.
    if (!Send(cmdReadCount, static_cast<std::uint8_t>(0x40 + item), FillerOdd, FillerEven, FillerOdd, FillerEven, 1, r))
        return false;
    count = static_cast<std::int32_t>(Be32(r, 3));
    return true;
}

bool TBrenmarkKestrel::ReadGroupSize(int slot, int item, std::uint16_t &size)
{
    if (!ValidSlot(slot) || !ItemAllowed(item) || !Extended())
        return false;
    Frame r;
    if (!Send(cmdReadGroupSize, ItemAddress(slot, item), FillerOdd, FillerEven, FillerOdd, FillerEven, 1, r))
        return false;
    size = static_cast<std::uint16_t>((r[3] << 8) | r[4]);
    return true;
}

bool TBrenmarkKestrel::ReadTotal(std::int64_t &total)
{
    Frame r;
    if (!Send(cmdReadTotal, 0x00, FillerOdd, FillerEven, FillerOdd, FillerEven, 0, r))
        return false;
    std::uint64_t value = 0;
    // Bytes 2 to 6 form a 40-bit unsigned number, so the total is never negative; echo 0 leaves
    // byte 2 free for it.
    for (int i = 2; i <= 6; ++i)
        value = (value << 8) | r[static_cast<std::size_t>(i)];
    total = static_cast<std::int64_t>(value);
    return true;
}

bool TBrenmarkKestrel::ReadInfo(std::int32_t &word1, std::int32_t &word2)
{
    Frame r;
    if (!Send(cmdReadInfo, 0x00, FillerOdd, FillerEven, FillerOdd, FillerEven, 1, r))
        return false;
    word1 = (r[3] << 8) | r[4];
    word2 = (r[5] << 8) | r[6];
    return true;
}

bool TBrenmarkKestrel::ReadCurrencyName(int slot, std::string &name)
{
    // A failure partway leaves the letters already read in place and the rest as spaces.
    name = "   ";
    if (!m_connected || !ValidSlot(slot))
        return false;
    for (int position = 1; position <= 3; ++position) {
        Frame r;
        if (!Send(cmdReadLetter, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(position), FillerEven,
                  FillerOdd, FillerEven, 2, r))
            return false;
        name[static_cast<std::size_t>(position - 1)] = LetterOfCode(r[4], r[5]);
    }
    return true;
}

void TBrenmarkKestrel::Release()
{
    Frame r;
    // The answer is ignored; Release reports nothing.
    Send(cmdRelease, 0x00, FillerOdd, FillerEven, FillerOdd, FillerEven, 0, r);
}

int TBrenmarkKestrel::IndexOfStandardDenomination(std::int32_t value, std::uint8_t flags)
{
    // Only flag 1, a banknote without group, is matched against negated entries: 500 with flag 1
    // looks for -500, with flag 3 for 500.
    const std::int64_t wanted = flags == 1 ? -std::int64_t{value} : std::int64_t{value};
    for (std::size_t i = 0; i < StandardDenominations.size(); ++i)
        if (StandardDenominations[i] == wanted)
            return static_cast<int>(i);
    return -1;
}

bool TBrenmarkKestrel::ReadResult(TBrenmarkResult &result)
{
    result.Clear();
    if (!m_connected)
        return false;
    std::array<std::string, 4> names;
    for (int slot = 0; slot <= 3; ++slot)
        if (!ReadCurrencyName(slot, names[static_cast<std::size_t>(slot)]))
            return false;
    result.Currency = names[0];
    int stored = 0;
    // Slot 0 names the counting's currency; the search runs from slot 3 down. Names EUR, USD, EUR,
    // GBP for slots 0 to 3 pick slot 2, and had slot 1 also read EUR the loop below would refuse
    // the result.
    for (int slot = 3; slot >= 1 && stored == 0; --slot)
        if (names[static_cast<std::size_t>(slot)] == names[0])
            stored = slot;
    if (stored == 0)
        return false;
    for (int slot = 1; slot < stored; ++slot)
        if (names[static_cast<std::size_t>(slot)] == names[0])
            return false; // two stored tables carry the counting's currency: ambiguous
    if (!ReadTotal(result.Total) || !ReadInfo(result.InfoWord1, result.InfoWord2))
        return false;
    for (int i = 1; i <= MaxItems; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Older firmware ends the table at its item limit without failing.
        if (i > OlderFirmwareMaxItems && !Extended())
            break;
        bool group = false;
        if (!ReadValue(stored, i, result.Value[at], result.Variant[at], group))
            return false;
        // A zero value is the end mark and stays 0 in the result, so ItemCount stops there too.
        if (result.Value[at] == 0)
            break;
        bool banknote = false;
        if (!ReadWeight(stored, i, result.Weight[at], banknote))
            return false;
        // Bit 0 of Flags is banknote and bit 1 group, the encoding WriteCurrencyTable reads back.
        result.Flags[at] = banknote ? 1 : 0;
        if (!ReadCount(i, result.Count[at]))
            return false;
        if (group)
            result.Flags[at] += 2;
    }
    // Release is sent only after every read succeeded.
    Release();
    return true;
}

bool TBrenmarkKestrel::ReadCurrencyTable(int slot, TBrenmarkResult &result)
{
    result.Clear();
    // Only stored tables 1 to 3 are read here; slot 0 is refused.
    if (!m_connected || slot < 1 || slot > 3)
        return false;
    if (!ReadCurrencyName(slot, result.Currency))
        return false;
    for (int i = 1; i <= MaxItems; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (i > OlderFirmwareMaxItems && !Extended())
            break;
        bool group = false;
        if (!ReadValue(slot, i, result.Value[at], result.Variant[at], group))
            return false;
        if (result.Value[at] == 0)
            break;
        bool banknote = false;
        if (!ReadWeight(slot, i, result.Weight[at], banknote))
            return false;
        result.Flags[at] = static_cast<std::uint8_t>((banknote ? 1 : 0) + (group ? 2 : 0));
        if (Extended() && !ReadGroupSize(slot, i, result.GroupSize[at]))
            return false;
    }
    return true;
}

bool TBrenmarkKestrel::WriteStandardWeight(int slot, int position, std::int32_t weight)
{
    // The weight goes out as three big-endian bytes; position indexes StandardDenominations.
    if (weight < 0 || weight > MaxWeight || position < 0 || position >= static_cast<int>(StandardDenominations.size()))
        return false;
    Frame r;
    return Send(cmdWriteValue, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(position),
                static_cast<std::uint8_t>(weight >> 16), static_cast<std::uint8_t>(weight >> 8),
                static_cast<std::uint8_t>(weight), 2, r);
}

bool TBrenmarkKestrel::WriteValue(int slot, int item, std::int32_t value, bool group, std::uint8_t variant,
                                  int selector)
{
    if (!ItemAllowed(item))
        return false;
    std::uint8_t top;
    const auto bits = static_cast<std::uint32_t>(value);
    if (Extended()) {
        // 27 value bits, the group flag and a 4-bit variant share the top byte: anything wider
        // would be cut off and stored wrong, so it is refused.
        if (value < 0 || bits > 0x07FFFFFFu || variant > 15)
            return false;
        // Example: 500 with group and variant 1 gives top byte 0x18, then 0x00 0x01 0xF4, the
        // layout ReadValue decodes.
        top = static_cast<std::uint8_t>(((bits >> 24) & 0x07u) | (group ? 0x08u : 0u) | (unsigned{variant} << 4));
    } else {
        // Older firmware takes the full 32 bits, so a negative value is sent in two's complement
        // unchecked.
        top = static_cast<std::uint8_t>(bits >> 24);
    }
    Frame r;
    // Selector 0 picks the plain command, any other value the default variant.
    return Send(selector == 0 ? cmdWriteValue : cmdWriteValueDefault, ItemAddress(slot, item), top,
                static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
                static_cast<std::uint8_t>(bits), 1, r);
}

bool TBrenmarkKestrel::WriteWeight(int slot, int item, std::int32_t weight, bool banknote, int selector)
{
    if (!ItemAllowed(item) || weight < 0 || weight > MaxWeight)
        return false;
    // Bit 23 carries the banknote flag, as ReadWeight decodes it.
    const auto bits = static_cast<std::uint32_t>(weight) | (banknote ? 0x800000u : 0u);
    Frame r;
    return Send(selector == 0 ? cmdWriteWeight : cmdWriteWeightDefault, static_cast<std::uint8_t>(slot),
                static_cast<std::uint8_t>(item), static_cast<std::uint8_t>(bits >> 16),
                static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits), 2, r);
}

bool TBrenmarkKestrel::WriteGroupSize(int slot, int item, std::uint16_t size, int selector)
{
    if (!ItemAllowed(item) || !Extended())
        return false;
    Frame r;
    return Send(selector == 0 ? cmdWriteGroupSize : cmdWriteGroupSizeDefault, ItemAddress(slot, item),
                static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size), FillerOdd, FillerEven, 3, r);
}

bool TBrenmarkKestrel::WriteCurrencyName(int slot, const std::string &code, int selector)
{
    if (code.size() != 3)
        return false;
    std::array<std::array<std::uint8_t, 2>, 3> pairs;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto pair = LetterCode(code[i]);
        if (!pair)
            return false; // refused before anything is written
        pairs[i] = *pair;
    }
    for (int position = 1; position <= 3; ++position) {
        const auto &pair = pairs[static_cast<std::size_t>(position - 1)];
        Frame r;
        // A failure here leaves the letters before it already written.
        if (!Send(selector == 0 ? cmdWriteLetter : cmdWriteLetterDefault, static_cast<std::uint8_t>(slot),
                  static_cast<std::uint8_t>(position), pair[0], pair[1], FillerEven, 2, r))
            return false;
    }
    return true;
}

bool TBrenmarkKestrel::WriteCurrencyTable(int slot, const TBrenmarkResult &table, int selector)
{
    // Selector must be 0 or 1, and only stored tables 1 to 3 are written.
    if (!m_connected || slot < 1 || slot > 3 || (selector != 0 && selector != 1))
        return false;
    if (!WriteCurrencyName(slot, table.Currency, selector))
        return false;
    if (m_kind == ScaleKind::FirstGeneration) {
        bool cleared = true;
        for (int position = 0; position < static_cast<int>(StandardDenominations.size()); ++position)
            cleared = WriteStandardWeight(slot, position, 0) && cleared;
        if (!cleared)
            return false;
        for (int i = 1; i <= MaxItems; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // First-generation tables hold weights by standard denomination position, so empty
            // items are skipped rather than ending the table, and a value outside the standard
            // list fails the write.
            if (table.Value[at] == 0)
                continue;
            const int position = IndexOfStandardDenomination(table.Value[at], table.Flags[at]);
            if (position < 0 || !WriteStandardWeight(slot, position, table.Weight[at]))
                return false;
        }
        return true;
    }
    if (m_kind != ScaleKind::SecondGeneration)
        return false;
    for (int i = 1; i <= MaxItems; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (i > OlderFirmwareMaxItems && !Extended()) {
            // Older firmware holds 31 items and needs no end mark after a full list; a 32nd
            // item cannot be stored, which fails the write rather than dropping it unnoticed.
            return table.Value[at] == 0;
        }
        const std::uint8_t flags = table.Flags[at];
        // Flags 2 or 3 set group, 1 or 3 banknote.
        if (!WriteValue(slot, i, table.Value[at], flags == 2 || flags == 3, table.Variant[at], selector))
            return false;
        // The zero value just written is the end mark, so the table ends here successfully.
        if (table.Value[at] == 0)
            return true;
        if (!WriteWeight(slot, i, table.Weight[at], flags == 1 || flags == 3, selector))
            return false;
        if (Extended() && !WriteGroupSize(slot, i, table.GroupSize[at], selector))
            return false;
    }
    // A table filling all MaxItems on extended firmware ends without an end mark.
    return true;
}
