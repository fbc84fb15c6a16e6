/*
 * Turns the sheet's lines into the list of controls to create, in three passes over shared running
 * state. First it moves each packaged line with no matching earlier coin or banknote line into the
 * others section and counts lines per section. Then it places each section's box and header, then
 * each line's row, setting the line's Top and its computed total. Last come the subtotals under
 * each section, then the total, expected and difference rows under one chosen section. The
 * per-section next-row positions in `y` carry from one pass to the next, so the passes must run in
 * this order.
 */
#include "counting/SheetLayout.h"

#include "counting/SheetEntries.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace counting {

namespace {

constexpr int LabelOffset = 2;     // label text sits 2 pixels below the row top
constexpr int PieceTolerance = 10; // 0.001 in 1/10000 units

// The earlier line a packaged line stands beside: the denomination of its pieces.
int packagedPartner(const TCountInfos &lines, std::size_t index)
{
    const TCountInfo &pack = lines[index];
    for (std::size_t k = 0; k < index; ++k) {
        const TCountInfo &line = lines[k];
        if (line.Section == pack.PieceSection && std::llabs(line.UnitValue - pack.PieceValue) <= PieceTolerance &&
            line.Number == pack.Number)
            return static_cast<int>(k);
    }
    return -1;
}

} // namespace

