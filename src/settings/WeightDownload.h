// Taking the weights, packages and group sizes the scale holds back into the denominations table.
#pragma once

#include "data/DataSetFwd.h"
#include "devices/KestrelDriver.h"

namespace settings {

// Numbers runs of equal entries (same value and flags, no number of their own) 1, 2, 3 ...: the
// scale may leave the variant of such repeats at 0.
void NumberOccurrences(TBrenmarkResult &table);

// Applies one table read from the scale to the rows of its currency with the same kind, value and
// occurrence number: a package entry sets group count and package weight (and a group type when the
// row has none); a single entry sets the piece weight, 0 when it equals the official weight.
// Returns the number of rows changed.
int ApplyScaleTable(const TBrenmarkResult &table, const IMemDataSetPtr &denominations, const IMemDataSetPtr &official);

struct DownloadOutcome {
    int slotsRead = 0; // slots whose table was read (a failed read skips the slot)
    int rowsChanged = 0;
};

// Reads slots 1..3 and applies each table that could be read.
DownloadOutcome DownloadWeights(TBrenmarkKestrel &scale, const IMemDataSetPtr &denominations,
                                const IMemDataSetPtr &official);

} // namespace settings
