/*
 * Simulates a Kestrel scale behind the HID device interface: HandleOutputReport takes each 9-byte
 * output report, logs it, applies at most one armed fault and lets Answer build the response from
 * the simulated memory. That memory is m_sets, indexed by set (0 working, 1 default) and then slot
 * (0 the counting, 1..3 stored tables); a slot holds three letter pairs, items 1..63 and, for a
 * first-generation scale, weights at the 20 standard positions. m_counts, m_info1 and m_info2
 * describe the counting, and m_total caches its value, refreshed by ComputeTotal after table edits
 * and write commands. SetTable, SetCounting and WithDemoContent fill the memory, and Table and
 * ItemRequested let a caller inspect it afterwards.
 */
#include "devices/KestrelSimulator.h"

#include <cstdio>

using namespace kestrel;

namespace {

// One row of a demo table; flags follow TBrenmarkResult (bit 0 banknote, bit 1 group item), and
// group size and variant only matter on extended firmware.
struct DemoItem {
    std::int32_t value;
    std::uint8_t flags;
    std::int32_t weight; // milligrams
    std::uint16_t groupSize;
    std::uint8_t variant;
};

// Coin masses from the issuing mints; banknote masses are typical values. Unit: 1 mg.
const std::vector<DemoItem> kEuro = {
    {1, 0, 2300, 0, 0},   {2, 0, 3060, 0, 0},    {5, 0, 3920, 0, 0},    {10, 0, 4100, 0, 0},    {20, 0, 5740, 0, 0},
    {50, 0, 7800, 0, 0},  {100, 0, 7500, 0, 0},  {200, 0, 8500, 0, 0},  {500, 1, 620, 0, 0},    {1000, 1, 700, 0, 0},
    {2000, 1, 780, 0, 0}, {5000, 1, 860, 0, 0},  {10000, 1, 950, 0, 0}, {20000, 1, 1000, 0, 0}, {50000, 1, 1100, 0, 0},
    {1, 2, 2300, 50, 0},  {2, 2, 3060, 50, 0},   {5, 2, 3920, 50, 0},   {10, 2, 4100, 40, 0},   {20, 2, 5740, 40, 0},
    {50, 2, 7800, 40, 0}, {100, 2, 7500, 25, 0}, {200, 2, 8500, 25, 0}, {2000, 3, 780, 100, 0}, {5000, 3, 860, 100, 0},
};
const std::vector<DemoItem> kDollar = {
    {1, 0, 2500, 0, 0},    {5, 0, 5000, 0, 0},    {10, 0, 2268, 0, 0},    {25, 0, 5670, 0, 0},  {50, 0, 11340, 0, 0},
    {100, 0, 8100, 0, 0},  {100, 1, 1000, 0, 0},  {200, 1, 1000, 0, 0},   {500, 1, 1000, 0, 0}, {1000, 1, 1000, 0, 0},
    {2000, 1, 1000, 0, 0}, {5000, 1, 1000, 0, 0}, {10000, 1, 1000, 0, 0}, {1, 2, 2500, 50, 0},  {5, 2, 5000, 40, 0},
    {10, 2, 2268, 50, 0},  {25, 2, 5670, 40, 0},
};
const std::vector<DemoItem> kPound = {
    {1, 0, 3560, 0, 0},   {2, 0, 7120, 0, 0},   {5, 0, 3250, 0, 0},   {10, 0, 6500, 0, 0},   {20, 0, 5000, 0, 0},
    {50, 0, 8000, 0, 0},  {100, 0, 8750, 0, 0}, {100, 0, 9500, 0, 1}, {200, 0, 12000, 0, 0}, {500, 1, 700, 0, 0},
    {1000, 1, 750, 0, 0}, {2000, 1, 800, 0, 0}, {5000, 1, 850, 0, 0},
};

// A realistic till at the end of a day, per item of the EUR table.
const std::array<std::int32_t, 26> kEuroCounts = {
    0, 37, 24, 18, 31, 22, 15, 28, 19, 12, 15, 21, 8, 2, 0, 0, 1, 0, 2, 0, 1, 0, 2, 1, 0, 0,
};

} // namespace

