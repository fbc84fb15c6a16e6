// Where every control of the cash sheet goes, as plain rectangles: the widget only creates and
// places what this lists. Positions are pixels inside the sheet's scroll area; rows are 30 apart.
#pragma once

#include "counting/CountSheet.h"

#include <array>
#include <string>
#include <vector>

namespace counting {

inline constexpr int RowHeight = 30;
inline constexpr int FieldWidth = 65; // a quantity: up to 999,999
// An amount: wide enough for the largest a line, a subtotal or the total may hold ("-999,999,999.99").
inline constexpr int AmountWidth = 100;
// The total, in a larger font, reaches to the right as far as the deducted column's end.
inline constexpr int TotalWidth = 140;
inline constexpr int CaptionEditWidth = 101;
inline constexpr int ControlHeight = 24;
// Where a line's fields start, from its section's column.
inline constexpr int QuantityX = 100;
inline constexpr int AmountX = QuantityX + FieldWidth + 5;
inline constexpr int RightAmountX = AmountX + AmountWidth + 5; // the deducted amounts' column

enum class SheetItemKind {
    GroupBox,        // frames one section
    HeaderLabel,     // bold; Key: the section caption, "Quantity", "Total" or "" (the empty column)
    CaptionLabel,    // the line's caption (Line)
    CaptionEdit,     // the line's editable caption (Line)
    QuantityEdit,    // the line's quantity (Line); ReadOnly when the quantity is locked
    AmountEdit,      // the line's amount (Line); editable only for typed amounts
    SubtotalLabel,   // bold "Subtotal" (Section)
    SubtotalField,   // the section's subtotal (Section)
    TotalLabel,      // bold "Total"
    TotalField,      // the grand total
    ExpectedLabel,   // "Expected", under the total
    ExpectedEdit,    // the cash the till should hold, typed when known
    DifferenceLabel, // "Over", "Short" or "Difference": what the total is against the expected cash
    DifferenceField, // the difference; empty while no expected cash is given
};

struct SheetRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
    bool operator==(const SheetRect &) const = default;
};

struct SheetItem {
    SheetItemKind Kind = SheetItemKind::GroupBox;
    SheetRect Rect;
    int Section = -1;
    int Line = -1;   // index into the lines, for the line's own controls
    std::string Key; // translation key of a label ("" for the empty header column)
    bool ReadOnly = false;
};

struct SheetLayout {
    std::vector<SheetItem> Items; // in creation (and tab) order
    std::array<int, SectionCount> ColumnX{};
    int TotalSection = -1; // the section the grand total stands under
    int Width = 0;         // the extent of all items
    int Height = 0;
};

// Lays out the sheet: sets every line's Top, moves a packaged line whose pieces match no earlier
// coin or banknote line into the others section, computes the line totals of the lines whose
// amount is not typed, and returns the controls to create.
SheetLayout LayOutSheet(TCountInfos &lines);

} // namespace counting