SheetLayout LayOutSheet(TCountInfos &lines)
{
    SheetLayout layout;

    // Packaged lines without their denomination go to the others section before anything is
    // placed, so every group box counts the lines it really holds.
    std::vector<int> partner(lines.size(), -1);
    // Partners are found against the lines as they stand, so a packaged line moved to the others
    // section is no longer packaged when later lines look for partners.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Section != SectionPackaged)
            continue;
        partner[i] = packagedPartner(lines, i);
        if (partner[i] < 0)
            lines[i].Section = SectionOthers;
    }

    std::array<int, SectionCount> count{};
    // Section numbers above SectionOthers are counted, and later placed, as others.
    for (const TCountInfo &line : lines)
        ++count[std::min<int>(line.Section, SectionOthers)];

    std::array<int, SectionCount> &x = layout.ColumnX;
    std::array<int, SectionCount> y{};
    // A section's box: its columns and 10 pixels either side; the others have the deducted column too.
    const int boxWidth = 15 + AmountX + AmountWidth + 10;
    const int othersBoxWidth = 15 + RightAmountX + AmountWidth + 5;
    const int columnStep = boxWidth + 10;
    x = {30, 30, 30 + columnStep, count[SectionPackaged] > 0 ? 30 + 2 * columnStep : 30 + columnStep};
    // The second section shares the first column and starts below the first's box: with 4 coin
    // lines it starts at (4 + 3) x 30 = 210.
    y = {30, (count[SectionCoins] + 3) * RowHeight, 30, 30};

    // Each item widens the layout's Width and Height to its right and bottom edge, and items are
    // pushed in the order they should be tabbed through.
    auto add = [&](SheetItemKind kind, SheetRect rect, int section, int line = -1, std::string key = {},
                   bool readOnly = false) {
        layout.Items.push_back(SheetItem{kind, rect, section, line, std::move(key), readOnly});
        layout.Width = std::max(layout.Width, rect.X + rect.Width);
        layout.Height = std::max(layout.Height, rect.Y + rect.Height);
    };

    for (int s = 0; s < SectionCount; ++s) {
        if (count[s] == 0)
            continue;
        // The box holds a header row, the section's rows and room for the subtotal. A packaged box
        // is made at least as tall as the coins and banknotes together, since its lines stand
        // beside theirs.
        int height = count[s] * RowHeight + 60;
        if (s == SectionPackaged)
            height = std::max(height, (count[SectionCoins] + count[SectionBankNotes]) * RowHeight + 120);
        add(SheetItemKind::GroupBox, {x[s] - 15, y[s] - 5, s == SectionOthers ? othersBoxWidth : boxWidth, height}, s);
        const int top = y[s] + LabelOffset;
        add(SheetItemKind::HeaderLabel, {x[s], top, 98, ControlHeight - LabelOffset}, s, -1, SectionCaptionKeys[s]);
        add(SheetItemKind::HeaderLabel, {x[s] + QuantityX, top, FieldWidth, ControlHeight - LabelOffset}, s, -1,
            "Quantity");
        add(SheetItemKind::HeaderLabel, {x[s] + AmountX, top, AmountWidth, ControlHeight - LabelOffset}, s, -1,
            "Total");
        add(SheetItemKind::HeaderLabel, {x[s] + RightAmountX, top, AmountWidth, ControlHeight - LabelOffset}, s, -1,
            "");
        // The first line row of every shown section starts one row below its header.
        y[s] += RowHeight;
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        TCountInfo &line = lines[i];
        const int s = std::min<int>(line.Section, SectionOthers);
        // A packaged line takes its partner's Top so it stands in the same row as the denomination
        // of its pieces; the partner has a lower index and so is already placed. Every other line
        // takes its section's next free row.
        line.Top = partner[i] >= 0 ? lines[partner[i]].Top : y[s];
        const int index = static_cast<int>(i);
        if (line.LineFlags & CaptionEditable)
            add(SheetItemKind::CaptionEdit, {x[s], line.Top, CaptionEditWidth, ControlHeight}, s, index);
        else
            add(SheetItemKind::CaptionLabel, {x[s], line.Top + LabelOffset, 98, ControlHeight - LabelOffset}, s, index);
        // Lines whose amount is typed have no quantity field; a locked quantity is shown but
        // cannot be edited.
        if (!(line.LineFlags & AmountTyped))
            add(SheetItemKind::QuantityEdit, {x[s] + QuantityX, line.Top, FieldWidth, ControlHeight}, s, index, {},
                (line.LineFlags & QuantityLocked) != 0);
        const int amountX = x[s] + ((line.LineFlags & RightColumn) ? RightAmountX : AmountX);
        add(SheetItemKind::AmountEdit, {amountX, line.Top, AmountWidth, ControlHeight}, s, index, {},
            !(line.LineFlags & AmountTyped));
        // Only computed amounts are set here; a typed amount keeps the LineTotal the line already
        // holds.
        if (!(line.LineFlags & AmountTyped))
            line.LineTotal = LineProduct(line.Quantity, line.UnitValue);
        // Set from this line's Top, so after a packaged line the packaged section continues below
        // its partner's row.
        y[s] = line.Top + RowHeight;
    }

    // The packaged subtotal stands no higher than the banknotes' subtotal.
    if (y[SectionPackaged] < y[SectionBankNotes])
        y[SectionPackaged] = y[SectionBankNotes];

    for (int s = 0; s < SectionCount; ++s) {
        if (count[s] == 0)
            continue;
        add(SheetItemKind::SubtotalLabel, {x[s], y[s] + LabelOffset, AmountX - 5, ControlHeight - LabelOffset}, s, -1,
            "Subtotal");
        add(SheetItemKind::SubtotalField, {x[s] + AmountX, y[s], AmountWidth, ControlHeight}, s, -1, {}, true);
        y[s] += RowHeight;
    }

    // The total goes under the others section when it has lines, else under the packaged section,
    // else under the banknotes.
    int t = count[SectionOthers] > 0 ? SectionOthers : count[SectionPackaged] > 0 ? SectionPackaged : SectionBankNotes;
    layout.TotalSection = t;
    // Under banknotes the total takes the row right after their subtotal. Elsewhere it goes one
    // row below the later of that section's next row and the banknotes' next row: with others
    // ending at 150 and banknotes at 300, the total lands at 300.
    if (y[SectionBankNotes] >= y[t])
        y[t] = y[SectionBankNotes] - RowHeight;
    y[t] += RowHeight;
    add(SheetItemKind::TotalLabel, {x[t] + QuantityX, y[t] + LabelOffset, FieldWidth, ControlHeight - LabelOffset}, t,
        -1, "Total");
    add(SheetItemKind::TotalField, {x[t] + AmountX, y[t], TotalWidth, ControlHeight}, t, -1, {}, true);
    // Expected and difference each take a further row below the total; only the expected field can
    // be edited.
    for (const auto &[label, field, key, readOnly] :
         {std::tuple{SheetItemKind::ExpectedLabel, SheetItemKind::ExpectedEdit, "Expected", false},
          std::tuple{SheetItemKind::DifferenceLabel, SheetItemKind::DifferenceField, "Difference", true}}) {
        y[t] += RowHeight;
        add(label, {x[t], y[t] + LabelOffset, AmountX - 5, ControlHeight - LabelOffset}, t, -1, key);
        add(field, {x[t] + AmountX, y[t], AmountWidth, ControlHeight}, t, -1, {}, readOnly);
    }
    return layout;
}

} // namespace counting
