// Translation of the canvas display list into PDF content operators.
#include "base/Assert.h"
#include "pdf/PDFCanvas.h"
#include "pdf/PDFError.h"
#include "pdf/PDFFont.h"
#include "pdf/PDFImage.h"
#include "pdf/PDFObjects.h"
#include "pdf/TextShaper.h"
#include "platform/PlatformTrace.h"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// Same unit name as the canvas, for assertions raised during translation.
const char *const kUnit = "UnitPDFCanvas";

// Writes numbers close enough to an integer without a decimal point. Other numbers get the fixed
// number of decimals, trailing zeros included.
std::string Fixed(double value, int decimals, double integerTolerance)
{
    const double rounded = std::round(value);
    if (std::fabs(value - rounded) < integerTolerance)
        return std::to_string(static_cast<long long>(rounded));
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

// Writes a 0..255 component as 0..1 with three decimals: 255 becomes "1", and 128 (0.50196)
// becomes "0.502".
std::string ColorComponent(uint32_t value) { return Fixed(value / 255.0, 3, 0.0005); }
// Uses four decimals for rotation matrix entries, so the tiny non-zero cosine of 90 degrees is
// written as "0".
std::string MatrixEntry(double value) { return Fixed(value, 4, 0.00005); }

// A point after the full conversion, ready to be written with PDFWriteCoordinate.
struct TPoint2 {
    double X = 0, Y = 0; // 1/7200 in, PDF orientation
};

// A pen as the replay knows it, taken from a CreatePen record or a stock pen.
struct TPenState {
    uint32_t Color = 0;
    int Width = 1;
    int Style = kPenSolid;
};
struct TBrushState {
    uint32_t Color = 0xFFFFFF;
    int Style = kBrushSolid;
};

// One GDI-like object of the table.
struct TObject {
    // None marks an empty or deleted slot; selecting such a slot changes nothing.
    enum Kind { None, Pen, Brush, Font } kind = None;
    TPenState pen;
    TBrushState brush;
    TPDFLogFont font;
};

// Snapshot pushed by SaveDC and restored by RestoreDC. It covers the selected objects, colours,
// modes and transform, but not the current point or the PDF graphics state already written.
struct TSavedState {
    TObject pen, brush, font;
    uint32_t textColor, bkColor;
    int bkMode, fillMode, arcDirection, mapMode;
    TDLXForm xform;
};

// A text run waiting to be written: extended while text continues on its baseline.
struct TPendingRun {
    bool active = false;
    TFontRef *font = nullptr;
    long size = 0;     // 1/7200 in
    double startX = 0; // 1/7200 in
    double baseline = 0;
    std::u16string codes;              // characters (simple) or glyphs (Unicode)
    std::vector<std::u32string> texts; // the characters each glyph code draws (Unicode)
    std::vector<long> positions;       // thousandths of the size from the run start
    std::vector<long> rises;           // baseline shift of each code (marks), 1/7200 in
};

// The characters each glyph of a shaped run draws, for the ToUnicode map. Within a cluster a glyph
// that is the face's own glyph for one of the cluster's characters draws that character; the
// characters left over belong to the cluster's logically first visible glyph (a ligature or a
// contextual form draws them all); a cluster of nothing but .notdef draws no characters.
std::vector<std::u32string> GlyphTexts(const std::u16string &text, const pdftext::ShapedRun &run)
{
    // One string per glyph of the run, in run order; a glyph that is given no characters keeps an
    // empty string.
    std::vector<std::u32string> texts(run.Glyphs.size());
    // The end of the run's character range closes the last cluster.
    const uint32_t end = run.Start + run.Length;
    std::vector<uint32_t> clusters;
    for (const pdftext::ShapedGlyph &g : run.Glyphs)
        clusters.push_back(g.Cluster);
    // Distinct cluster starts in text order; each cluster spans up to the next start.
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    for (size_t k = 0; k < clusters.size(); ++k) {
        const uint32_t from = clusters[k], to = k + 1 < clusters.size() ? clusters[k + 1] : end;
        std::vector<char32_t> chars;
        // The bound on text.size() keeps cluster values beyond the text from reading past it.
        for (uint32_t i = from; i < to && i < text.size(); ++i) {
            char32_t c = text[i];
            // Only a well-formed surrogate pair inside the cluster is joined; a lone surrogate
            // stays a character of its own.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < to && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            chars.push_back(c);
        }
        std::vector<size_t> glyphs; // indices into the run, logical order
        // Collects the glyphs of this cluster; a right-to-left run lists them in visual order, so
        // they are reversed to logical order.
        for (size_t g = 0; g < run.Glyphs.size(); ++g)
            if (run.Glyphs[g].Cluster == from)
                glyphs.push_back(g);
        if (run.RightToLeft)
            std::reverse(glyphs.begin(), glyphs.end());
        std::vector<std::vector<size_t>> owned(run.Glyphs.size());
        std::vector<bool> taken(chars.size(), false);
        // In the first pass, each glyph that is the face's own glyph for a character not yet taken
        // claims that character, one character per glyph. For "e" plus a combining accent shaped
        // as two glyphs, each glyph claims its own character.
        for (size_t g : glyphs) {
            if (run.Glyphs[g].Glyph == 0)
                continue;
            for (size_t c = 0; c < chars.size(); ++c)
                if (!taken[c] && pdftext::FaceGlyph(run.Face, chars[c]) == run.Glyphs[g].Glyph) {
                    taken[c] = true;
                    owned[g].push_back(c);
                    break;
                }
        }
        // The first non-.notdef glyph in logical order gets every character that no glyph claimed.
        // For an "fi" ligature neither "f" nor "i" matches the ligature glyph, so that glyph draws
        // "fi".
        size_t first = run.Glyphs.size();
        for (size_t g : glyphs)
            if (run.Glyphs[g].Glyph != 0) {
                first = g;
                break;
            }
        if (first < run.Glyphs.size())
            for (size_t c = 0; c < chars.size(); ++c)
                if (!taken[c])
                    owned[first].push_back(c);
        for (size_t g : glyphs) {
            // Characters are appended in text order, whatever order the glyphs claimed them in.
            std::sort(owned[g].begin(), owned[g].end());
            for (size_t c : owned[g])
                texts[g] += chars[c];
        }
    }
    return texts;
}

class TTranslator {
public:
    // The starting state is a black, 1-unit solid pen, a white solid brush and an empty font; Text
    // draws nothing until a real font is selected.
    TTranslator(std::string &out, int pageHeight, TPDFFontCollection *fonts, TPDFImageCollection *images,
                TPDFDictionary *resources, bool smooth)
        : m_out(out), m_pageHeight(pageHeight), m_fonts(fonts), m_images(images), m_resources(resources),
          m_smooth(smooth)
    {
        m_pen.kind = TObject::Pen;
        m_pen.pen = TPenState{0, 1, kPenSolid};
        m_brush.kind = TObject::Brush;
        m_brush.brush = TBrushState{0xFFFFFF, kBrushSolid};
        m_font.kind = TObject::Font;
    }

    // Translates the records in order. The final CloseText writes any pending run and the
    // decorations waiting for ET.
    void Play(const TDisplayList &records)
    {
        for (const TEmrRecord &r : records)
            Record(r);
        CloseText();
    }

private:
    // ---- output helpers ----
    void Coord(double value) { PDFWriteCoordinate(m_out, std::lround(value)); }
    void Point(const TPoint2 &p)
    {
        Coord(p.X);
        Coord(p.Y);
    }

    // Applies the world transform first, then the map mode's scale to 1/7200 inch. In text mode
    // the device y grows downward and is flipped against the page height. In the other modes y
    // grows upward, so a negative y lands below the top edge.
    TPoint2 Convert(double x, double y) const
    {
        const double tx = x * m_xform.M11 + y * m_xform.M21 + m_xform.Dx;
        const double ty = x * m_xform.M12 + y * m_xform.M22 + m_xform.Dy;
        double scale;
        switch (m_mapMode) {
        case kMapText:
            scale = 7200.0 / TPDFCanvas::kResolution;
            break;
        // 0.1 mm is 7200 / 254 = 3600 / 127 units. 0.01 mm, 0.01 in, 0.001 in and 1/1440 in give
        // the other factors; text mode is 600 dpi, so 12 units per device unit.
        case kMapLoMetric:
            scale = 3600.0 / 127;
            break;
        case kMapHiMetric:
            scale = 360.0 / 127;
            break;
        case kMapLoEnglish:
            scale = 72;
            break;
        case kMapHiEnglish:
            scale = 7.2;
            break;
        case kMapTwips:
            scale = 5;
            break;
        default:
            throw EPDFError("Mapmode not supported!");
        }
        if (m_mapMode == kMapText)
            return {tx * scale, m_pageHeight - ty * scale};
        return {tx * scale, m_pageHeight + ty * scale};
    }
    // Length in 1/7200 inch of one logical unit along x, used for line widths and font sizes. It
    // is 12 at identity in text mode and is not changed by a rotation.
    double Scale() const
    {
        const TPoint2 a = Convert(0, 0), b = Convert(1, 0);
        return std::hypot(b.X - a.X, b.Y - a.Y);
    }
    // Shapes are built in "visual" logical space (u = x, v pointing up the page) so that angles
    // and the arc direction mean what they show; every point then goes through the conversion.
    double Sign() const { return m_mapMode == kMapText ? -1.0 : 1.0; }
    // Maps a visual point to logical coordinates by undoing the sign, then converts it; in text
    // mode v = 2 becomes logical y = -2.
    TPoint2 V(double u, double v) const { return Convert(u, Sign() * v); }
    // Any rotation or shear term rules out writing rectangles with "re", which is always
    // axis-aligned on the page.
    bool Rotated() const { return m_xform.M12 != 0 || m_xform.M21 != 0; }

    // A colour operator is written only when the value differs from the last one written; an empty
    // optional forces the next write.
    void FillColor(uint32_t color)
    {
        if (m_fillColor && *m_fillColor == color)
            return;
        WriteColor(color, false);
        m_fillColor = color;
    }
    void StrokeColor(uint32_t color)
    {
        if (m_strokeColor && *m_strokeColor == color)
            return;
        WriteColor(color, true);
        m_strokeColor = color;
    }
    void WriteColor(uint32_t color, bool stroke)
    {
        // Equal components use the one-operand grey operators, so 0x808080 gives "0.502 g".
        const uint32_t r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
        if (r == g && g == b) {
            m_out += ColorComponent(r) + (stroke ? " G\n" : " g\n");
        } else {
            m_out +=
                ColorComponent(r) + " " + ColorComponent(g) + " " + ColorComponent(b) + (stroke ? " RG\n" : " rg\n");
        }
    }
    // Width in 1/7200 inch, written only when it changes.
    void LineWidth(long width)
    {
        if (m_lineWidth && *m_lineWidth == width)
            return;
        PDFWriteCoordinate(m_out, width);
        m_out += "w\n";
        m_lineWidth = width;
    }

    bool Stroking() const { return m_pen.pen.Style != kPenNull; }
    bool Filling() const { return m_brush.brush.Style != kBrushNull; }

    // Pen and brush state before a painted path.
    void PaintState(bool stroke, bool fill)
    {
        if (stroke && Stroking()) {
            StrokeColor(m_pen.pen.Color);
            LineWidth(std::lround(m_pen.pen.Width * Scale()));
        }
        if (fill && Filling())
            FillColor(m_brush.brush.Color);
    }

    // Chooses the painting operator from what is actually drawn and from the fill rule. With both
    // pen and brush null, the path is ended with "n" and nothing shows.
    std::string PaintOperator(bool close, bool stroke, bool fill) const
    {
        stroke = stroke && Stroking();
        fill = fill && Filling();
        const bool winding = m_fillMode == kFillWinding;
        if (!stroke && !fill)
            return "n";
        if (stroke && !fill)
            return close ? "s" : "S";
        if (!stroke && fill)
            return winding ? "f" : "f*";
        if (close)
            return winding ? "b" : "b*";
        return winding ? "B" : "B*";
    }

    // Paints a path given as operators: inside a path bracket it is collected instead.
    void Paint(const std::string &path, bool close, bool stroke, bool fill)
    {
        // Inside BeginPath/EndPath the geometry is only gathered, to be painted later by FillPath,
        // StrokePath or StrokeAndFillPath; close becomes an explicit "h".
        if (m_inPath) {
            m_path += path;
            if (close)
                m_path += "h\n";
            return;
        }
        // Path painting is not allowed inside BT/ET, so any open text object is closed first.
        CloseText();
        PaintState(stroke, fill);
        m_out += path;
        m_out += PaintOperator(close, stroke, fill);
        m_out += '\n';
    }

    void MoveOp(std::string &path, const TPoint2 &p)
    {
        PathPoint(path, p);
        path += "m\n";
    }
    void LineOp(std::string &path, const TPoint2 &p)
    {
        PathPoint(path, p);
        path += "l\n";
    }
    void CurveOp(std::string &path, const TPoint2 &a, const TPoint2 &b, const TPoint2 &c)
    {
        PathPoint(path, a);
        PathPoint(path, b);
        PathPoint(path, c);
        path += "c\n";
    }
    // Coordinates are rounded to whole 1/7200 inch, so each point is written with at most two
    // decimals.
    void PathPoint(std::string &path, const TPoint2 &p)
    {
        PDFWriteCoordinate(path, std::lround(p.X));
        PDFWriteCoordinate(path, std::lround(p.Y));
    }

    // Elliptic arc from angle a0 sweeping `sweep` radians (visual space), in segments of at most
    // 90 degrees, each a cubic Bezier with the usual 4/3 tan(theta/4) handles. start: 0 move to the
    // first point, 1 line to it, 2 continue from it.
    void ArcPath(std::string &path, double cu, double cv, double ru, double rv, double a0, double sweep, int start)
    {
        // The 1e-9 keeps an exact quarter turn at one segment. A full ellipse (2π) takes four
        // segments, each with k = 4/3 tan(π/8), about 0.552.
        const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
        const double step = sweep / segments;
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        double a = a0;
        // With start 2 nothing is written for the first point, because the caller's path already
        // ends there.
        const TPoint2 first = V(cu + ru * std::cos(a), cv + rv * std::sin(a));
        if (start == 0)
            MoveOp(path, first);
        else if (start == 1)
            LineOp(path, first);
        for (int i = 0; i < segments; ++i) {
            const double b = a + step;
            // The control points lie along the tangents at both ends, at k times the radius. The
            // tangent at angle a is (-sin a, cos a), scaled per axis by the radii.
            CurveOp(path, V(cu + ru * (std::cos(a) - k * std::sin(a)), cv + rv * (std::sin(a) + k * std::cos(a))),
                    V(cu + ru * (std::cos(b) + k * std::sin(b)), cv + rv * (std::sin(b) - k * std::cos(b))),
                    V(cu + ru * std::cos(b), cv + rv * std::sin(b)));
            a = b;
        }
    }

    // Centre and radii in visual space; the radii are positive whichever way round the rectangle
    // was given.
    void Box(const TDLRect &rect, double &cu, double &cv, double &ru, double &rv) const
    {
        cu = (rect.Left + rect.Right) / 2.0;
        cv = Sign() * (rect.Top + rect.Bottom) / 2.0;
        ru = std::fabs(rect.Right - rect.Left) / 2.0;
        rv = std::fabs(rect.Bottom - rect.Top) / 2.0;
    }

    // Arc, chord and pie: the angles of the two radial points, swept in the arc direction.
    void ArcShape(const TEmrRecord &r, int kind /*0 arc, 1 chord, 2 pie*/)
    {
        double cu, cv, ru, rv;
        Box(r.Rect, cu, cv, ru, rv);
        // A degenerate box, or a record without both radial points, draws nothing and leaves the
        // current point unchanged.
        if (ru <= 0 || rv <= 0 || r.Points.size() < 2)
            return;
        // Angles are taken on the box scaled to a unit circle, so the radial points need not lie
        // on the ellipse; only their direction from the centre counts.
        const double a0 = std::atan2((Sign() * r.Points[0].Y - cv) / rv, (r.Points[0].X - cu) / ru);
        const double a1 = std::atan2((Sign() * r.Points[1].Y - cv) / rv, (r.Points[1].X - cu) / ru);
        double sweep = a1 - a0;
        // Counter-clockwise as seen on the page is the positive direction in visual space.
        if (m_arcDirection == kArcCounterClockwise) {
            // Forces the sweep into (0, 2π] for counter-clockwise or [-2π, 0) for clockwise, so
            // equal start and end directions give a full turn rather than nothing.
            while (sweep <= 1e-9)
                sweep += 2 * M_PI;
        } else {
            while (sweep >= -1e-9)
                sweep -= 2 * M_PI;
        }
        std::string path;
        // A pie starts at the centre and draws a line to the arc, and closing returns to the
        // centre. A chord closes straight from the arc's end back to its start.
        if (kind == 2) {
            MoveOp(path, V(cu, cv));
            ArcPath(path, cu, cv, ru, rv, a0, sweep, 1);
        } else {
            ArcPath(path, cu, cv, ru, rv, a0, sweep, 0);
        }
        if (kind == 0)
            Paint(path, false, true, false);
        else
            Paint(path, true, true, true);
        // The arc's end becomes the current point, for a LineTo or PolylineTo that follows.
        m_current = V(cu + ru * std::cos(a0 + sweep), cv + rv * std::sin(a0 + sweep));
    }

    // ---- text ----
    void CloseText()
    {
        // Pending text is written before ET, and the decorations collected during the text object
        // are written after it.
        FlushText();
        if (m_inText) {
            m_out += "ET\n";
            m_inText = false;
            for (const std::string &line : m_textLines)
                m_out += line;
            m_textLines.clear();
        }
    }

    void FlushText()
    {
        if (!m_pending.active)
            return;
        TPendingRun &run = m_pending;
        const TFontInformation &info = *run.font->Info;
        // Td is relative: move by the rounded steps and remember where that really led, so that
        // rounding does not add up over a page of lines.
        const long dx = std::lround(run.startX - m_textX), dy = std::lround(run.baseline - m_textY);
        PDFWriteCoordinate(m_out, dx);
        PDFWriteCoordinate(m_out, dy);
        m_out += "Td\n";
        // A move of 1234.6 writes 1235, and m_textX advances by exactly 1235, so the next Td
        // corrects the remaining 0.4.
        m_textX += dx;
        m_textY += dy;

        // Where the viewer puts each character by the widths alone, against where it was drawn. A
        // change of baseline shift (a raised or lowered mark) ends the string and sets the rise.
        const long tolerance = 7200 / TPDFCanvas::kResolution + 12;
        // A Unicode font takes two-byte glyph numbers as hex; a simple font takes single-byte
        // codes in a literal string.
        const char *open = run.font->Unicode ? "<" : "(";
        const char *close = run.font->Unicode ? ">" : ")";
        std::string body, lead;
        bool split = false;
        long reached = 0, rise = 0;
        // A string that contains moves is written as a TJ array, with the move before its first
        // code held in lead; otherwise it is a plain Tj.
        auto writeString = [&] {
            if (body.empty())
                return;
            if (split)
                m_out += "[" + lead + open + body + close + "]TJ\n";
            else
                m_out += std::string(open) + body + close + "Tj\n";
            body.clear();
            lead.clear();
            split = false;
        };
        for (size_t i = 0; i < run.codes.size(); ++i) {
            const long wantedRise = i < run.rises.size() ? run.rises[i] : 0;
            if (wantedRise != rise) {
                writeString();
                PDFWriteCoordinate(m_out, wantedRise);
                m_out += "Ts\n";
                rise = wantedRise;
            }
            if (i > 0) {
                // positions and reached are both in thousandths of the size from the run start;
                // reached is where the viewer gets by the font widths alone.
                const long difference = run.positions[i] - reached;
                if (std::labs(difference) > tolerance) {
                    if (body.empty()) {
                        // TJ numbers are subtracted from the position, so a character placed 30
                        // thousandths further right than the widths put it gets -30.
                        lead = std::to_string(-difference) + " "; // a string of its own starts with the move
                    } else {
                        body += close;
                        body += std::to_string(-difference);
                        body += open;
                    }
                    split = true;
                    // After a move the viewer is exactly at the wanted position, so drift is
                    // measured afresh from there.
                    reached = run.positions[i];
                }
            }
            const char16_t code = run.codes[i];
            long advance;
            if (run.font->Unicode) {
                char hex[8];
                // Writes the glyph number as four upper-case hex digits, the two-byte code of the
                // Unicode font.
                std::snprintf(hex, sizeof hex, "%4.4X", static_cast<unsigned>(code));
                body += hex;
                // Marks the glyph as used, together with the characters it draws, for the font's
                // subset and ToUnicode map.
                run.font->UseGlyph(code, i < run.texts.size() ? run.texts[i] : std::u32string());
                // Glyph width converted from font units to thousandths of the em, the unit of
                // positions.
                advance = std::lround(info.GlyphAdvance(code) * 1000.0 / info.UnitsPerEm);
            } else {
                const auto byte = static_cast<uint8_t>(code);
                run.font->UseCode(byte);
                body += PDFEscapeString(std::string(1, static_cast<char>(byte)));
                // The simple font's width is looked up through the character that the WinAnsi code
                // stands for.
                advance = std::lround(info.CharAdvance(WinAnsiChar(byte)) * 1000.0 / info.UnitsPerEm);
            }
            reached += advance;
        }
        writeString();
        // A rise left over from the last code is reset to 0 so that later text is not shifted.
        if (rise != 0)
            m_out += "0 Ts\n";
        // Clears the run, so a FlushText with nothing pending writes nothing.
        run = TPendingRun();
    }

    // Without a resources dictionary nothing is registered. A name already present is not
    // replaced. The ProcSet array is created starting with PDF, and each procedure set is added to
    // it only once.
    void EnsureResource(const char *category, const std::string &name, int32_t object, const char *procSet)
    {
        if (!m_resources)
            return;
        auto *dictionary = m_resources->FindAs<TPDFDictionary>(category);
        if (!dictionary)
            dictionary = m_resources->AddNew<TPDFDictionary>(category);
        if (!dictionary->Has(name))
            dictionary->AddReference(name, object);
        auto *procSets = m_resources->FindAs<TPDFArray>("ProcSet");
        if (!procSets) {
            procSets = m_resources->AddNew<TPDFArray>("ProcSet");
            procSets->AddName("PDF");
        }
        if (!procSets->HasName(procSet))
            procSets->AddName(procSet);
    }

    // Adds text to the pending run when it continues it (same font, size and baseline), otherwise
    // writes the pending run and starts a new one; selects the font first when it changes.
    void QueueText(TFontRef &font, long size, double startX, double baseline, const std::u16string &codes,
                   const std::vector<std::u32string> &texts, const std::vector<long> &positions,
                   const std::vector<long> &rises)
    {
        EnsureResource("Font", font.ResourceName, font.FontObject, "Text");
        // Tf is written only when the font or size changes. The pending run is written first, so
        // it keeps the font it was queued with.
        if (m_currentFont != &font || m_currentSize != size) {
            FlushText();
            m_out += "/" + font.ResourceName + " ";
            PDFWriteCoordinate(m_out, size);
            m_out += "Tf\n";
            m_currentFont = &font;
            m_currentSize = size;
        }
        auto riseAt = [&](size_t i) { return i < rises.size() ? rises[i] : 0L; };
        auto textAt = [&](size_t i) { return i < texts.size() ? texts[i] : std::u32string(); };
        // Text continues the pending run when font and size match and the baseline differs by less
        // than half a unit. The shift moves the new piece's positions to the run's origin: 2400
        // units further at size 1200 is 2000 thousandths.
        if (m_pending.active && m_pending.font == &font && m_pending.size == size &&
            std::fabs(m_pending.baseline - baseline) < 0.5) {
            const long shift = std::lround((startX - m_pending.startX) * 1000.0 / size);
            for (size_t i = 0; i < codes.size(); ++i) {
                m_pending.codes += codes[i];
                m_pending.texts.push_back(textAt(i));
                m_pending.positions.push_back(positions[i] + shift);
                m_pending.rises.push_back(riseAt(i));
            }
        } else {
            // Starting a new run writes the old one, so at most one run is waiting at any time.
            FlushText();
            m_pending.active = true;
            m_pending.font = &font;
            m_pending.size = size;
            m_pending.startX = startX;
            m_pending.baseline = baseline;
            m_pending.codes = codes;
            m_pending.texts.clear();
            m_pending.rises.clear();
            for (size_t i = 0; i < codes.size(); ++i) {
                m_pending.texts.push_back(textAt(i));
                m_pending.rises.push_back(riseAt(i));
            }
            m_pending.positions = positions;
        }
    }

    void Text(const TEmrRecord &r)
    {
        // Text needs a selected font, a font collection and a reference point; without any of
        // these the record is skipped.
        if (m_font.kind != TObject::Font || !m_fonts || r.Points.empty())
            return;
        const TPDFLogFont &logical = m_font.font;
        const bool glyphs = (r.Value & kEtoGlyphIndex) != 0;
        // Characters (surrogate pairs joined) and whether the Unicode variant is needed.
        std::vector<char32_t> chars;
        // For each character, the index of its first UTF-16 unit, which is also the index of its
        // Dx entry.
        std::vector<size_t> charOffsets; // index into Dx of each character
        // Glyph indices always use the Unicode font; characters use it as soon as any one lies
        // outside WinAnsi.
        bool unicode = glyphs;
        for (size_t i = 0; i < r.Text.size(); ++i) {
            char32_t c = r.Text[i];
            charOffsets.push_back(i);
            // Surrogates are joined only for characters; glyph-index text is taken unit by unit.
            if (!glyphs && c >= 0xD800 && c < 0xDC00 && i + 1 < r.Text.size()) {
                c = 0x10000 + ((c - 0xD800) << 10) + (r.Text[i + 1] - 0xDC00);
                ++i;
            }
            chars.push_back(c);
            if (!glyphs && WinAnsiCode(c) < 0)
                unicode = true;
        }
        TPDFLogFont lookup = logical;
        // A name such as "ABCDEF+Family", with a plus after six characters, is mapped through
        // MapPDFFontName to a family. The heavier of the two weights and either italic flag are
        // kept.
        if (lookup.FaceName.size() > 7 && lookup.FaceName[6] == '+') {
            const TMappedFont mapped = MapPDFFontName(lookup.FaceName);
            lookup.FaceName = mapped.Family;
            lookup.Weight = std::max(lookup.Weight, mapped.Weight);
            lookup.Italic = lookup.Italic || mapped.Italic;
        }
        TFontRef &font = m_fonts->FontFor(lookup, unicode);
        const TFontInformation &info = *font.Info;

        const double scale = Scale();
        // A negative height is the em size. A positive cell height is scaled by UnitsPerEm /
        // (WinAscent + WinDescent), which is what the written expression reduces to.
        double height = logical.Height < 0
                            ? -logical.Height
                            : logical.Height * 1000.0 / ((info.WinAscent + info.WinDescent) * 1000.0 / info.UnitsPerEm);
        // Size in 1/7200 inch: a height of -83 at scale 12 gives 996, written as "9.96 Tf". A size
        // that rounds to zero or less draws nothing.
        const long size = std::lround(height * scale);
        if (size <= 0)
            return;
        const double ascent = static_cast<double>(info.WinAscent) * size / info.UnitsPerEm;
        const double descent = static_cast<double>(info.WinDescent) * size / info.UnitsPerEm;

        TPoint2 reference = Convert(r.Points[0].X, r.Points[0].Y);
        const bool rotated = logical.Escapement != 0;
        double cosA = 1, sinA = 0;
        // Escapement is in tenths of a degree. The rotation goes into a saved graphics state, and
        // the reference point is rotated by the inverse so that after cm it lands where it was. At
        // 90 degrees, (100, 200) becomes (200, -100).
        if (rotated) {
            CloseText();
            const double angle = logical.Escapement / 10.0 * M_PI / 180.0;
            cosA = std::cos(angle);
            sinA = std::sin(angle);
            m_out += "q\n" + MatrixEntry(cosA) + " " + MatrixEntry(sinA) + " " + MatrixEntry(-sinA) + " " +
                     MatrixEntry(cosA) + " 0 0 cm\n";
            reference = {reference.X * cosA + reference.Y * sinA, -reference.X * sinA + reference.Y * cosA};
        }

        // Positions of the characters from the run start, in thousandths of the size.
        std::vector<long> positions;
        double advanceSum = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            // Dx entries are device units: times scale they are 1/7200 inch, and times 1000 / size
            // they are thousandths of the size. At scale 12 and size 1200, a 100-unit advance is
            // 1000.
            positions.push_back(std::lround(advanceSum * scale * 1000.0 / size));
            const size_t at = charOffsets[i];
            advanceSum += at < r.Dx.size() ? r.Dx[at] : 0;
            // A joined surrogate pair also takes the Dx entry of its low unit.
            if (!glyphs && chars[i] >= 0x10000 && at + 1 < r.Dx.size())
                advanceSum += r.Dx[at + 1];
        }
        const double runWidth = advanceSum * scale;

        // Opaque text first fills its background box in the background colour. The box runs from
        // the top of the text, is as wide as the run and is ascent + descent high.
        if (r.Value & kEtoOpaque) {
            CloseText();
            FillColor(m_bkColor);
            Coord(reference.X);
            // PDF y grows upward, so the box's lower edge is at reference.Y - ascent - descent.
            Coord(reference.Y - ascent - descent);
            Coord(runWidth);
            Coord(ascent + descent);
            m_out += "re f\n";
        }

        // Text is drawn in the fill colour. A colour change writes the pending run first, since
        // that run would otherwise be drawn in the new colour.
        if (!m_fillColor || *m_fillColor != m_textColor) {
            FlushText();
            FillColor(m_textColor);
        }
        if (!m_inText) {
            m_out += "BT\n";
            m_inText = true;
            // A new text object starts at the origin with no font tracked, so the first queued
            // text writes its Td from 0 and its Tf.
            m_textX = m_textY = 0;
            m_currentFont = nullptr;
            m_currentSize = 0;
        }
        // Records place text by its top (SetTextAlign is ignored), so the baseline is one ascent
        // below the reference.
        const double baseline = reference.Y - ascent;
        if (unicode && !glyphs) {
            // Shaped in visual order: each run of one face becomes text of its own font, placed
            // where the shaper's advances put it.
            const pdftext::ShapedText shaped = pdftext::ShapeText(r.Text, font.Info);
            // The shaper's advances and offsets are in font units, converted to thousandths of the
            // size by 1000 / UnitsPerEm.
            double pen = 0; // thousandths of the size from the reference point
            for (const pdftext::ShapedRun &run : shaped.Runs) {
                // A run in another face gets a font of its own from the collection.
                TFontRef &runFont = run.Face == font.Info ? font : m_fonts->FontForFace(run.Face, lookup);
                const double perUnit = 1000.0 / run.Face->UnitsPerEm;
                const std::vector<std::u32string> texts = GlyphTexts(r.Text, run);
                std::u16string codes;
                std::vector<long> positions, rises;
                double first = 0;
                for (size_t i = 0; i < run.Glyphs.size(); ++i) {
                    const pdftext::ShapedGlyph &g = run.Glyphs[i];
                    const double at = pen + g.XOffset * perUnit;
                    if (i == 0)
                        first = at;
                    codes += static_cast<char16_t>(g.Glyph);
                    // Positions are taken from the run's first glyph, whose own offset shifts the
                    // run's start point instead.
                    positions.push_back(std::lround(at - first));
                    // A vertical glyph offset becomes a text rise in 1/7200 inch.
                    rises.push_back(std::lround(static_cast<double>(g.YOffset) * size / run.Face->UnitsPerEm));
                    pen += g.Advance * perUnit;
                }
                if (!codes.empty())
                    QueueText(runFont, size, reference.X + first * size / 1000.0, baseline, codes, texts, positions,
                              rises);
            }
        } else {
            // Glyph indices go through unchanged. Other Unicode text uses the font's glyph numbers
            // without shaping, and WinAnsi text uses its single-byte codes.
            std::u16string codes;
            for (char32_t c : chars) {
                if (glyphs)
                    codes += static_cast<char16_t>(c);
                else if (unicode)
                    codes += static_cast<char16_t>(info.GlyphIndex(c));
                else
                    codes += static_cast<char16_t>(WinAnsiCode(c));
            }
            std::vector<std::u32string> texts;
            for (char32_t c : chars)
                texts.push_back(glyphs ? std::u32string() : std::u32string(1, c));
            QueueText(font, size, reference.X, baseline, codes, texts, positions, {});
        }

        // Underline and strike-out: drawn once the text object is closed (no path inside BT/ET).
        auto decoration = [&](double y) {
            std::string line;
            // Colour and width go into the line's own text and are noted as the current stroke
            // state, because the line is written out after ET.
            if (!m_strokeColor || *m_strokeColor != m_textColor) {
                const uint32_t c = m_textColor;
                const uint32_t red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
                if (red == green && green == blue)
                    line += ColorComponent(red) + " G\n";
                else
                    line += ColorComponent(red) + " " + ColorComponent(green) + " " + ColorComponent(blue) + " RG\n";
                m_strokeColor = m_textColor;
            }
            // Thickness comes from the font, with a minimum of 1 (0.01 pt).
            const long width =
                std::max<long>(1, std::lround(static_cast<double>(info.UnderlineThickness) * size / info.UnitsPerEm));
            if (!m_lineWidth || *m_lineWidth != width) {
                PDFWriteCoordinate(line, width);
                line += "w\n";
                m_lineWidth = width;
            }
            PDFWriteCoordinate(line, std::lround(reference.X));
            PDFWriteCoordinate(line, std::lround(y));
            line += "m ";
            PDFWriteCoordinate(line, std::lround(reference.X + runWidth));
            PDFWriteCoordinate(line, std::lround(y));
            line += "l S\n";
            m_textLines.push_back(line);
        };
        // Both lines span exactly the run's advance width, starting at the reference x.
        if (logical.Underline)
            decoration(baseline + static_cast<double>(info.UnderlinePosition) * size / info.UnitsPerEm);
        if (logical.StrikeOut)
            decoration(baseline + static_cast<double>(info.XHeight) / 2 * size / info.UnitsPerEm);

        // Q undoes the rotation, and the text object must be closed before it.
        if (rotated) {
            CloseText();
            m_out += "Q\n";
            // The graphics state is back to what it was before "q".
            m_fillColor.reset();
            m_strokeColor.reset();
            m_lineWidth.reset();
        }
    }

    // ---- images ----
    void Image(const TEmrRecord &r)
    {
        if (!r.Bitmap || !m_images)
            return;
        CloseText();
        // The collection supplies the image object and its resource name; the smoothing setting is
        // passed on.
        const TPDFImageInfo &image = m_images->ImageFor(r.Bitmap, m_smooth);
        const TPoint2 a = Convert(r.Rect.Left, r.Rect.Top), b = Convert(r.Rect.Right, r.Rect.Bottom);
        m_out += "q\n";
        // Images are drawn into the unit square, so cm scales it to the destination's width and
        // height and moves it to the lower-left corner; the corner order in the record does not
        // matter.
        Coord(std::fabs(b.X - a.X));
        m_out += "0 0 ";
        Coord(std::fabs(b.Y - a.Y));
        Coord(std::min(a.X, b.X));
        Coord(std::min(a.Y, b.Y));
        m_out += "cm\n/" + image.ResourceName + " Do\nQ\n";
        // ImageB for grey, ImageC for RGB, ImageI otherwise.
        const char *procSet = image.Color == TPDFImageColor::Gray  ? "ImageB"
                              : image.Color == TPDFImageColor::RGB ? "ImageC"
                                                                   : "ImageI";
        EnsureResource("XObject", image.ResourceName, image.ObjectNumber, procSet);
    }

    // ---- objects ----
    TObject *Slot(int index)
    {
        // Indexes 0 and below are no object. Larger indexes grow the table, so records may create
        // objects in any order.
        if (index <= 0)
            return nullptr;
        if (static_cast<size_t>(index) >= m_objects.size())
            m_objects.resize(static_cast<size_t>(index) + 1);
        return &m_objects[static_cast<size_t>(index)];
    }

    void SelectObject(uint32_t index)
    {
        // Stock objects carry a flag bit. The rest of the value names the stock object, and the
        // table is not touched.
        if (index & kStockObject) {
            const uint32_t stock = index & ~kStockObject;
            TObject o;
            switch (stock) {
            case kWhiteBrush:
            case kLtGrayBrush:
            case kGrayBrush:
            case kDkGrayBrush:
            case kBlackBrush: {
                static const uint32_t greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
                o.kind = TObject::Brush;
                // The grey level is indexed by the stock number itself, from white to black.
                o.brush = TBrushState{greys[stock], kBrushSolid};
                m_brush = o;
                break;
            }
            case kNullBrush:
                o.kind = TObject::Brush;
                o.brush = TBrushState{0, kBrushNull};
                m_brush = o;
                break;
            case kWhitePen:
            case kBlackPen:
                o.kind = TObject::Pen;
                o.pen = TPenState{stock == kWhitePen ? 0xFFFFFFu : 0u, 1, kPenSolid};
                m_pen = o;
                break;
            case kNullPen:
                o.kind = TObject::Pen;
                o.pen = TPenState{0, 1, kPenNull};
                m_pen = o;
                break;
            default:
                // Any other stock number below the stock count is taken to be a font, with an em
                // height of 96 device units.
                if (stock < kStockCount) { // the stock fonts
                    o.kind = TObject::Font;
                    o.font.FaceName = stock == kDefaultGuiFont ? "MS Shell Dlg 2" : "Arial";
                    o.font.Height = -96;
                    m_font = o;
                }
                break;
            }
            return;
        }
        TObject *o = Slot(static_cast<int>(index));
        // An index of 0 or less selects nothing.
        if (!o)
            return;
        // An empty slot, never created or already deleted, leaves the selection unchanged.
        switch (o->kind) {
        case TObject::Pen:
            m_pen = *o;
            break;
        case TObject::Brush:
            m_brush = *o;
            break;
        case TObject::Font:
            m_font = *o;
            break;
        default:
            break;
        }
    }

    // ---- records ----
    void Record(const TEmrRecord &r)
    {
        // ExtTextOutW keeps the text object open. Any other record closes it unless it is one of
        // the state records listed below.
        if (r.Type != TEmrType::ExtTextOutW && m_inText) {
            switch (r.Type) {
            // State records that do not draw keep the text object open, so runs can merge.
            case TEmrType::SelectObject:
            case TEmrType::CreatePen:
            case TEmrType::CreateBrushIndirect:
            case TEmrType::ExtCreateFontIndirectW:
            case TEmrType::DeleteObject:
            case TEmrType::SetTextColor:
            case TEmrType::SetBkMode:
            case TEmrType::SetTextAlign:
            case TEmrType::SetBkColor:
                break;
            default:
                CloseText();
                break;
            }
        }
        switch (r.Type) {
        case TEmrType::Header:
            // The object table belongs to one page, so numbers from an earlier header do not carry
            // over.
            m_objects.clear();
            break;
        case TEmrType::Eof:
        case TEmrType::SetBrushOrgEx:
            break;
        case TEmrType::SetBkMode:
            m_bkMode = r.Value;
            break;
        case TEmrType::PolyBezier:
        case TEmrType::PolyBezierTo: {
            if (r.Points.empty())
                break;
            std::string path;
            size_t i = 0;
            // PolyBezier starts with a move to its first point; PolyBezierTo starts from the
            // current point.
            if (r.Type == TEmrType::PolyBezier) {
                MoveOp(path, Convert(r.Points[0].X, r.Points[0].Y));
                i = 1;
            } else {
                MoveOp(path, m_current);
            }
            for (; i + 2 < r.Points.size(); i += 3)
                CurveOp(path, Convert(r.Points[i].X, r.Points[i].Y), Convert(r.Points[i + 1].X, r.Points[i + 1].Y),
                        Convert(r.Points[i + 2].X, r.Points[i + 2].Y));
            // Inside a path the figure is already open, so the leading move, the first line of
            // path, is dropped.
            if (m_inPath && r.Type == TEmrType::PolyBezierTo)
                path = path.substr(path.find('\n') + 1); // continue the open figure
            // Only PolyBezierTo moves the current point, to its last point.
            if (r.Type == TEmrType::PolyBezierTo)
                m_current = Convert(r.Points.back().X, r.Points.back().Y);
            // Bezier records are only stroked, never filled.
            Paint(path, false, true, false);
            break;
        }
        case TEmrType::Polygon:
        case TEmrType::Polyline:
        case TEmrType::PolylineTo:
        case TEmrType::PolyPolyline:
        case TEmrType::PolyPolygon: {
            const bool polygon = r.Type == TEmrType::Polygon || r.Type == TEmrType::PolyPolygon;
            std::vector<int> counts = r.Counts;
            // Without counts, all the points form one figure.
            if (counts.empty())
                counts.push_back(static_cast<int>(r.Points.size()));
            std::string path;
            size_t at = 0;
            for (int count : counts) {
                for (int k = 0; k < count && at < r.Points.size(); ++k, ++at) {
                    const TPoint2 p = Convert(r.Points[at].X, r.Points[at].Y);
                    // PolylineTo draws a line from the current point to its first point. Inside a
                    // path the current figure already ends there, so no move is written.
                    if (k == 0 && r.Type == TEmrType::PolylineTo) {
                        if (!m_inPath)
                            MoveOp(path, m_current);
                        LineOp(path, p);
                    } else if (k == 0) {
                        MoveOp(path, p);
                    } else {
                        LineOp(path, p);
                    }
                }
                // With several figures, each polygon is closed by its own "h"; a single polygon is
                // closed by the painting operator.
                if (polygon && counts.size() > 1)
                    path += "h\n";
            }
            if (r.Type == TEmrType::PolylineTo && !r.Points.empty())
                m_current = Convert(r.Points.back().X, r.Points.back().Y);
            Paint(path, polygon && counts.size() == 1, true, polygon);
            break;
        }
        case TEmrType::MoveToEx:
            if (!r.Points.empty()) {
                m_current = Convert(r.Points[0].X, r.Points[0].Y);
                // Inside a path, a move starts a new subpath.
                if (m_inPath)
                    MoveOp(m_path, m_current);
            }
            break;
        case TEmrType::LineTo: {
            if (r.Points.empty())
                break;
            const TPoint2 p = Convert(r.Points[0].X, r.Points[0].Y);
            if (m_inPath) {
                LineOp(m_path, p);
            } else {
                std::string path;
                // Outside a path, each LineTo is painted as a separate two-point stroke from the
                // current point.
                MoveOp(path, m_current);
                LineOp(path, p);
                Paint(path, false, true, false);
            }
            m_current = p;
            break;
        }
        case TEmrType::Rectangle: {
            std::string path;
            // A rotated or sheared transform needs the four corners written explicitly, because
            // "re" is axis-aligned.
            if (Rotated()) {
                MoveOp(path, Convert(r.Rect.Left, r.Rect.Top));
                LineOp(path, Convert(r.Rect.Right, r.Rect.Top));
                LineOp(path, Convert(r.Rect.Right, r.Rect.Bottom));
                LineOp(path, Convert(r.Rect.Left, r.Rect.Bottom));
                Paint(path, true, true, true);
                break;
            }
            const TPoint2 a = Convert(r.Rect.Left, r.Rect.Top), b = Convert(r.Rect.Right, r.Rect.Bottom);
            // re takes the lower-left corner and positive sizes, so the corners are sorted first.
            PathPoint(path, {std::min(a.X, b.X), std::min(a.Y, b.Y)});
            PDFWriteCoordinate(path, std::lround(std::fabs(b.X - a.X)));
            PDFWriteCoordinate(path, std::lround(std::fabs(b.Y - a.Y)));
            path += "re\n";
            Paint(path, false, true, true);
            break;
        }
        case TEmrType::RoundRect: {
            const double s = Sign();
            const double u0 = std::min(r.Rect.Left, r.Rect.Right), u1 = std::max(r.Rect.Left, r.Rect.Right);
            const double v0 = std::min(s * r.Rect.Top, s * r.Rect.Bottom),
                         v1 = std::max(s * r.Rect.Top, s * r.Rect.Bottom);
            // Corner radii are half the given corner sizes, capped at half the box; if either is
            // zero the corners are square.
            const double ru = std::min(std::fabs(r.Value2) / 2.0, (u1 - u0) / 2),
                         rv = std::min(std::fabs(r.Value3) / 2.0, (v1 - v0) / 2);
            std::string path;
            // Starts on the bottom edge (v0 is the lowest in visual space) and goes
            // counter-clockwise, with each corner a quarter arc continuing the path.
            MoveOp(path, V(u0 + ru, v0));
            LineOp(path, V(u1 - ru, v0));
            if (ru > 0 && rv > 0)
                ArcPath(path, u1 - ru, v0 + rv, ru, rv, -M_PI / 2, M_PI / 2, 2);
            LineOp(path, V(u1, v1 - rv));
            if (ru > 0 && rv > 0)
                ArcPath(path, u1 - ru, v1 - rv, ru, rv, 0, M_PI / 2, 2);
            LineOp(path, V(u0 + ru, v1));
            if (ru > 0 && rv > 0)
                ArcPath(path, u0 + ru, v1 - rv, ru, rv, M_PI / 2, M_PI / 2, 2);
            LineOp(path, V(u0, v0 + rv));
            if (ru > 0 && rv > 0)
                ArcPath(path, u0 + ru, v0 + rv, ru, rv, M_PI, M_PI / 2, 2);
            Paint(path, true, true, true);
            break;
        }
        case TEmrType::Ellipse: {
            double cu, cv, ru, rv;
            Box(r.Rect, cu, cv, ru, rv);
            std::string path;
            // A full turn from angle 0, closed when painted.
            ArcPath(path, cu, cv, ru, rv, 0, 2 * M_PI, 0);
            Paint(path, true, true, true);
            break;
        }
        case TEmrType::Arc:
            ArcShape(r, 0);
            break;
        case TEmrType::Chord:
            ArcShape(r, 1);
            break;
        case TEmrType::Pie:
            ArcShape(r, 2);
            break;
        case TEmrType::BeginPath:
            m_inPath = true;
            m_path.clear();
            break;
        case TEmrType::EndPath:
            m_inPath = false;
            break;
        case TEmrType::CloseFigure:
            if (m_inPath)
                m_path += "h\n";
            break;
        case TEmrType::AbortPath:
            m_inPath = false;
            m_path.clear();
            break;
        case TEmrType::FillPath:
        case TEmrType::StrokePath:
        case TEmrType::StrokeAndFillPath: {
            const bool stroke = r.Type != TEmrType::FillPath, fill = r.Type != TEmrType::StrokePath;
            // Paints what was collected even when no EndPath came, then empties the path.
            m_inPath = false;
            CloseText();
            PaintState(stroke, fill);
            m_out += m_path;
            m_out += PaintOperator(false, stroke, fill);
            m_out += '\n';
            m_path.clear();
            break;
        }
        case TEmrType::SetMapMode:
            // Checks the range using the order of the map mode constants from kMapText to
            // kMapTwips.
            if (r.Value < kMapText || r.Value > kMapTwips)
                throw EPDFError("Mapmode not supported!");
            m_mapMode = r.Value;
            break;
        case TEmrType::SetPolyFillMode:
            m_fillMode = r.Value;
            break;
        case TEmrType::SetArcDirection:
            m_arcDirection = r.Value;
            break;
        case TEmrType::SetTextAlign:
            break; // text is always placed by its top
        case TEmrType::SetTextColor:
            m_textColor = static_cast<uint32_t>(r.Value);
            break;
        case TEmrType::SetBkColor:
            m_bkColor = static_cast<uint32_t>(r.Value);
            break;
        case TEmrType::SetMiterLimit:
            break;
        case TEmrType::SetWindowOrgEx:
            if (!r.Points.empty())
                m_windowOrg = r.Points[0];
            break;
        case TEmrType::SetWorldTransform:
            m_xform = r.XForm;
            break;
        case TEmrType::ModifyWorldTransform:
            if (r.Value == kModifyIdentity)
                m_xform = TDLXForm();
            else if (r.Value == kModifyLeft)
                m_xform = TDLXForm::Combine(r.XForm, m_xform);
            else if (r.Value == kModifyRight)
                m_xform = TDLXForm::Combine(m_xform, r.XForm);
            break;
        case TEmrType::SaveDC:
            m_saved.push_back(TSavedState{m_pen, m_brush, m_font, m_textColor, m_bkColor, m_bkMode, m_fillMode,
                                          m_arcDirection, m_mapMode, m_xform});
            break;
        case TEmrType::RestoreDC: {
            // Negative values count back from the top, so -1 restores the last save. Positive
            // values name a save by number: with three saves, 2 restores the second and leaves one
            // saved. Values that are too large stop at the oldest save.
            int levels = r.Value < 0 ? -r.Value : static_cast<int>(m_saved.size()) - r.Value + 1;
            if (levels <= 0 || m_saved.empty())
                break; // popping an empty stack does nothing
            levels = std::min<int>(levels, static_cast<int>(m_saved.size()));
            // The saves above the wanted one are dropped, then the wanted one is popped and
            // restored.
            m_saved.resize(m_saved.size() - static_cast<size_t>(levels - 1));
            const TSavedState s = m_saved.back();
            m_saved.pop_back();
            m_pen = s.pen;
            m_brush = s.brush;
            m_font = s.font;
            m_textColor = s.textColor;
            m_bkColor = s.bkColor;
            m_bkMode = s.bkMode;
            m_fillMode = s.fillMode;
            m_arcDirection = s.arcDirection;
            m_mapMode = s.mapMode;
            m_xform = s.xform;
            break;
        }
        case TEmrType::CreatePen:
            // The pen record carries its colour in Rect.Left, style in Value2 and width in Value3,
            // the layout the canvas writes.
            if (TObject *o = Slot(r.Value)) {
                o->kind = TObject::Pen;
                o->pen = TPenState{static_cast<uint32_t>(r.Rect.Left), r.Value3, r.Value2};
            }
            break;
        case TEmrType::CreateBrushIndirect:
            if (TObject *o = Slot(r.Value)) {
                o->kind = TObject::Brush;
                o->brush = TBrushState{static_cast<uint32_t>(r.Rect.Left), r.Value2};
            }
            break;
        case TEmrType::ExtCreateFontIndirectW:
            if (TObject *o = Slot(r.Value)) {
                o->kind = TObject::Font;
                o->font = r.Font;
            }
            break;
        case TEmrType::SelectObject:
            SelectObject(static_cast<uint32_t>(r.Value));
            break;
        case TEmrType::DeleteObject:
            // A deleted slot becomes empty; a pen, brush or font already selected from it stays in
            // effect.
            if (TObject *o = Slot(r.Value))
                *o = TObject();
            break;
        case TEmrType::ExtTextOutW:
            Text(r);
            break;
        case TEmrType::BitBlt:
        case TEmrType::StretchBlt:
            Image(r);
            break;
        case TEmrType::GdiComment:
            // Only comments beginning with "PDF\0" write anything; the bytes after that prefix go
            // into the stream unchanged.
            if (r.Data.size() >= 4 && r.Data.compare(0, 4, std::string("PDF\0", 4)) == 0)
                m_out.append(r.Data, 4, std::string::npos);
            break;
        case TEmrType::SetRop2:
            // Other mix modes are only traced, and drawing is not changed by them.
            if (r.Value != kR2CopyPen)
                platform::trace("ROP2 unknown");
            break;
        case TEmrType::PolyDraw:
            platform::trace("EnumPolyDraw");
            break;
        default:
            // Record types without a translation are traced and ignored.
            platform::trace("EMR: " + std::to_string(static_cast<int>(r.Type)));
            break;
        }
    }

    std::string &m_out;
    const int m_pageHeight;
    TPDFFontCollection *m_fonts;
    TPDFImageCollection *m_images;
    TPDFDictionary *m_resources;
    const bool m_smooth;

    // Objects indexed by the numbers the display list created them with; index 0 is never used.
    std::vector<TObject> m_objects;
    TObject m_pen, m_brush, m_font;
    std::vector<TSavedState> m_saved;
    uint32_t m_textColor = 0, m_bkColor = 0xFFFFFF;
    int m_bkMode = kBkOpaque, m_fillMode = kFillAlternate, m_arcDirection = kArcCounterClockwise, m_mapMode = kMapText;
    TDLXForm m_xform;
    TDLPoint m_windowOrg;
    TPoint2 m_current;
    bool m_inPath = false;
    std::string m_path;
    // What was last written, so unchanged values are not repeated.
    std::optional<uint32_t> m_fillColor, m_strokeColor;
    std::optional<long> m_lineWidth;
    // Text state.
    bool m_inText = false;
    TFontRef *m_currentFont = nullptr;
    long m_currentSize = 0;
    double m_textX = 0, m_textY = 0;
    TPendingRun m_pending;
    std::vector<std::string> m_textLines;
};

} // namespace

// Values are 1/7200 inch, so dividing by 100 gives points: 1234 becomes "12.34 ", 1230 becomes
// "12.3 ", 1200 becomes "12 " and -5 becomes "-0.05 ".
void PDFWriteCoordinate(std::string &out, long value)
{
    if (value < 0) {
        out += '-';
        value = -value;
    }
    out += std::to_string(value / 100);
    const long rest = value % 100;
    if (rest != 0) {
        out += '.';
        // A remainder of 30 is written as ".3", without the trailing zero.
        if (rest % 10 == 0) {
            out += static_cast<char>('0' + rest / 10);
        } else {
            out += static_cast<char>('0' + rest / 10);
            out += static_cast<char>('0' + rest % 10);
        }
    }
    out += ' ';
}

void TPDFCanvas::WriteContent(std::string &stream)
{
    // The page must have been ended by EndPage. The translator appends to stream rather than
    // replacing what it holds.
    if (!m_ended)
        throw EPDFError("Cannot collect metadata when not finalized.");
    // The page height is in 1/7200 inch, the same unit Convert produces.
    TTranslator translator(stream, m_height, m_fonts, m_images, m_resources, m_smooth);
    translator.Play(m_records);
}
