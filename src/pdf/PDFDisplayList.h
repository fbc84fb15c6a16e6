// The display list of the PDF canvas: drawing records kept in the order they were drawn and
// translated into PDF content operators when the page ends. The record kinds and their numbers
// follow the enhanced-metafile records the translation table is written for.
#pragma once

#include "pdf/PDFFont.h"
#include "pdf/PDFImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TDLPoint {
    int X = 0, Y = 0;
    bool operator==(const TDLPoint &) const = default;
};

struct TDLRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A 2-D affine transform: x' = x*M11 + y*M21 + Dx, y' = x*M12 + y*M22 + Dy.
struct TDLXForm {
    double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
    // The transform that applies `first`, then `second`.
    static TDLXForm Combine(const TDLXForm &first, const TDLXForm &second);
    bool IsIdentity() const { return M11 == 1 && M12 == 0 && M21 == 0 && M22 == 1 && Dx == 0 && Dy == 0; }
};

enum class TEmrType : int {
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowOrgEx = 10,
    SetBrushOrgEx = 13,
    Eof = 14,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetTextAlign = 22,
    SetTextColor = 24,
    SetBkColor = 25,
    MoveToEx = 27,
    SaveDC = 33,
    RestoreDC = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrushIndirect = 39,
    DeleteObject = 40,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    LineTo = 54,
    PolyDraw = 56,
    SetArcDirection = 57,
    SetMiterLimit = 58,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    AbortPath = 68,
    GdiComment = 70,
    BitBlt = 76,
    StretchBlt = 77,
    ExtCreateFontIndirectW = 82,
    ExtTextOutW = 84,
};

// Modes and styles carried by records.
enum : int {
    kMapText = 1,
    kMapLoMetric = 2,
    kMapHiMetric = 3,
    kMapLoEnglish = 4,
    kMapHiEnglish = 5,
    kMapTwips = 6,
    kFillAlternate = 1,
    kFillWinding = 2,
    kArcCounterClockwise = 1,
    kArcClockwise = 2,
    kBkTransparent = 1,
    kBkOpaque = 2,
    kPenSolid = 0,
    kPenDash = 1,
    kPenDot = 2,
    kPenNull = 5,
    kBrushSolid = 0,
    kBrushNull = 1,
    kModifyIdentity = 1,
    kModifyLeft = 2,
    kModifyRight = 3,
    kR2CopyPen = 13,
    kEtoOpaque = 2,
    kEtoGlyphIndex = 0x10,
};

// Stock objects are selected by index | kStockObject.
constexpr uint32_t kStockObject = 0x80000000u;
enum : uint32_t {
    kWhiteBrush = 0,
    kLtGrayBrush = 1,
    kGrayBrush = 2,
    kDkGrayBrush = 3,
    kBlackBrush = 4,
    kNullBrush = 5,
    kWhitePen = 6,
    kBlackPen = 7,
    kNullPen = 8,
    kSystemFont = 13,
    kDefaultGuiFont = 17,
    kStockCount = 20,
};

// One record. Only the fields its type uses are set.
struct TEmrRecord {
    TEmrType Type = TEmrType::Eof;
    std::vector<TDLPoint> Points; // poly records; arcs: start and end radial points
    std::vector<int> Counts;      // poly-poly records
    TDLRect Rect;                 // shapes, text background, image destination
    int Value = 0;                // modes, object index, colour (0xRRGGBB), save level
    int Value2 = 0;               // style / corner width
    int Value3 = 0;               // pen width / corner height
    TDLXForm XForm;
    TPDFLogFont Font;                         // ExtCreateFontIndirectW
    std::u16string Text;                      // ExtTextOutW (characters, or glyphs with kEtoGlyphIndex)
    std::vector<int> Dx;                      // ExtTextOutW advances, device units
    std::shared_ptr<const TPDFBitmap> Bitmap; // StretchBlt / BitBlt
    std::string Data;                         // GdiComment
};

using TDisplayList = std::vector<TEmrRecord>;
