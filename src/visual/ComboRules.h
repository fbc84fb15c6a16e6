// The rules of the framework's drop-down list that need no widget: the keys that move the
// selection, the range check of ItemIndex and the size of the drop-down.
#pragma once

#include <QtCore/QSize>

#include <optional>

namespace visual {

enum class ComboKey { Up, Down, Delete };

// The ItemIndex after key, or nothing when the key leaves the selection alone (then it is an
// ordinary edit key, or does nothing on a locked combo). Up moves to the previous entry, never
// before the first (from no selection it selects the first); Down to the next, never beyond the
// last; Delete clears the selection of a list-only combo.
std::optional<int> ComboKeyIndex(ComboKey key, int itemIndex, int count, bool listOnly, bool locked);

// Throws std::out_of_range("ItemIndex out of range error.") unless -1 <= index < count.
void CheckItemIndex(int index, int count);

// The list under a combo: 2 pixels narrower than the combo, DropDownCount lines at most and one
// line at least.
QSize DropDownSize(int comboWidth, int itemHeight, int dropDownCount, int itemCount);

} // namespace visual
