/*
 * Builds and sends the scale's per-currency tables. BuildSlotTable takes a currency's active coin
 * and banknote rows and turns each into a table entry with its own, its official or a substitute
 * weight, sorting the questionable rows into three warning lists. WarningLines and WeightListText
 * turn those lists into translated text. ProgramScale runs this for each of the three slots,
 * writes every non-empty table to the scale, collects the result lines, and ends with Release.
 */
#include "settings/ScaleProgramming.h"

#include "data/Denominations.h"
#include "dataset/MemDataSet.h"

#include <algorithm>

namespace settings {

namespace {

// The scale tells equal denominations apart by a 4-bit variant.
std::uint8_t VariantOf(int occurrence) { return static_cast<std::uint8_t>(std::clamp(occurrence, 0, 15)); }

// Only capability level 1 restricts the table to standard denominations; at any other level every
// value passes.
bool Supported(const ScaleAbilities &abilities, std::int32_t value, std::uint8_t flags)
{
    return abilities.capabilityLevel != 1 || TBrenmarkKestrel::IndexOfStandardDenomination(value, flags) >= 0;
}

// Entries are stored from index 1 because entries is incremented before use. Once MaxSlotEntries
// is reached, further entries are skipped and entries stays at 62.
void AddEntry(SlotTable &slot, std::int32_t value, std::uint8_t flags, std::int32_t weight, std::uint16_t groupSize,
              int occurrence)
{
    if (slot.entries >= MaxSlotEntries)
        return;
    const auto at = static_cast<std::size_t>(++slot.entries);
    slot.table.Value[at] = value;
    slot.table.Flags[at] = flags;
    slot.table.Weight[at] = weight;
    slot.table.GroupSize[at] = groupSize;
    slot.table.Variant[at] = VariantOf(occurrence);
}

} // namespace

ScaleAbilities AbilitiesOf(const TBrenmarkKestrel &scale) { return {static_cast<int>(scale.Kind()), scale.Version()}; }

SlotTable BuildSlotTable(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official,
                         const std::string &currency, const ScaleAbilities &abilities)
{
    SlotTable slot;
    slot.table.Currency = currency;
    // The matching rows are collected once so the piece pass and the package pass walk the same
    // rows in the same order.
    std::vector<const TMemRecord *> rows;
    for (TMemRecord *r = denominations->First(); r; r = r->Next())
        if (IsDenomination(r) && r->GetInteger(dfStatus) == 0 && RowCurrency(r) == currency)
            rows.push_back(r);

    for (const TMemRecord *r : rows) {
        const std::int32_t type = r->GetInteger(dfType);
        const std::int32_t value = r->GetInteger(dfValue);
        // The item is built before the support check so the same item can go into whichever
        // warning list applies.
        const WeightListItem item{type == 1, false, value};
        if (!Supported(abilities, value, static_cast<std::uint8_t>(type))) {
            slot.unsupported.push_back(item);
            continue;
        }
        std::int32_t weight = r->GetInteger(dfWeight);
        // A positive own weight is sent as it is and always reported as unofficial. Otherwise the
        // official weight is used, and failing that 1 g is sent with a warning.
        if (weight > 0) {
            slot.unofficial.push_back(item);
        } else {
            weight = RowOfficialWeight(r, official);
            if (weight <= 0) {
                weight = EmptyWeightSubstitute;
                slot.emptyWeight.push_back(item);
            }
        }
        AddEntry(slot, value, static_cast<std::uint8_t>(type), weight, 0, DenominationVersion(r));
    }

    // Packages are appended after all pieces. Their flags are type+2, so bit 1 marks a package
    // (coin 2, banknote 3), which is the bit ApplyScaleTable tests when reading back.
    if (abilities.firmwareVersion > 3) {
        for (const TMemRecord *r : rows) {
            const std::int32_t type = r->GetInteger(dfType);
            const std::int32_t value = r->GetInteger(dfValue);
            const std::int32_t count = r->IsNull(dfGroupCount) ? 0 : r->GetInteger(dfGroupCount);
            const std::int32_t packageWeight = PackageWeight(r);
            // Rows without a package weight or with a count outside the 16-bit range are skipped
            // without a warning. A count of 0 still reaches the support check but adds no entry.
            if (count < 0 || count > 65535 || packageWeight <= 0)
                continue;
            const auto flags = static_cast<std::uint8_t>(type + 2);
            if (!Supported(abilities, value, flags)) {
                slot.unsupported.push_back({type == 1, true, value});
                continue;
            }
            if (count > 0)
                AddEntry(slot, value, flags, packageWeight, static_cast<std::uint16_t>(count), DenominationVersion(r));
        }
    }
    return slot;
}

std::string WeightListText(const std::vector<WeightListItem> &items, const Translator &translate)
{
    std::string text;
    for (const WeightListItem &item : items) {
        if (!text.empty())
            text += ", ";
        text += translate(item.banknote ? "banknote" : "coin");
        text += item.package ? "+ " : " ";
        text += FormatValue(item.value);
    }
    return text;
}

std::vector<std::string> WarningLines(const SlotTable &slot, const std::string &currency, const Translator &translate)
{
    std::vector<std::string> lines;
    if (slot.unofficial.empty() && slot.emptyWeight.empty() && slot.unsupported.empty())
        return lines;
    lines.push_back(FillFormat(translate("WarningForCurrency"), {currency}));
    const std::pair<const char *, const std::vector<WeightListItem> *> lists[] = {
        {"UnofficialWeight", &slot.unofficial},
        {"EmptyWeight", &slot.emptyWeight},
        {"NoSupportWeight", &slot.unsupported}};
    for (const auto &[key, list] : lists)
        if (!list->empty())
            lines.push_back(FillFormat(translate(key), {WeightListText(*list, translate)}));
    return lines;
}

ProgramOutcome ProgramScale(TBrenmarkKestrel &scale, const IMemDataSetPtr &denominations,
                            const IMemDataSetPtr &official, const std::array<std::string, 3> &codes, bool defaults,
                            const Translator &translate)
{
    ProgramOutcome outcome;
    // A duplicate set of codes returns before the scale is touched.
    if (codes[0] == codes[1] || codes[0] == codes[2] || codes[1] == codes[2]) {
        outcome.duplicate = true;
        return outcome;
    }
    const ScaleAbilities abilities = AbilitiesOf(scale);
    for (int slot = 1; slot <= 3; ++slot) {
        const std::string &code = codes[static_cast<std::size_t>(slot - 1)];
        const SlotTable table = BuildSlotTable(denominations, official, code, abilities);
        for (std::string &line : WarningLines(table, code, translate))
            outcome.lines.push_back(std::move(line));
        // An empty table is not written, so written stays false for that slot.
        if (table.entries == 0) {
            outcome.lines.push_back(FillFormat(translate("NoDenominations"), {code}));
        } else {
            // The last argument selects the set: 0 writes the working set, whose result goes into
            // written, and 1 writes the default set, which is reported only as a line.
            const bool ok = scale.WriteCurrencyTable(slot, table.table, 0);
            outcome.written[static_cast<std::size_t>(slot - 1)] = ok;
            outcome.lines.push_back(FillFormat(translate(ok ? "SuccesfulProgramming" : "ErrorProgramming"), {code}));
            if (defaults) {
                outcome.lines.emplace_back();
                const bool defaultOk = scale.WriteCurrencyTable(slot, table.table, 1);
                outcome.lines.push_back(
                    FillFormat(translate(defaultOk ? "SuccesfulProgramming" : "ErrorProgramming"), {code}));
            }
        }
        // An empty line separates the slots' messages, with none after the third slot.
        if (slot < 3)
            outcome.lines.emplace_back();
    }
    // Release runs after all three slots, whether or not their writes succeeded.
    scale.Release();
    return outcome;
}

} // namespace settings