KestrelSimulator::KestrelSimulator(Config config) : m_config(config)
{
    char text[8];
    // The firmware version becomes four uppercase hex digits, e.g. 4 gives "0004"; Answer sends
    // exactly these four characters for cmdReadVersion.
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(config.firmwareVersion) & 0xFFFFu);
    m_versionText = text;
}

TBrenmarkResult KestrelSimulator::DemoTable(const std::string &currency)
{
    // Any code other than USD or GBP, an empty one included, yields the EUR table and the name
    // EUR.
    const std::vector<DemoItem> *items = currency == "USD" ? &kDollar : currency == "GBP" ? &kPound : &kEuro;
    TBrenmarkResult table;
    table.Currency = currency == "USD" || currency == "GBP" ? currency : "EUR";
    for (std::size_t i = 0; i < items->size(); ++i) {
        const DemoItem &item = (*items)[i];
        // Row i goes to item i + 1, leaving element 0 unused and the element after the last row
        // zero, which ends the list.
        table.Value[i + 1] = item.value;
        table.Flags[i + 1] = item.flags;
        table.Weight[i + 1] = item.weight;
        table.GroupSize[i + 1] = item.groupSize;
        table.Variant[i + 1] = item.variant;
    }
    return table;
}

std::array<std::int32_t, 64> KestrelSimulator::DemoCounts()
{
    std::array<std::int32_t, 64> counts{};
    // The 26 till counts fill elements 0..25; all later elements stay zero.
    for (std::size_t i = 0; i < kEuroCounts.size(); ++i)
        counts[i] = kEuroCounts[i];
    return counts;
}

std::shared_ptr<KestrelSimulator> KestrelSimulator::WithDemoContent(Config config)
{
    auto scale = std::make_shared<KestrelSimulator>(config);
    const char *codes[] = {"EUR", "USD", "GBP"};
    // Slot 1 gets EUR, slot 2 USD and slot 3 GBP, each written to both the working and the default
    // set.
    for (int slot = 1; slot <= 3; ++slot) {
        TBrenmarkResult table = DemoTable(codes[slot - 1]);
        if (config.generation == 1) {
            // A first-generation scale holds only the fixed standard denominations.
            TBrenmarkResult standard;
            standard.Currency = table.Currency;
            int n = 0;
            for (int i = 1; i <= MaxItems && table.Value[static_cast<std::size_t>(i)]; ++i) {
                const auto at = static_cast<std::size_t>(i);
                // Group items, variants and values with no standard position are dropped and the
                // rest renumbered from 1, because SetTable keeps a first-generation item only
                // through its standard position.
                if (table.Flags[at] > 1 || table.Variant[at] != 0 ||
                    TBrenmarkKestrel::IndexOfStandardDenomination(table.Value[at], table.Flags[at]) < 0)
                    continue;
                ++n;
                standard.Value[static_cast<std::size_t>(n)] = table.Value[at];
                standard.Flags[static_cast<std::size_t>(n)] = table.Flags[at];
                standard.Weight[static_cast<std::size_t>(n)] = table.Weight[at];
            }
            table = standard;
        } else if (config.firmwareVersion < ExtendedFirmware) {
            // Older firmware knows no groups or variants.
            TBrenmarkResult plain;
            plain.Currency = table.Currency;
            int n = 0;
            for (int i = 1; i <= MaxItems && table.Value[static_cast<std::size_t>(i)]; ++i) {
                const auto at = static_cast<std::size_t>(i);
                // Flags above 1 mark group items; the surviving items are renumbered without gaps.
                if (table.Flags[at] > 1 || table.Variant[at] != 0)
                    continue;
                ++n;
                plain.Value[static_cast<std::size_t>(n)] = table.Value[at];
                plain.Flags[static_cast<std::size_t>(n)] = table.Flags[at];
                plain.Weight[static_cast<std::size_t>(n)] = table.Weight[at];
            }
            table = plain;
        }
        scale->SetTable(slot, table, 0);
        scale->SetTable(slot, table, 1);
    }
    // The counting is labelled EUR, so ComputeTotal prices it with slot 1, the slot whose letters
    // match.
    scale->SetCounting("EUR", DemoCounts(), 1, 0);
    return scale;
}

