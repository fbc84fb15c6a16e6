/*
 * Reads weights back from the scale into the denominations table. DownloadWeights reads each of
 * the three slot tables and skips any slot that fails to read. NumberOccurrences then numbers
 * repeated denominations, and ApplyScaleTable copies piece and package weights into the matching
 * rows, counting the rows it changed.
 */
#include "settings/WeightDownload.h"

#include "data/Denominations.h"
#include "dataset/MemDataSet.h"
#include "settings/SettingsRules.h"

namespace settings {

// Consecutive entries with the same value and flags and a variant of 0 are numbered 1, 2, 3 and so
// on, capped at 15. Three 0.50 coin entries in a row become variants 1, 2 and 3, and variants the
// scale already set are left as they are.
void NumberOccurrences(TBrenmarkResult &table)
{
    for (std::size_t i = 2; i <= 63; ++i) {
        if (table.Variant[i] != 0 || table.Value[i] != table.Value[i - 1] || table.Flags[i] != table.Flags[i - 1])
            continue;
        if (table.Variant[i - 1] == 0)
            table.Variant[i - 1] = 1;
        if (table.Variant[i - 1] < 15)
            table.Variant[i] = static_cast<std::uint8_t>(table.Variant[i - 1] + 1);
    }
}

int ApplyScaleTable(const TBrenmarkResult &table, const IMemDataSetPtr &denominations, const IMemDataSetPtr &official)
{
    int changed = 0;
    // A zero value is the end marker, so the scan stops there.
    for (std::size_t i = 1; i <= 63 && table.Value[i] != 0; ++i) {
        // Flag bit 0 gives coin (0) or banknote (1), matching dfType, and bit 1 marks a package
        // entry.
        const std::int32_t kind = table.Flags[i] & 1;
        const bool package = (table.Flags[i] & 2) != 0;
        for (TMemRecord *r = denominations->First(); r; r = r->Next()) {
            if (r->GetInteger(dfType) != kind || r->GetInteger(dfValue) != table.Value[i] ||
                RowCurrency(r) != table.Currency || DenominationVersion(r) != table.Variant[i])
                continue;
            if (package) {
                // same is computed before writing so that only real differences count as changes.
                // An unset group type becomes 1 for a coin and 2 for a banknote.
                const bool same = !r->IsNull(dfGroupCount) && r->GetInteger(dfGroupCount) == table.GroupSize[i] &&
                                  PackageWeight(r) == table.Weight[i] && r->GetInteger(dfGroupType) != 0;
                r->SetInteger(dfGroupCount, table.GroupSize[i]);
                SetPackageWeight(r, table.Weight[i]);
                if (r->GetInteger(dfGroupType) == 0)
                    r->SetInteger(dfGroupType, kind == 0 ? 1 : 2);
                changed += same ? 0 : 1;
            } else if (table.Weight[i] != r->GetInteger(dfWeight)) {
                const std::int32_t officialWeight = RowOfficialWeight(r, official);
                // A weight equal to the official one is stored as 0, so the row keeps following
                // the official table, just as BuildSlotTable sends the official weight for 0.
                const std::int32_t stored = table.Weight[i] == officialWeight ? 0 : table.Weight[i];
                if (stored != r->GetInteger(dfWeight)) {
                    r->SetInteger(dfWeight, stored);
                    ++changed;
                }
            }
        }
    }
    return changed;
}

DownloadOutcome DownloadWeights(TBrenmarkKestrel &scale, const IMemDataSetPtr &denominations,
                                const IMemDataSetPtr &official)
{
    DownloadOutcome outcome;
    for (int slot = 1; slot <= 3; ++slot) {
        TBrenmarkResult table;
        if (!scale.ReadCurrencyTable(slot, table))
            continue;
        ++outcome.slotsRead;
        NumberOccurrences(table);
        outcome.rowsChanged += ApplyScaleTable(table, denominations, official);
    }
    return outcome;
}

} // namespace settings
