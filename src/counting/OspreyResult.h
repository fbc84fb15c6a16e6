// The Osprey scale's printed report, as the capture parsed it, turned into the counting record the
// cash sheet is built from.
#pragma once

#include "devices/KestrelDriver.h"
#include "dataset/MemDataSet.h"

namespace counting {

// Currency "EUR"; the "<SUM>" row gives the total (x 100); every other row the next item: value
// per piece x 100, a banknote, weight 0, its count. The record holds 63 items: a further row
// whose value an item already has adds its count to that item (so nothing counted is dropped);
// `dropped` receives the number of rows that still found no place.
TBrenmarkResult OspreyResultToCounting(const IMemDataSetPtr &report, int *dropped = nullptr);

} // namespace counting