// The product identifier is the caller's choice; it is the kind the driver starts from before its
// probe at opening.
platform::HidDeviceIdentity KestrelSimulator::Identity(std::uint16_t productId)
{
    platform::HidDeviceIdentity identity;
    identity.opened = true;
    identity.vendorId = VendorID;
    identity.productId = productId;
    identity.versionNumber = 0x0100;
    identity.manufacturer = "Brenmark";
    identity.product = "Kestrel counting scale (simulated)";
    identity.serialNumber = "SIM-0001";
    identity.properties[platform::hpDescription] = identity.product;
    identity.properties[platform::hpManufacturer] = identity.manufacturer;
    identity.properties[platform::hpFriendlyName] = identity.product;
    return identity;
}

void KestrelSimulator::SetTable(int slot, const TBrenmarkResult &table, int set)
{
    // Only stored slots 1..3 and sets 0..1 are accepted; anything else, the counting slot
    // included, is ignored without a report.
    if (slot < 1 || slot > 3 || set < 0 || set > 1)
        return;
    Slot &s = m_sets[static_cast<std::size_t>(set)][static_cast<std::size_t>(slot)];
    // The slot is reset first, so items past the new table's end are left empty.
    s = Slot{};
    // Only the first three characters are used; a character outside 'A'..'Z' leaves its pair as
    // reset.
    for (std::size_t i = 0; i < 3 && i < table.Currency.size(); ++i)
        if (auto pair = LetterCode(table.Currency[i]))
            s.letters[i] = *pair;
    // Without Extended() only items 1..31 are kept, the range older firmware has.
    const int limit = Extended() ? MaxItems : OlderFirmwareMaxItems;
    for (int i = 1; i <= limit; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (table.Value[at] == 0)
            break;
        // Flags 1 and 3 both mark a banknote; bit 1 only adds the group mark.
        const bool banknote = table.Flags[at] == 1 || table.Flags[at] == 3;
        // A first-generation scale keeps just a 23-bit weight at the item's standard position; an
        // item without a standard position is lost, and value, flags and group data are not
        // stored.
        if (m_config.generation == 1) {
            const int position = TBrenmarkKestrel::IndexOfStandardDenomination(table.Value[at], table.Flags[at]);
            if (position >= 0)
                s.standardWeights[static_cast<std::size_t>(position)] =
                    static_cast<std::uint32_t>(table.Weight[at]) & 0x7FFFFFu;
            continue;
        }
        Item &item = s.items[at];
        item.value = static_cast<std::uint32_t>(table.Value[at]);
        item.group = Extended() && table.Flags[at] >= 2;
        item.variant = Extended() ? table.Variant[at] : 0;
        // The weight is cut to 23 bits and bit 23 carries the banknote mark, the layout
        // cmdReadWeight returns; e.g. 620 with flags 1 becomes 0x80026C.
        item.weight = (static_cast<std::uint32_t>(table.Weight[at]) & 0x7FFFFFu) | (banknote ? 0x800000u : 0u);
        item.groupSize = Extended() ? table.GroupSize[at] : 0;
    }
    // Only the working set feeds the total, so writing the default set leaves m_total unchanged.
    if (set == 0)
        m_total = ComputeTotal();
}

// Always reads the working set. A second-generation scale returns the stored item, or an empty one
// outside 1..63; a first-generation scale numbers its non-zero standard positions 1, 2, ... in
// table order.
KestrelSimulator::Item KestrelSimulator::ItemOf(int slot, int item) const
{
    const Slot &s = m_sets[0][static_cast<std::size_t>(slot)];
    if (m_config.generation != 1)
        return item >= 1 && item <= MaxItems ? s.items[static_cast<std::size_t>(item)] : Item{};
    int n = 0;
    for (std::size_t position = 0; position < StandardDenominations.size(); ++position) {
        if (s.standardWeights[position] == 0)
            continue;
        // E.g. with weights only at positions 0, 7 and 10, item 3 is position 10: value 100 taken
        // from -100, with bit 23 set as a banknote.
        if (++n == item) {
            const std::int32_t standard = StandardDenominations[position];
            Item found;
            found.value = static_cast<std::uint32_t>(standard < 0 ? -standard : standard);
            found.weight = s.standardWeights[position] | (standard < 0 ? 0x800000u : 0u);
            return found;
        }
    }
    // Past the last non-zero position the item is empty, which ends the loops of Table and
    // ComputeTotal.
    return Item{};
}

