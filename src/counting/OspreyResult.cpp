#include "counting/OspreyResult.h"

namespace counting {

// Items go into slots 1 to MaxItems, and slot 0 is never written. The first MaxItems rows that are
// not sums each take the next slot, even when two of them have the same value. Merging by value
// only starts once every slot is taken: a later row of value 500 adds its count to the first item
// of value 500, and a row with a value found in no slot is counted as lost.
TBrenmarkResult OspreyResultToCounting(const IMemDataSetPtr &report, int *dropped)
{
    TBrenmarkResult result;
    result.Currency = "EUR";
    int lost = 0;
    int items = 0;
    if (report) {
        const int denomination = report->FieldByName("Denomination");
        const int perPiece = report->FieldByName("Value/piece");
        const int count = report->FieldByName("Count");
        const int value = report->FieldByName("Value");
        for (TMemRecord *row : report->Records()) {
            if (row->GetAnsiString(denomination) == "<SUM>") {
                // The report value is widened to 64 bits before the multiplication. If there are
                // several "<SUM>" rows, the last one sets the total.
                result.Total = std::int64_t{row->GetInteger(value)} * 100;
                continue;
            }
            const std::int32_t pieceValue = row->GetInteger(perPiece) * 100;
            if (items < kestrel::MaxItems) {
                ++items;
                result.Value[items] = pieceValue;
                result.Flags[items] = 1;
                result.Weight[items] = 0;
                result.Count[items] = row->GetInteger(count);
                continue;
            }
            int same = 0;
            for (int i = 1; i <= items && !same; ++i)
                if (result.Value[i] == pieceValue)
                    same = i;
            if (same)
                result.Count[same] += row->GetInteger(count);
            else
                ++lost;
        }
    }
    // The lost count is written only when the caller passed a pointer.
    if (dropped)
        *dropped = lost;
    return result;
}

} // namespace counting
