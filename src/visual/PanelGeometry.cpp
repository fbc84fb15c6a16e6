/*
 * Pure integer geometry for the titled panel, with no widget state. TitleMargin centres the
 * caption text vertically. TitleTextStart builds on that margin to find where the caption begins.
 * LayoutTitleButtons packs the title buttons leftward from the right edge and stops before that
 * start, so callers pass TitleTextStart's result as its textStart. SplitterLimits turns the
 * parent's extent and the siblings' extents and minimums into the drag range of a panel aligned to
 * a side.
 */
#include "visual/PanelGeometry.h"

#include <algorithm>

namespace visual {

// Integer division truncates: title 24 and text 15 give 4. A text taller than the title gives a
// negative difference, which is clamped to 0.
int TitleMargin(int titleHeight, int textHeight) { return std::max(0, (titleHeight - textHeight) / 2); }

int TitleTextStart(int titleHeight, int textHeight, int iconWidth, int titleIdent)
{
    const int m = TitleMargin(titleHeight, textHeight);
    // The icon, when present, has a margin before it, and another margin follows it. Example:
    // title 24, text 16, so m = 4; with icon 16 and indent 2 the result is 4 + 16 + 4 + 2 = 26;
    // with no icon it is 4 + 2 = 6.
    return (iconWidth > 0 ? m + iconWidth : 0) + m + titleIdent;
}

std::vector<QRect> LayoutTitleButtons(int panelWidth, int titleHeight, int textStart,
                                      const std::vector<TitleButtonSlot> &items)
{
    std::vector<QRect> rects(items.size());
    // A title height below 2 gives side 0, so every visible button gets width 0 and the check
    // below stops the layout at once.
    const int side = std::max(0, titleHeight - 2);
    int right = panelWidth;
    bool full = false; // once one item does not fit, nothing further left does
    // Walks from the last item to the first, so the last item lands at the right edge. The form
    // n-- > 0 is correct for an unsigned index and an empty list.
    for (size_t n = items.size(); n-- > 0;) {
        const TitleButtonSlot &item = items[n];
        if (!item.visible || full)
            continue;
        const int width = item.separator ? 4 : side;
        // Example: panel 100, title 24 (side 22), textStart 26. The buttons go at x 78, 56 and 34.
        // A fourth would reach 12, which is below 26, so it and every earlier item keep an empty
        // QRect.
        if (right - width < textStart || width == 0) {
            full = true;
            continue;
        }
        right -= width;
        rects[n] = QRect(right, 1, width, side);
    }
    return rects;
}

SplitLimits SplitterLimits(TNoxAlign panelAlign, int panelExtent, int panelMinExtent, int splitterSize,
                           int parentExtent, const std::vector<SplitSibling> &siblings)
{
    const bool horizontal = panelAlign == TNoxAlign::Left || panelAlign == TNoxAlign::Right;
    const bool vertical = panelAlign == TNoxAlign::Top || panelAlign == TNoxAlign::Bottom;
    if (!horizontal && !vertical)
        return {panelExtent, panelExtent};
    auto along = [&](TNoxAlign a) {
        return horizontal ? (a == TNoxAlign::Left || a == TNoxAlign::Right)
                          : (a == TNoxAlign::Top || a == TNoxAlign::Bottom);
    };
    auto across = [&](TNoxAlign a) {
        return horizontal ? a == TNoxAlign::Client
                          : (a == TNoxAlign::Left || a == TNoxAlign::Right || a == TNoxAlign::Client);
    };
    // Example: parent 800, panel 200, a left sibling of 150, so free is 450. A client sibling of
    // 450 with minimum 100 has slack 350, so free becomes 350 and maxSize is 550.
    int free = parentExtent - panelExtent;
    for (const SplitSibling &s : siblings)
        if (along(s.align))
            free -= s.extent;
    for (const SplitSibling &s : siblings)
        if (across(s.align))
            free = std::min(free, s.extent - s.minExtent);
    free = std::max(0, free);
    SplitLimits limits;
    limits.minSize = std::max(panelMinExtent, splitterSize);
    // Keeps maxSize from falling below minSize when a panel is already smaller than its minimum.
    limits.maxSize = std::max(limits.minSize, panelExtent + free);
    return limits;
}

} // namespace visual
