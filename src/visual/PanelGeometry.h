// The geometry of the titled panel that needs no widget: where the caption starts, where the title
// buttons go (laid out from the right, dropped when they would reach the caption), and how far the
// splitter may be dragged.
#pragma once

#include "visual/NoxAlign.h"

#include <QtCore/QRect>

#include <vector>

namespace visual {

// The vertical margin of the title: (title height - text height) / 2, never negative.
int TitleMargin(int titleHeight, int textHeight);

// Where the caption starts: after the icon (drawn at the margin) when there is one, then the
// margin and the indent. iconWidth 0 = no icon.
int TitleTextStart(int titleHeight, int textHeight, int iconWidth, int titleIdent);

struct TitleButtonSlot {
    bool visible = true;
    bool separator = false;
};

// One rectangle per item, in item order: from the right end, last item first, each visible button
// a square of titleHeight - 2 inset one pixel at top and bottom, a separator 4 pixels wide. An
// invisible item, and every item that would reach left of textStart, gets an empty rectangle.
std::vector<QRect> LayoutTitleButtons(int panelWidth, int titleHeight, int textStart,
                                      const std::vector<TitleButtonSlot> &items);

// A sibling of the panel as the splitter sees it: its alignment and its extent and minimum extent
// along the panel's axis (width for a left or right panel, height for a top or bottom one).
struct SplitSibling {
    TNoxAlign align = TNoxAlign::None;
    int extent = 0;
    int minExtent = 0;
};

struct SplitLimits {
    int minSize = 0;
    int maxSize = 0;
    bool operator==(const SplitLimits &) const = default;
};

// The limits fixed when a drag starts. Smallest: the panel's minimum, at least splitterSize.
// Largest: the current size plus the parent's free space along the axis (what aligned controls
// leave), reduced to the smallest slack (extent - minimum) of the sibling filling the client area
// (left / right panel) or of the siblings aligned left, right or to the client (top / bottom
// panel). A panel not aligned to a side cannot be dragged: both limits are its size.
SplitLimits SplitterLimits(TNoxAlign panelAlign, int panelExtent, int panelMinExtent, int splitterSize,
                           int parentExtent, const std::vector<SplitSibling> &siblings);

} // namespace visual
