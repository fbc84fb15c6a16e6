/*
 * Pure functions that hold no state, so each combo rule can be checked without a widget.
 */
#include "visual/ComboRules.h"

#include <algorithm>
#include <stdexcept>

namespace visual {

std::optional<int> ComboKeyIndex(ComboKey key, int itemIndex, int count, bool listOnly, bool locked)
{
    if (locked)
        return std::nullopt;
    switch (key) {
    case ComboKey::Up:
        if (count <= 0)
            return std::nullopt;
        // Clamping first keeps a stale index in range: with count 3, index 7 gives min(7,3)-1 = 2,
        // and index -1 gives max(0,-2) = 0.
        return std::max(0, std::min(itemIndex, count) - 1);
    case ComboKey::Down:
        if (count <= 0)
            return std::nullopt;
        // Any index of -1 or below becomes 0; with count 3, index 2 gives min(2,3) = 2 and stays
        // on the last entry.
        return std::min(count - 1, std::max(itemIndex, -1) + 1);
    case ComboKey::Delete:
        return listOnly ? std::optional<int>(-1) : std::nullopt;
    }
    return std::nullopt;
}

void CheckItemIndex(int index, int count)
{
    if (index < -1 || index >= count)
        throw std::out_of_range("ItemIndex out of range error.");
}

QSize DropDownSize(int comboWidth, int itemHeight, int dropDownCount, int itemCount)
{
    // No items still gives one line.
    const int lines = std::max(1, std::min(dropDownCount, itemCount));
    return QSize(std::max(0, comboWidth - 2), itemHeight * lines);
}

} // namespace visual
