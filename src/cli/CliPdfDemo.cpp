// tallywise-cli pdf demo: a sample document that exercises the PDF canvas, printer and writer.
#include "cli/CliCommand.h"

#include "pdf/PDFPrinter.h"

#include <cmath>
#include <iostream>

namespace {

// Help text for pdf demo, passed to cli::Command in PdfDemoCommands; the options it lists are the
// ones runPdfDemo hands to cli::Args (-o, --output, --encrypt and the flag --classic).
const char *const kUsage =
    "Usage: tallywise-cli pdf demo -o FILE [--classic] [--encrypt 40|128]\n"
    "\n"
    "Writes a sample document of more than 50 pages drawn through the PDF canvas: text in several\n"
    "fonts, sizes and styles (also characters outside Windows-1252), every shape and fill mode,\n"
    "1-, 4-, 8- and 24-bit images, rotated text and a long counting table.\n"
    "\n"
    "  -o, --output FILE   the PDF file to write\n"
    "  --classic           classic PDF 1.3 file (default: compressed PDF 1.5 with object streams)\n"
    "  --encrypt BITS      RC4 encryption with a 40- or 128-bit key and an empty user password\n";

// Every page uses this as its left edge and as the top of its heading, and the right edge is
// always Dev(595) - kMargin, so the same margin appears on both sides of a 595-point-wide page.
constexpr int kMargin = 600; // device units at 600 dpi: one inch

// Converts points (1/72 inch) to canvas device units and rounds to the nearest unit; with
// kResolution at 600, Dev(8) = lround(66.67) = 67 and Dev(72) = 600.
int Dev(double points) { return static_cast<int>(std::lround(points * TPDFCanvas::kResolution / 72.0)); }

// Starts from a default-constructed font, so that no attribute left by earlier drawing (italic,
// underline, escapement) carries into the heading; the heading always sits at the left margin.
void Heading(TPDFCanvas &c, int y, const std::string &text)
{
    c.Font = TPDFCanvasFont();
    c.Font.FaceName = "Arial";
    c.Font.Weight = 700;
    c.Font.SetSize(16);
    c.Font.Color = 0x1F3A93;
    c.TextOutUtf8(kMargin, y, text);
}

// Uses the same fresh-font reset as Heading, but keeps the default weight and colour; only face
// and size are set (9 pt unless given), so table cells, captions and footers all look the same.
void Label(TPDFCanvas &c, int x, int y, const std::string &text, double size = 9)
{
    c.Font = TPDFCanvasFont();
    c.Font.FaceName = "Arial";
    c.Font.SetSize(size);
    c.TextOutUtf8(x, y, text);
}

// Draws each sample on its own line, then shows two runs on one baseline and an opaque text
// background; y moves down after each line by that line's own text height.
void FontsPage(TPDFCanvas &c)
{
    Heading(c, kMargin, "Tallywise PDF demo: fonts");
    struct Sample {
        const char *face;
        int weight;
        bool italic, underline, strike;
        double size;
        uint32_t color;
        const char *text;
    } samples[] = {
        {"Arial", 400, false, false, false, 12, 0x000000, "Arial 12 pt: The quick brown fox jumps over the lazy dog."},
        {"Arial", 700, false, false, false, 12, 0x000000, "Arial bold: Cash sheet total \xE2\x82\xAC 1.234,56"},
        {"Arial", 400, true, false, false, 12, 0x808080,
         "Arial italic in grey: 50 x \xE2\x82\xAC 0,20 = \xE2\x82\xAC 10,00"},
        {"Arial", 700, true, true, false, 14, 0xC00000, "Bold italic underlined, red"},
        {"Arial", 400, false, false, true, 12, 0x006000, "Struck out in green"},
        {"Times New Roman", 400, false, false, false, 14, 0x000000,
         "Times New Roman 14 pt: Z\xC3\xA4hlung f\xC3\xBCr Kasse 3"},
        {"Courier New", 400, false, false, false, 10, 0x000000, "Courier New 10 pt: 0123456789 fixed pitch"},
        {"DejaVu Sans", 400, false, false, false, 12, 0x000080,
         "Outside Windows-1252: \xC5\x81\xC3\xB3\x64\xC5\xBA, \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1, "
         "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0, \xE2\x82\xBA \xE2\x82\xB9"},
        {"MS Shell Dlg 2", 400, false, false, false, 8, 0x000000, "MS Shell Dlg 2 8 pt (resolved through fontconfig)"},
        {"Tahoma", 400, false, false, false, 24, 0x000000, "Tahoma 24 pt"},
    };
    // The first sample line starts Dev(40) below the heading's top, which leaves room for the 16
    // pt heading.
    int y = kMargin + Dev(40);
    for (const Sample &s : samples) {
        // The font is reset for each sample; without this, flags such as Underline from the bold
        // italic sample would stay on for the struck-out line that follows.
        c.Font = TPDFCanvasFont();
        c.Font.FaceName = s.face;
        c.Font.Weight = s.weight;
        c.Font.Italic = s.italic;
        c.Font.Underline = s.underline;
        c.Font.StrikeOut = s.strike;
        c.Font.SetSize(s.size);
        c.Font.Color = s.color;
        c.TextOutUtf8(kMargin, y, s.text);
        // TextHeight is measured after this sample's font is set, so the 24 pt line pushes the
        // next line further down than the 8 pt line does.
        y += c.TextHeight() + Dev(8);
    }
    // Two runs on one baseline: written as one text operation.
    c.Font = TPDFCanvasFont();
    // The face stays at the canvas font's default here; only the size is set for the two runs and
    // the opaque line.
    c.Font.SetSize(12);
    const std::u16string first = u"Amount: ";
    c.TextOut(kMargin, y, first);
    // The second run starts at the first run's measured width plus a Dev(20) gap, measured in the
    // same 12 pt font, so the two runs neither overlap nor drift apart.
    c.TextOut(kMargin + c.TextWidth(first) + Dev(20), y, u"1.234,56");
    y += c.TextHeight() + Dev(8);
    // Opaque background.
    c.Font.Color = 0xFFFFFF;
    // The background colour only matters because kEtoOpaque is passed below; the text colour was
    // set to white just before, so the words only show against this fill.
    c.SetBkColor(0x1F3A93);
    const TDLRect none{};
    // The rectangle passed is value-initialised and the last argument is nullptr; the text is a
    // UTF-16 literal, not UTF-8.
    c.ExtTextOut(kMargin, y, kEtoOpaque, &none, u" White on blue (opaque) ", nullptr);
    y += c.TextHeight() + Dev(8);
    // Raw content through a comment.
    c.PdfComment("% a comment passed through unchanged\n");
}

// Lays out one captioned tile of w by h per drawing call, row by row; pen, brush, fill mode and
// arc direction are canvas state, so each tile sets what it needs and restores the modes that it
// changes.
void ShapesPage(TPDFCanvas &c)
{
    Heading(c, kMargin, "Shapes, pens, brushes and fill modes");
    // Tile size and spacing in points converted to device units; all tile geometry below is worked
    // out from these three values.
    const int w = Dev(110), h = Dev(80), gap = Dev(20);
    int x = kMargin, y = kMargin + Dev(40);
    // Moves to the next tile and wraps when the tile would pass the right margin; with kResolution
    // 600, x goes 600, 1684, 2768, then 3852 + 917 = 4769 > 4358 wraps, so three tiles fit in a
    // row, and rows step h + gap + Dev(14) to leave room for the caption.
    auto next = [&] {
        x += w + gap;
        if (x + w > Dev(595) - kMargin) {
            x = kMargin;
            y += h + gap + Dev(14);
        }
    };
    // Reads x and y when it is called, so each caption has to be drawn before next() moves the
    // position on.
    auto caption = [&](const char *text) { Label(c, x, y + h + Dev(2), text, 8); };

    c.Pen = TPDFPen{0x000000, Dev(1), kPenSolid};
    c.Brush = TPDFBrush{0xFFE08A, kBrushSolid};
    c.Rectangle(x, y, x + w, y + h);
    caption("Rectangle");
    next();
    c.Pen = TPDFPen{0x1F3A93, Dev(2), kPenSolid};
    c.Brush = TPDFBrush{0xB0C4FF, kBrushSolid};
    c.RoundRect(x, y, x + w, y + h, Dev(30), Dev(30));
    caption("RoundRect");
    next();
    c.Brush = TPDFBrush{0xFFB0B0, kBrushSolid};
    c.Ellipse(x, y, x + w, y + h);
    caption("Ellipse");
    next();
    c.Pen = TPDFPen{0xC00000, Dev(2), kPenSolid};
    // The pen set here is still active for the Chord tile, until the next pen assignment replaces
    // it.
    c.Arc(x, y, x + w, y + h, x + w, y, x, y + h);
    caption("Arc");
    next();
    c.Pen = TPDFPen{0x000000, Dev(1), kPenSolid};
    c.Brush = TPDFBrush{0xB0FFB0, kBrushSolid};
    c.Chord(x, y, x + w, y + h, x + w, y + h / 2, x, y);
    caption("Chord");
    next();
    c.Brush = TPDFBrush{0xFFD0FF, kBrushSolid};
    c.Pie(x, y, x + w, y + h, x + w, y + h / 2, x + w / 2, y);
    caption("Pie");
    next();
    // Only this Pie is drawn clockwise, with the same points as the tile before, so the two tiles
    // can be compared; the direction is set back to counter-clockwise at once, so later arcs are
    // not affected.
    c.SetArcDirection(kArcClockwise);
    c.Pie(x, y, x + w, y + h, x + w, y + h / 2, x + w / 2, y);
    c.SetArcDirection(kArcCounterClockwise);
    caption("Pie, clockwise");
    next();
    // A star in both fill modes.
    auto star = [&](int left, int top) {
        std::vector<TDLPoint> points;
        for (int i = 0; i < 5; ++i) {
            const double a = -M_PI / 2 + i * 4 * M_PI / 5;
            points.push_back({left + w / 2 + static_cast<int>(w / 2 * std::cos(a)),
                              top + h / 2 + static_cast<int>(h / 2 * std::sin(a))});
        }
        return points;
    };
    c.Brush = TPDFBrush{0x6080FF, kBrushSolid};
    // Alternate (even-odd) filling leaves the star's inner pentagon empty, while the winding fill
    // on the next tile fills it too, because the same points are used.
    c.SetPolyFillMode(kFillAlternate);
    c.Polygon(star(x, y));
    caption("Polygon, alternate");
    next();
    c.SetPolyFillMode(kFillWinding);
    c.Polygon(star(x, y));
    caption("Polygon, winding");
    next();
    // Alternate is restored here, so the path tiles below use it unless they set another mode.
    c.SetPolyFillMode(kFillAlternate);
    c.Pen = TPDFPen{0x008000, Dev(1.5), kPenSolid};
    c.Polyline({{x, y + h}, {x + w / 4, y}, {x + w / 2, y + h}, {x + 3 * w / 4, y}, {x + w, y + h}});
    caption("Polyline");
    next();
    c.Pen = TPDFPen{0x800080, Dev(2), kPenSolid};
    c.PolyBezier({{x, y + h}, {x, y}, {x + w, y + h}, {x + w, y}});
    caption("PolyBezier");
    next();
    c.Pen = TPDFPen{0x000000, Dev(0.5), kPenSolid};
    // Line i runs from the left edge at y + i*h/10 to the right edge at y + h - i*h/10, so all 11
    // lines pass through the tile's centre: i = 0 runs from top-left to bottom-right and i = 10
    // from bottom-left to top-right.
    for (int i = 0; i <= 10; ++i) {
        c.MoveTo(x, y + i * h / 10);
        c.LineTo(x + w, y + h - i * h / 10);
    }
    caption("MoveTo / LineTo");
    next();
    // Paths with the three painting kinds.
    auto pathShape = [&](int left, int top) {
        c.BeginPath();
        c.MoveTo(left, top + h);
        c.LineTo(left + w / 2, top);
        c.LineTo(left + w, top + h);
        c.CloseFigure();
        c.MoveTo(left + w / 4, top + h / 2);
        c.LineTo(left + 3 * w / 4, top + h / 2);
        c.LineTo(left + w / 2, top + h);
        c.CloseFigure();
        c.EndPath();
    };
    c.Pen = TPDFPen{0x000000, Dev(1), kPenSolid};
    c.Brush = TPDFBrush{0xFFA040, kBrushSolid};
    pathShape(x, y);
    c.FillPath();
    caption("FillPath");
    next();
    pathShape(x, y);
    c.StrokePath();
    caption("StrokePath");
    next();
    // Winding applies only to this stroke-and-fill, so the overlap is filled here; alternate is
    // restored right after.
    c.SetPolyFillMode(kFillWinding);
    pathShape(x, y);
    c.StrokeAndFillPath();
    c.SetPolyFillMode(kFillAlternate);
    caption("StrokeAndFillPath, winding");
    next();
    // The path is built and then thrown away, so nothing of it is painted; this tile shows only
    // the rectangle drawn with a null pen.
    pathShape(x, y);
    c.AbortPath();
    c.Pen = TPDFPen{0x000000, Dev(1), kPenNull};
    c.Brush = TPDFBrush{0xD0D0D0, kBrushSolid};
    c.Rectangle(x, y, x + w, y + h);
    caption("Null pen, grey brush");
    next();
    c.Pen = TPDFPen{0x404040, Dev(3), kPenSolid};
    c.Brush = TPDFBrush{0, kBrushNull};
    c.Ellipse(x, y, x + w, y + h);
    caption("Null brush");
    next();
    // SaveDC and RestoreDC bracket the transform, so the caption and all later tiles are drawn in
    // untransformed coordinates; the matrix turns by 30 degrees (cos 0.8660, sin 0.5) and moves
    // the origin to the tile's top centre, where the rectangle drawn at 0,0 appears.
    c.SaveDC();
    c.SetWorldTransform(TDLXForm{0.8660, 0.5, -0.5, 0.8660, static_cast<double>(x + w / 2), static_cast<double>(y)});
    c.Pen = TPDFPen{0x000000, Dev(1), kPenSolid};
    c.Brush = TPDFBrush{0x90E0E0, kBrushSolid};
    c.Rectangle(0, 0, w / 2, h / 2);
    c.RestoreDC();
    caption("World transform");
}

// Builds top-down rows of 3 bytes per pixel: the first byte rises with x from 0 to 255, the second
// with y, and the third is fixed at 128; with w = 96, x = 48 gives 48*255/95 = 128, and w and h
// have to be at least 2 because w-1 and h-1 are divisors.
std::shared_ptr<TPDFBitmap> Gradient24(int w, int h)
{
    std::string rows;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rows += static_cast<char>(x * 255 / (w - 1));
            rows += static_cast<char>(y * 255 / (h - 1));
            rows += static_cast<char>(128);
        }
    return std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(w, h, 24, rows));
}

