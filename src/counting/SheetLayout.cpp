#include "counting/SheetLayout.h"

#include <algorithm>
#include <cstdlib>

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
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].Section != SectionPackaged)
            continue;
        partner[i] = packagedPartner(lines, i);
        if (partner[i] < 0)
            lines[i].Section = SectionOthers;
    }

    std::array<int, SectionCount> count{};
    for (const TCountInfo &line : lines)
        ++count[std::min<int>(line.Section, SectionOthers)];

    std::array<int, SectionCount> &x = layout.ColumnX;
    std::array<int, SectionCount> y{};
    x = {30, 30, 300, count[SectionPackaged] > 0 ? 570 : 300};
    y = {30, (count[SectionCoins] + 3) * RowHeight, 30, 30};

    auto add = [&](SheetItemKind kind, SheetRect rect, int section, int line = -1, std::string key = {},
                   bool readOnly = false) {
        layout.Items.push_back(SheetItem{kind, rect, section, line, std::move(key), readOnly});
        layout.Width = std::max(layout.Width, rect.X + rect.Width);
        layout.Height = std::max(layout.Height, rect.Y + rect.Height);
    };

    for (int s = 0; s < SectionCount; ++s) {
        if (count[s] == 0)
            continue;
        int height = count[s] * RowHeight + 60;
        if (s == SectionPackaged)
            height = std::max(height, (count[SectionCoins] + count[SectionBankNotes]) * RowHeight + 120);
        add(SheetItemKind::GroupBox, {x[s] - 15, y[s] - 5, s == SectionOthers ? 325 : 260, height}, s);
        const int top = y[s] + LabelOffset;
        add(SheetItemKind::HeaderLabel, {x[s], top, 98, ControlHeight - LabelOffset}, s, -1, SectionCaptionKeys[s]);
        add(SheetItemKind::HeaderLabel, {x[s] + 100, top, FieldWidth, ControlHeight - LabelOffset}, s, -1, "Quantity");
        add(SheetItemKind::HeaderLabel, {x[s] + 170, top, FieldWidth, ControlHeight - LabelOffset}, s, -1, "Total");
        add(SheetItemKind::HeaderLabel, {x[s] + 240, top, FieldWidth, ControlHeight - LabelOffset}, s, -1, "");
        y[s] += RowHeight;
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        TCountInfo &line = lines[i];
        const int s = std::min<int>(line.Section, SectionOthers);
        line.Top = partner[i] >= 0 ? lines[partner[i]].Top : y[s];
        const int index = static_cast<int>(i);
        if (line.LineFlags & CaptionEditable)
            add(SheetItemKind::CaptionEdit, {x[s], line.Top, CaptionEditWidth, ControlHeight}, s, index);
        else
            add(SheetItemKind::CaptionLabel, {x[s], line.Top + LabelOffset, 98, ControlHeight - LabelOffset}, s, index);
        if (!(line.LineFlags & AmountTyped))
            add(SheetItemKind::QuantityEdit, {x[s] + 100, line.Top, FieldWidth, ControlHeight}, s, index, {},
                (line.LineFlags & QuantityLocked) != 0);
        const int amountX = x[s] + ((line.LineFlags & RightColumn) ? 240 : 170);
        add(SheetItemKind::AmountEdit, {amountX, line.Top, FieldWidth, ControlHeight}, s, index, {},
            !(line.LineFlags & AmountTyped));
        if (!(line.LineFlags & AmountTyped))
            line.LineTotal = line.Quantity * line.UnitValue;
        y[s] = line.Top + RowHeight;
    }

    if (y[SectionPackaged] < y[SectionBankNotes])
        y[SectionPackaged] = y[SectionBankNotes];

    for (int s = 0; s < SectionCount; ++s) {
        if (count[s] == 0)
            continue;
        add(SheetItemKind::SubtotalLabel, {x[s], y[s] + LabelOffset, 165, ControlHeight - LabelOffset}, s, -1,
            "Subtotal");
        add(SheetItemKind::SubtotalField, {x[s] + 170, y[s], FieldWidth, ControlHeight}, s, -1, {}, true);
        y[s] += RowHeight;
    }

    int t = count[SectionOthers] > 0 ? SectionOthers : count[SectionPackaged] > 0 ? SectionPackaged : SectionBankNotes;
    layout.TotalSection = t;
    if (y[SectionBankNotes] >= y[t])
        y[t] = y[SectionBankNotes] - RowHeight;
    y[t] += RowHeight;
    add(SheetItemKind::TotalLabel, {x[t] + 100, y[t] + LabelOffset, FieldWidth, ControlHeight - LabelOffset}, t, -1,
        "Total");
    add(SheetItemKind::TotalField, {x[t] + 170, y[t], FieldWidth, ControlHeight}, t, -1, {}, true);
    return layout;
}

} // namespace counting