TBrenmarkResult KestrelSimulator::Table(int slot, int set) const
{
    TBrenmarkResult table;
    // An out-of-range slot or set gives an empty record.
    if (slot < 0 || slot > 3 || set < 0 || set > 1)
        return table;
    const Slot &s = m_sets[static_cast<std::size_t>(set)][static_cast<std::size_t>(slot)];
    // Each letter pair is decoded on its own, adding one character; a pair matching no letter adds
    // '?'.
    for (const auto &pair : s.letters)
        table.Currency += LetterOfCode(pair[0], pair[1]);
    for (int i = 1; i <= MaxItems; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // The working set is read through ItemOf, so a first-generation table comes back as the
        // compacted standard list; the default set is read straight from its items.
        const Item item = set == 0 ? ItemOf(slot, i) : s.items[at];
        if (item.value == 0)
            break;
        table.Value[at] = static_cast<std::int32_t>(item.value);
        // Flags are rebuilt from the stored bits: banknote bit 23 gives 1 and the group mark adds
        // 2, so a group banknote reads 3.
        table.Flags[at] = static_cast<std::uint8_t>(((item.weight & 0x800000u) ? 1 : 0) + (item.group ? 2 : 0));
        table.Weight[at] = static_cast<std::int32_t>(item.weight & 0x7FFFFFu);
        table.GroupSize[at] = item.groupSize;
        table.Variant[at] = item.variant;
    }
    return table;
}

void KestrelSimulator::SetLetterCodes(int slot, int position, std::uint8_t first, std::uint8_t second)
{
    if (slot < 0 || slot > 3 || position < 1 || position > 3)
        return;
    // Stores a raw pair in the working set, even one matching no letter, accepts slot 0 as well,
    // and leaves the cached total as it is.
    m_sets[0][static_cast<std::size_t>(slot)].letters[static_cast<std::size_t>(position - 1)] = {first, second};
}

void KestrelSimulator::SetCounting(const std::string &currency, const std::array<std::int32_t, 64> &counts,
                                   std::int32_t infoWord1, std::int32_t infoWord2)
{
    // The counting lives in slot 0 of the working set; its letters choose the stored table
    // ComputeTotal prices it with.
    Slot &counting = m_sets[0][0];
    counting.letters = {};
    for (std::size_t i = 0; i < 3 && i < currency.size(); ++i)
        if (auto pair = LetterCode(currency[i]))
            counting.letters[i] = *pair;
    // All 64 elements are copied, element 0 included.
    m_counts = counts;
    m_info1 = infoWord1;
    m_info2 = infoWord2;
    m_total = ComputeTotal();
}

std::int64_t KestrelSimulator::ComputeTotal() const
{
    const auto &letters = m_sets[0][0].letters;
    int stored = 0;
    // Searches slots 3 down to 1 and takes the first whose letter pairs equal the counting's, so
    // with duplicate currencies the highest slot wins; with no match the total is 0.
    for (int slot = 3; slot >= 1 && !stored; --slot)
        if (m_sets[0][static_cast<std::size_t>(slot)].letters == letters)
            stored = slot;
    if (!stored)
        return 0;
    std::int64_t total = 0;
    for (int i = 1; i <= MaxItems; ++i) {
        const Item item = ItemOf(stored, i);
        if (item.value == 0)
            break;
        // A group item counts groups, so its value is multiplied by the group size; e.g. value
        // 100, group size 25 and count 2 add 5000, while a plain 200 counted 19 times adds 3800.
        const std::int64_t pieces = item.group ? std::int64_t{item.groupSize} : 1;
        total += std::int64_t{static_cast<std::int32_t>(item.value)} * pieces * m_counts[static_cast<std::size_t>(i)];
    }
    return total;
}

