// Programming the Kestrel scale's three currency tables from the denominations table, and the
// lines that tell the user what was sent.
#pragma once

#include "data/DataSetFwd.h"
#include "devices/KestrelDriver.h"
#include "settings/SettingsRules.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace settings {

// One denomination named in a message: a single piece or a package of it.
struct WeightListItem {
    bool banknote = false;
    bool package = false;
    std::int32_t value = 0; // hundredths
    bool operator==(const WeightListItem &) const = default;
};

// What the scale can do, as the slot step needs it.
struct ScaleAbilities {
    int capabilityLevel = 2; // 1: the limited first kind, which holds only standard values
    int firmwareVersion = 4; // packages are sent above 3
};

// The table for one slot and the denominations worth a warning.
struct SlotTable {
    TBrenmarkResult table;
    int entries = 0;
    std::vector<WeightListItem> unofficial;  // sent with the row's own weight
    std::vector<WeightListItem> emptyWeight; // no weight at all: sent with 1 g
    std::vector<WeightListItem> unsupported; // a value the scale cannot hold: left out
};

// The table can hold 62 entries before the end marker.
constexpr int MaxSlotEntries = 62;
// Sent for a denomination without its own or an official weight: 1 g.
constexpr std::int32_t EmptyWeightSubstitute = 10000;

// The denomination rows of `currency` (coins and banknotes in use, status 0) as a scale table:
// first one entry per piece, then, above firmware 3, one per package.
SlotTable BuildSlotTable(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official,
                         const std::string &currency, const ScaleAbilities &abilities);

// "coin 0.05, banknote+ 10.00" with the translated kind names.
std::string WeightListText(const std::vector<WeightListItem> &items, const Translator &translate);

// The warning lines of a slot table: none when all three lists are empty.
std::vector<std::string> WarningLines(const SlotTable &slot, const std::string &currency, const Translator &translate);

struct ProgramOutcome {
    bool duplicate = false;         // two slots named the same currency: nothing was sent
    std::vector<std::string> lines; // for the results box, one line each
    std::array<bool, 3> written{};  // per slot: the working set was written successfully
};

// Programs slots 1..3 with the given currency codes (also as the default set when `defaults`),
// then ends the scale's programming mode. A failed slot is reported and the next one still sent.
ProgramOutcome ProgramScale(TBrenmarkKestrel &scale, const IMemDataSetPtr &denominations,
                            const IMemDataSetPtr &official, const std::array<std::string, 3> &codes, bool defaults,
                            const Translator &translate);

// The abilities of the connected scale.
ScaleAbilities AbilitiesOf(const TBrenmarkKestrel &scale);

} // namespace settings
