// TPDFCanvas: a drawing surface whose output becomes PDF page content.
//
// Callers draw in device units of a 600 dpi reference device (y down, origin top-left of the page),
// with pen, brush and font state like an ordinary canvas. Everything is recorded into a display list;
// when the page ends, WriteContent translates the records into content-stream operators, registering
// fonts and images with the document's collections and the page's resources on the way.
#pragma once

#include "pdf/PDFDisplayList.h"

#include <memory>
#include <string>
#include <vector>

class TPDFDictionary;
class TPDFFontCollection;
class TPDFImageCollection;

struct TPDFPen {
    uint32_t Color = 0x000000; // 0xRRGGBB
    int Width = 1;             // device units
    int Style = kPenSolid;     // kPenSolid, kPenNull
    bool operator==(const TPDFPen &) const = default;
};

struct TPDFBrush {
    uint32_t Color = 0xFFFFFF;
    int Style = kBrushSolid; // kBrushSolid, kBrushNull
    bool operator==(const TPDFBrush &) const = default;
};

struct TPDFCanvasFont : TPDFLogFont {
    uint32_t Color = 0x000000;
    // Character height in points (at the canvas resolution).
    void SetSize(double points);
    double Size() const;
};

class TPDFCanvas {
public:
    static constexpr int kResolution = 600;

    TPDFCanvas();
    ~TPDFCanvas();

    // Page life cycle. Sizes are in 1/7200 inch.
    void StartPage(int width, int height);
    void EndPage();
    // Replays the ended page into content operators. Fails with
    // "Cannot collect metadata when not finalized." when the page was not ended.
    void WriteContent(std::string &stream);
    void Reset();
    bool PageEnded() const { return m_ended; }

    // The document the content belongs to (set by the printer for every page).
    void SetTargets(TPDFFontCollection *fonts, TPDFImageCollection *images, TPDFDictionary *resources);
    void SetSmoothImages(bool smooth) { m_smooth = smooth; }

    int Resolution() const { return kResolution; }
    int PageWidth() const { return m_width; }   // 1/7200 in
    int PageHeight() const { return m_height; } // 1/7200 in
    const TDisplayList &Records() const { return m_records; }

    // Current drawing state, applied when the next drawing operation is recorded.
    TPDFPen Pen;
    TPDFBrush Brush;
    TPDFCanvasFont Font;

    // Text. Without advances, the font's natural advances are used.
    void TextOut(int x, int y, const std::u16string &text);
    void TextOutUtf8(int x, int y, const std::string &utf8);
    void ExtTextOut(int x, int y, int options, const TDLRect *rect, const std::u16string &text,
                    const std::vector<int> *advances);
    // Natural advances (device units) and measures of text in the current font.
    std::vector<int> Advances(const std::u16string &text) const;
    int TextWidth(const std::u16string &text) const;
    int TextHeight() const; // ascender + descender at the current size
    std::shared_ptr<const TFontInformation> FontInformation() const;
    void SetBkMode(int mode);
    void SetBkColor(uint32_t color);

    // Lines and shapes.
    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Rectangle(int left, int top, int right, int bottom);
    void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
    void Ellipse(int left, int top, int right, int bottom);
    void Arc(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
    void Chord(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
    void Pie(int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd);
    void Polygon(const std::vector<TDLPoint> &points);
    void Polyline(const std::vector<TDLPoint> &points);
    void PolyPolygon(const std::vector<TDLPoint> &points, const std::vector<int> &counts);
    void PolyBezier(const std::vector<TDLPoint> &points);   // start + 3 per segment
    void PolyBezierTo(const std::vector<TDLPoint> &points); // 3 per segment from the current point
    void SetPolyFillMode(int mode);
    void SetArcDirection(int direction);

    // Paths.
    void BeginPath();
    void EndPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void AbortPath();

    // Bitmaps, stretched into the destination rectangle.
    void StretchDraw(const TDLRect &destination, std::shared_ptr<const TPDFBitmap> bitmap);

    // State.
    void SaveDC();
    void RestoreDC(int level = -1);
    void SetWorldTransform(const TDLXForm &xform);
    void ModifyWorldTransform(const TDLXForm &xform, int mode);
    void SetMapMode(int mode);
    void SetWindowOrg(int x, int y);
    void SetRop2(int mode);
    // Raw PDF content for the page: the bytes after "PDF\0" are copied unchanged.
    void Comment(const std::string &data);
    void PdfComment(const std::string &content) { Comment(std::string("PDF\0", 4) + content); }

    // Appends a record as it stands (for callers that build records themselves).
    void AddRecord(TEmrRecord record);

private:
    void Require(bool pen, bool brush, bool font);
    uint32_t CreateObject(TEmrRecord record);
    void Select(uint32_t &selected, uint32_t object);
    void AddShape(TEmrType type, const TDLRect &rect, std::vector<TDLPoint> points = {}, int v2 = 0, int v3 = 0);
    void Recording();

    TDisplayList m_records;
    int m_width = 0, m_height = 0;
    bool m_started = false, m_ended = false, m_smooth = false;
    TPDFFontCollection *m_fonts = nullptr;
    TPDFImageCollection *m_images = nullptr;
    TPDFDictionary *m_resources = nullptr;
    // What the display list has selected, to record only changes.
    TPDFPen m_recordedPen;
    TPDFBrush m_recordedBrush;
    TPDFLogFont m_recordedFont;
    uint32_t m_recordedTextColor = 0;
    bool m_havePen = false, m_haveBrush = false, m_haveFont = false, m_haveTextColor = false;
    uint32_t m_penObject = 0, m_brushObject = 0, m_fontObject = 0;
    uint32_t m_nextObject = 1;
};

// Writes a value in 1/7200 inch as points with at most two decimals, followed by " ".
void PDFWriteCoordinate(std::string &out, long value);