// Draws each bitmap with StretchDraw into a device rectangle much larger than its pixel size, with
// a label below; the 24-bit bitmap is drawn twice from one shared pointer.
void ImagesPage(TPDFCanvas &c)
{
    Heading(c, kMargin, "Images: 1, 4, 8 and 24 bits per pixel");
    const int size = Dev(120), gap = Dev(30);
    int x = kMargin, y = kMargin + Dev(40);
    // 1 bit: a checkerboard with a black/white palette (a grey ramp).
    {
        // Each 16-pixel row packs into two bytes, leftmost pixel in the high bit (0x80 >> col); a
        // bit is set where row + col is odd, so row 0 gives 0x55 0x55 and row 1 gives 0xAA 0xAA,
        // and palette entry 1 (0xFFFFFF) colours the set bits.
        const int n = 16;
        std::string rows;
        for (int row = 0; row < n; ++row) {
            uint8_t a = 0, b = 0;
            for (int col = 0; col < 8; ++col)
                if ((row + col) % 2)
                    a |= static_cast<uint8_t>(0x80 >> col);
            for (int col = 8; col < 16; ++col)
                if ((row + col) % 2)
                    b |= static_cast<uint8_t>(0x80 >> (col - 8));
            rows += static_cast<char>(a);
            rows += static_cast<char>(b);
        }
        c.StretchDraw({x, y, x + size, y + size},
                      std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(n, n, 1, rows, {0x000000, 0xFFFFFF})));
        Label(c, x, y + size + Dev(4), "1 bit, grey ramp");
    }
    x += size + gap;
    // 4 bits with a 16-colour palette (inline palette).
    {
        // Entry i puts i*16 in the top byte, 255 - i*16 in the middle one and 0x40 in the low one;
        // i = 1 gives 0x10EF40.
        std::vector<uint32_t> palette;
        for (int i = 0; i < 16; ++i)
            palette.push_back(static_cast<uint32_t>((i * 16) << 16 | (255 - i * 16) << 8 | 0x40));
        std::string rows;
        // Two pixels per byte with the left pixel in the high nibble; pixel values (row + col) %
        // 16 shift by one per row, so row 0 starts with byte 0x01.
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 16; col += 2)
                rows += static_cast<char>(((row + col) % 16) << 4 | ((row + col + 1) % 16));
        c.StretchDraw({x, y, x + size, y + size},
                      std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(16, 16, 4, rows, palette)));
        Label(c, x, y + size + Dev(4), "4 bits, 16 colours");
    }
    x += size + gap;
    // 8 bits with a 256-colour palette (palette in its own stream).
    {
        // Entry i is i << 16 | (i*7 % 256) << 8 | (255 - i), for example 0x0107FE for i = 1; the
        // pixel (row*4 + col) % 256 uses every index across the 64 by 64 image.
        std::vector<uint32_t> palette;
        for (int i = 0; i < 256; ++i)
            palette.push_back(static_cast<uint32_t>(i << 16 | (i * 7 % 256) << 8 | (255 - i)));
        std::string rows;
        for (int row = 0; row < 64; ++row)
            for (int col = 0; col < 64; ++col)
                rows += static_cast<char>((row * 4 + col) % 256);
        c.StretchDraw({x, y, x + size, y + size},
                      std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(64, 64, 8, rows, palette)));
        Label(c, x, y + size + Dev(4), "8 bits, 256 colours");
    }
    // Starts a second row of images below the first, leaving space for the labels.
    x = kMargin;
    y += size + gap + Dev(10);
    // 8 bits, grey ramp.
    {
        // Each entry repeats i in all three bytes, so the index equals the grey level; since each
        // pixel holds its column, the 256 by 32 image is a left-to-right ramp, stretched wider
        // than it is tall.
        std::vector<uint32_t> palette;
        for (uint32_t i = 0; i < 256; ++i)
            palette.push_back(i << 16 | i << 8 | i);
        std::string rows;
        for (int row = 0; row < 32; ++row)
            for (int col = 0; col < 256; ++col)
                rows += static_cast<char>(col);
        c.StretchDraw({x, y, x + 2 * size + gap, y + size / 2},
                      std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(256, 32, 8, rows, palette)));
        Label(c, x, y + size / 2 + Dev(4), "8 bits, grey");
    }
    x += 2 * size + 2 * gap;
    // The 96 by 64 gradient is drawn size by size*2/3, which keeps its 3:2 aspect ratio.
    const auto gradient = Gradient24(96, 64);
    c.StretchDraw({x, y, x + size, y + size * 2 / 3}, gradient);
    Label(c, x, y + size * 2 / 3 + Dev(4), "24 bits");
    // The same bitmap again: stored once.
    y += size + gap;
    // The same shared_ptr is passed again rather than a new bitmap with equal pixels, at half the
    // width and height.
    c.StretchDraw({kMargin, y, kMargin + size / 2, y + size / 3}, gradient);
    Label(c, kMargin + size / 2 + Dev(6), y, "the same 24-bit image again (stored once)");
}