void KestrelSimulator::SetVersionText(const std::string &text)
{
    // The text is cut or padded with '0' to exactly four characters, e.g. "12" becomes "1200",
    // because Answer reads four characters without a length check.
    m_versionText = text.substr(0, 4);
    m_versionText.resize(4, '0');
}

void KestrelSimulator::InjectFault(Fault fault, int skip, int command)
{
    // The fault fires once: HandleOutputReport lets `skip` matching requests pass, applies it to
    // the next one and disarms it; a negative `command` matches every command.
    m_fault = fault;
    m_faultSkip = skip;
    m_faultCommand = command;
}

// Tells whether any logged request addressed `item`, reading the item from wherever each command
// carries it; slots are not compared.
bool KestrelSimulator::ItemRequested(int item) const
{
    for (const Frame &f : m_requests) {
        switch (f[1]) {
        case cmdReadCount:
            // Count requests carry the item plus 0x40 in byte 2.
            if (f[2] - 0x40 == item)
                return true;
            break;
        case cmdReadWeight:
        case cmdWriteWeight:
        case cmdWriteWeightDefault:
            // Weight commands carry the item as plain byte 3.
            if (f[3] == item)
                return true;
            break;
        case cmdReadValue:
        case cmdReadGroupSize:
        case cmdWriteValueDefault:
        case cmdWriteGroupSize:
        case cmdWriteGroupSizeDefault:
            if ((f[2] & 0x3F) == item)
                return true;
            break;
        // On a first-generation scale 0xFE addresses a standard position, not an item, so it is
        // not counted there.
        case cmdWriteValue:
            if (m_config.generation != 1 && (f[2] & 0x3F) == item)
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

platform::ISimulatedHidDevice::Reply KestrelSimulator::HandleOutputReport(const std::vector<std::uint8_t> &report)
{
    Reply reply;
    if (report.size() != 9)
        return reply; // not a frame of ours: ignored
    Frame request;
    std::copy(report.begin(), report.end(), request.begin());
    // Logged before faults and the CRC check, so ItemRequested also sees requests that got no
    // answer.
    m_requests.push_back(request);

    Fault fault = Fault::None;
    // Only requests with the chosen command count down the skip.
    if (m_fault != Fault::None && (m_faultCommand < 0 || m_faultCommand == request[1])) {
        if (m_faultSkip > 0) {
            --m_faultSkip;
        } else {
            fault = m_fault;
            m_fault = Fault::None;
        }
    }
    // The device disappears instead of answering; the request stays logged.
    if (fault == Fault::RemoveDuringRead) {
        reply.action = Reply::Action::Vanish;
        return reply;
    }
    // Silence for the injected fault or a request whose CRC fails; Answer is not called, so no
    // write reaches memory.
    if (fault == Fault::NoAnswer || !FrameCrcValid(request))
        return reply;
    const auto answer = Answer(request);
    if (!answer)
        return reply;
    Frame response = *answer;
    // WrongEcho changes the command byte and reseals, so the CRC passes but the echo does not;
    // BadCrc damages the low CRC byte after sealing, so the echo matches but the check fails.
    if (fault == Fault::WrongEcho) {
        response[1] ^= 0x01; // another command's code
        SealFrame(response);
    } else if (fault == Fault::BadCrc) {
        response[8] ^= 0x5A;
    }
    reply.action = Reply::Action::Respond;
    reply.report.assign(response.begin(), response.end());
    return reply;
}

// Works on a copy of the request, so byte 0, the command and every byte a command does not fill
// come back as sent; writes change memory and echo the request, and nullopt means the scale stays
// silent.
std::optional<Frame> KestrelSimulator::Answer(const Frame &request)
{
    Frame r = request;
    const std::uint8_t p2 = request[2], p3 = request[3], p4 = request[4], p5 = request[5], p6 = request[6];
    const int addressSlot = p2 >> 6;
    const int addressItem = p2 & 0x3F;
    const bool gen2 = m_config.generation != 1;
    // Big-endian 32-bit value in bytes at..at+3.
    auto put32 = [&r](int at, std::uint32_t v) {
        r[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(v >> 24);
        r[static_cast<std::size_t>(at + 1)] = static_cast<std::uint8_t>(v >> 16);
        r[static_cast<std::size_t>(at + 2)] = static_cast<std::uint8_t>(v >> 8);
        r[static_cast<std::size_t>(at + 3)] = static_cast<std::uint8_t>(v);
    };
    auto validItem = [](int item) { return item >= 1 && item <= MaxItems; };
    // The working command selects set 0, its default partner set 1.
    auto writeSet = [](std::uint8_t command, std::uint8_t working) { return command == working ? 0 : 1; };

    switch (request[1]) {
    case cmdReadVersion:
        if (!gen2)
            return std::nullopt;
        // Four ASCII characters in bytes 2..5 and a zero in byte 6.
        for (int i = 0; i < 4; ++i)
            r[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(m_versionText[static_cast<std::size_t>(i)]);
        r[6] = 0;
        break;
    case cmdRelease:
        ++m_releases;
        break;
    case cmdReadInfo:
        // Only the low 16 bits of each info word are sent, high byte first.
        r[3] = static_cast<std::uint8_t>(m_info1 >> 8);
        r[4] = static_cast<std::uint8_t>(m_info1);
        r[5] = static_cast<std::uint8_t>(m_info2 >> 8);
        r[6] = static_cast<std::uint8_t>(m_info2);
        break;
    case cmdReadTotal: {
        if (!gen2)
            return std::nullopt; // the kind probe: a first-generation scale stays silent
        const auto total = static_cast<std::uint64_t>(m_total);
        // The total goes out as 40 bits, big-endian, in bytes 2..6; e.g. 123456 (0x1E240) gives 00
        // 00 01 E2 40.
        for (int i = 0; i < 5; ++i)
            r[static_cast<std::size_t>(2 + i)] = static_cast<std::uint8_t>(total >> (8 * (4 - i)));
        break;
    }
    case cmdReadCount: {
        // An item outside 1..63 reads as count 0 instead of being refused.
        const int item = p2 - 0x40;
        put32(3, validItem(item) ? static_cast<std::uint32_t>(m_counts[static_cast<std::size_t>(item)]) : 0u);
        break;
    }
    case cmdReadWeight: {
        // Here byte 2 is the plain slot number and byte 3 the item, not the packed address of the
        // value commands; the 24-bit weight includes the banknote bit.
        const Item item = p2 <= 3 && validItem(p3) ? ItemOf(p2, p3) : Item{};
        r[4] = static_cast<std::uint8_t>(item.weight >> 16);
        r[5] = static_cast<std::uint8_t>(item.weight >> 8);
        r[6] = static_cast<std::uint8_t>(item.weight);
        break;
    }
    case cmdReadValue: {
        const Item item = validItem(addressItem) ? ItemOf(addressSlot, addressItem) : Item{};
        // Extended firmware packs a 27-bit value: byte 3 holds value bits 24..26, the group mark
        // in bit 3 and the variant in the high nibble; e.g. 50000 (0xC350), group, variant 1 gives
        // 18 00 C3 50.
        if (Extended()) {
            r[3] = static_cast<std::uint8_t>(((item.value >> 24) & 0x07u) | (item.group ? 0x08u : 0u) |
                                             (unsigned{item.variant} << 4));
            r[4] = static_cast<std::uint8_t>(item.value >> 16);
            r[5] = static_cast<std::uint8_t>(item.value >> 8);
            r[6] = static_cast<std::uint8_t>(item.value);
        } else {
            // Older firmware sends the whole 32-bit value in bytes 3..6.
            put32(3, item.value);
        }
        break;
    }
    case cmdReadLetter: {
        if (p2 > 3 || p3 < 1 || p3 > 3)
            return std::nullopt;
        // Letters are read from the working set; bytes 4 and 5 carry the pair.
        const auto &pair = m_sets[0][p2].letters[static_cast<std::size_t>(p3 - 1)];
        r[4] = pair[0];
        r[5] = pair[1];
        break;
    }
    case cmdReadGroupSize: {
        if (!Extended())
            return std::nullopt;
        const Item item = validItem(addressItem) ? ItemOf(addressSlot, addressItem) : Item{};
        // The group size is 16 bits, high byte in byte 3.
        r[3] = static_cast<std::uint8_t>(item.groupSize >> 8);
        r[4] = static_cast<std::uint8_t>(item.groupSize);
        break;
    }
    case cmdWriteValue:
    case cmdWriteValueDefault: {
        // Only the working command is accepted, with the slot in byte 2, the position in byte 3
        // and a 23-bit weight in bytes 4..6; the default set is not written.
        if (!gen2) {
            // A first-generation scale: 0xFE writes the weight of a standard position.
            if (request[1] != cmdWriteValue || p2 < 1 || p2 > 3 || p3 >= StandardDenominations.size())
                return std::nullopt;
            m_sets[0][p2].standardWeights[p3] = (std::uint32_t{p4} << 16 | std::uint32_t{p5} << 8 | p6) & 0x7FFFFFu;
            break;
        }
        // Stored slots 1..3 only; the counting slot cannot be written.
        if (addressSlot < 1 || !validItem(addressItem))
            return std::nullopt;
        Item &item =
            m_sets[static_cast<std::size_t>(writeSet(request[1], cmdWriteValue))][static_cast<std::size_t>(addressSlot)]
                .items[static_cast<std::size_t>(addressItem)];
        if (Extended()) {
            // Unpacks the layout cmdReadValue sends, so a value below 2^27 is read back with its
            // group mark and variant as written.
            item.value = (std::uint32_t{p3 & 0x07u} << 24) | (std::uint32_t{p4} << 16) | (std::uint32_t{p5} << 8) | p6;
            item.group = (p3 & 0x08) != 0;
            item.variant = static_cast<std::uint8_t>(p3 >> 4);
        } else {
            item.value = (std::uint32_t{p3} << 24) | (std::uint32_t{p4} << 16) | (std::uint32_t{p5} << 8) | p6;
        }
        break;
    }
    case cmdWriteWeight:
    case cmdWriteWeightDefault: {
        if (!gen2 || p2 < 1 || p2 > 3 || !validItem(p3))
            return std::nullopt;
        // All 24 bits are stored, so bit 23 of byte 4 sets the banknote mark that cmdReadWeight
        // returns.
        m_sets[static_cast<std::size_t>(writeSet(request[1], cmdWriteWeight))][p2].items[p3].weight =
            std::uint32_t{p4} << 16 | std::uint32_t{p5} << 8 | p6;
        break;
    }
    case cmdWriteLetter:
    case cmdWriteLetterDefault: {
        if (p2 < 1 || p2 > 3 || p3 < 1 || p3 > 3)
            return std::nullopt;
        // A first-generation scale has only the working set here, so both letter commands write
        // set 0.
        const int set = gen2 ? writeSet(request[1], cmdWriteLetter) : 0;
        m_sets[static_cast<std::size_t>(set)][p2].letters[static_cast<std::size_t>(p3 - 1)] = {p4, p5};
        break;
    }
    case cmdWriteGroupSize:
    case cmdWriteGroupSizeDefault: {
        if (!gen2 || !Extended() || addressSlot < 1 || !validItem(addressItem))
            return std::nullopt;
        m_sets[static_cast<std::size_t>(writeSet(request[1], cmdWriteGroupSize))][static_cast<std::size_t>(addressSlot)]
            .items[static_cast<std::size_t>(addressItem)]
            .groupSize = static_cast<std::uint16_t>((p3 << 8) | p4);
        break;
    }
    default:
        return std::nullopt;
    }
    SealFrame(r);
    // Write commands may change the table ComputeTotal uses, so the cached total is refreshed; the
    // sealed response is not affected.
    if (request[1] >= cmdWriteValue || request[1] == cmdWriteValueDefault || request[1] == cmdWriteWeightDefault ||
        request[1] == cmdWriteLetterDefault || request[1] == cmdWriteWeight || request[1] == cmdWriteGroupSize ||
        request[1] == cmdWriteGroupSizeDefault)
        m_total = ComputeTotal();
    return r;
}