// Draws twelve labels from the same origin at 30-degree steps, so they fan out like spokes; the
// leading spaces keep the words away from the shared centre, and Dev(297) is half of the 595-point
// width.
void RotatedPage(TPDFCanvas &c)
{
    Heading(c, kMargin, "Rotated text");
    const int cx = Dev(297), cy = Dev(400);
    for (int angle = 0; angle < 360; angle += 30) {
        c.Font = TPDFCanvasFont();
        c.Font.FaceName = "Arial";
        c.Font.SetSize(14);
        // Escapement gets ten times the angle, so 30 degrees becomes 300.
        c.Font.Escapement = angle * 10;
        // The top byte rises with the angle: 180 gives 180*255/360 = 127, so the colour is
        // 0x7F0030.
        c.Font.Color = static_cast<uint32_t>((angle * 255 / 360) << 16 | 0x30);
        c.TextOutUtf8(cx, cy, "    Rotated " + std::to_string(angle) + "\xC2\xB0");
    }
}

// Prints 36 rows that cycle through the 12 denominations three times; quantity (page*37 + row*11)
// % 97 falls in 0..96, and on page 5 row 0 it is 185 % 97 = 88 at 1 cent (0,88), while row 1 gives
// 196 % 97 = 2 at 2 cents (0,04).
void TablePage(TPDFCanvas &c, int page, int pages)
{
    Heading(c, kMargin, "Counting " + std::to_string(page));
    const int top = kMargin + Dev(36), rowHeight = Dev(16);
    const int columns[] = {kMargin, kMargin + Dev(180), kMargin + Dev(260), kMargin + Dev(380)};
    const int right = Dev(595) - kMargin;
    c.Pen = TPDFPen{0x000000, Dev(0.5), kPenSolid};
    c.Brush = TPDFBrush{0xE8E8E8, kBrushSolid};
    // A grey header band across the full width of the table; the pen and brush stay in effect
    // until the row loop sets a lighter pen.
    c.Rectangle(columns[0], top, right, top + rowHeight);
    Label(c, columns[0] + Dev(4), top + Dev(3), "Denomination");
    Label(c, columns[1] + Dev(4), top + Dev(3), "Quantity");
    Label(c, columns[2] + Dev(4), top + Dev(3), "Amount");
    Label(c, columns[3] + Dev(4), top + Dev(3), "Remark");
    static const char *names[] = {"\xE2\x82\xAC 0,01", "\xE2\x82\xAC 0,02", "\xE2\x82\xAC 0,05", "\xE2\x82\xAC 0,10",
                                  "\xE2\x82\xAC 0,20", "\xE2\x82\xAC 0,50", "\xE2\x82\xAC 1",    "\xE2\x82\xAC 2",
                                  "\xE2\x82\xAC 5",    "\xE2\x82\xAC 10",   "\xE2\x82\xAC 20",   "\xE2\x82\xAC 50"};
    // Values in cents, in the same order as names, so index picks matching label and value.
    static const int cents[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000};
    long total = 0;
    int y = top + rowHeight;
    // Each row's separator line is drawn at its bottom edge, so the band above the first row keeps
    // its own border.
    for (int row = 0; row < 36; ++row) {
        const int index = row % 12;
        const int quantity = (page * 37 + row * 11) % 97;
        const long amount = static_cast<long>(quantity) * cents[index];
        total += amount;
        c.Pen = TPDFPen{0xA0A0A0, Dev(0.25), kPenSolid};
        c.MoveTo(columns[0], y + rowHeight);
        c.LineTo(right, y + rowHeight);
        Label(c, columns[0] + Dev(4), y + Dev(3), names[index]);
        Label(c, columns[1] + Dev(4), y + Dev(3), std::to_string(quantity));
        char buffer[32];
        // Whole units, then cents padded to two digits: 88 prints as "0,88" and 12345 as "123,45";
        // the amounts are never negative, so % 100 yields 0..99.
        std::snprintf(buffer, sizeof buffer, "%ld,%02ld", amount / 100, amount % 100);
        Label(c, columns[2] + Dev(4), y + Dev(3), buffer);
        // Rows 0, 5, 10 and so on get "checked"; the other rows draw an empty label.
        Label(c, columns[3] + Dev(4), y + Dev(3), row % 5 == 0 ? "checked" : "");
        y += rowHeight;
    }
    // The total uses the default face at 10 pt bold and the default colour, under the Amount
    // column.
    c.Font = TPDFCanvasFont();
    c.Font.Weight = 700;
    c.Font.SetSize(10);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Total: \xE2\x82\xAC %ld,%02ld", total / 100, total % 100);
    c.TextOutUtf8(columns[2] + Dev(4), y + Dev(6), buffer);
    // The footer sits one margin above the bottom of an 842-point-tall page.
    Label(c, kMargin, Dev(842) - kMargin, "Page " + std::to_string(page) + " of " + std::to_string(pages), 8);
}

// Parses the options and sets up the printer, then draws every page between BeginDoc and EndDoc;
// the file is written only after EndDoc returns, so a failure while drawing aborts the document
// and rethrows without writing anything.
int runPdfDemo(const std::vector<std::string> &args)
{
    // The second list holds options that take a value; --classic is a flag with no value.
    cli::Args a(args, {"-o", "--output", "--encrypt"}, {"--classic"});
    a.expectPositional(0, "no positional arguments");
    // -o wins over --output when both are given; if neither is given, the empty default leads to
    // the usage error below.
    std::string output = a.value("-o", a.value("--output", ""));
    if (output.empty())
        throw cli::UsageError("missing -o FILE");
    // 0 means no encryption, 1 a 40-bit key and 2 a 128-bit key; any other --encrypt value is a
    // usage error.
    int encryption = 0;
    if (auto bits = a.value("--encrypt")) {
        if (*bits == "40")
            encryption = 1;
        else if (*bits == "128")
            encryption = 2;
        else
            throw cli::UsageError("--encrypt takes 40 or 128");
    }

    TPDFPrinter printer;
    // Compression is on unless --classic is given; the usage text describes the two outputs.
    printer.SetCompress(!a.has("--classic"));
    printer.SetTitle("Tallywise PDF demo");
    printer.SetAuthor("tallywise-cli");
    printer.SetSubject("Canvas, fonts, images and shapes");
    // Both password arguments are empty strings, matching the empty user password in the usage
    // text.
    if (encryption)
        printer.SetEncryption("", "", -4, encryption);
    // Four fixed pages, then table pages 5 to 55 (51 of them), so the "Page N of 55" footer counts
    // from the first fixed page.
    const int pages = 55;
    // BeginDoc opens the first page, so FontsPage draws without a NewPage, and every later page
    // starts with one.
    printer.BeginDoc();
    try {
        FontsPage(printer.Canvas());
        printer.NewPage();
        ShapesPage(printer.Canvas());
        printer.NewPage();
        ImagesPage(printer.Canvas());
        printer.NewPage();
        RotatedPage(printer.Canvas());
        for (int page = 5; page <= pages; ++page) {
            printer.NewPage();
            TablePage(printer.Canvas(), page, pages);
        }
        printer.EndDoc();
    } catch (...) {
        printer.Abort();
        throw;
    }
    // Reached only after EndDoc succeeded; the reported size is taken from the same stream that
    // was written.
    cli::WriteOutputFile(output, printer.PDFStream());
    std::cout << output << ": " << pages << " pages, " << printer.PDFStream().size() << " bytes\n";
    return 0;
}

} // namespace

// Registers the one pdf demo command, with its summary, usage text and handler.
std::vector<cli::Command> cli::PdfDemoCommands()
{
    return {
        cli::Command{"pdf demo", "write a sample PDF that exercises the PDF canvas", kUsage, &runPdfDemo},
    };
}
