// The report's output device over the virtual PDF printer: report items draw through this adapter
// onto the printer's page canvas.
#include "pdf/PDFReport.h"

#include "pdf/PDFPrinter.h"

#include <algorithm>

namespace {

// Our bitmaps in the canvas's form. Alpha is composed onto white paper, since the page images
// carry no transparency.
std::shared_ptr<const TPDFBitmap> toPDFBitmap(const TDIBitmap &source)
{
    // Two paths: 32-bit pixels, and 8-bit pixels whose alpha is a mask, become 24-bit RGB composed
    // onto white; every other depth keeps its own row bytes and palette.
    const int w = source.Width(), h = source.Height();
    std::string rows;
    std::vector<uint32_t> palette;
    int bits = source.BitsPerPixel();
    if (bits == 32 || (bits == 8 && source.Alpha() == TDIBAlpha::Mask)) {
        bits = 24;
        rows.reserve(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TDIBPaletteEntry p = source.PixelRGBA(x, y);
                auto onWhite = [a = p.A](uint8_t c) {
                    // Mixes c with white by the alpha, and the +127 rounds to the nearest. With a
                    // = 255, c stays c; with a = 0 the result is 255. With c = 0 and a = 128 it
                    // gives (0 + 32385 + 127) / 255 = 127.
                    return static_cast<char>((c * a + 255 * (255 - a) + 127) / 255);
                };
                rows.push_back(onWhite(p.R));
                rows.push_back(onWhite(p.G));
                rows.push_back(onWhite(p.B));
            }
    } else {
        // Each row is copied with its full Stride, padding bytes included, top row first.
        rows.reserve(source.Stride() * h);
        for (int y = 0; y < h; ++y)
            rows.append(reinterpret_cast<const char *>(source.Row(y)), source.Stride());
        for (const TDIBPaletteEntry &e : source.Palette)
            palette.push_back((uint32_t(e.R) << 16) | (uint32_t(e.G) << 8) | e.B);
        // Indices past a short palette draw black, as they would on paper.
        if (bits <= 8)
            palette.resize(std::max<size_t>(palette.size(), size_t(1) << bits), 0);
    }
    // The rows were gathered top row first, as FromTopDownRows expects. bits is 24 on the composed
    // path and the source depth otherwise.
    return std::make_shared<TPDFBitmap>(TPDFBitmap::FromTopDownRows(w, h, bits, rows, std::move(palette)));
}

class TPDFCanvasAdapter final : public TReportCanvas {
public:
    explicit TPDFCanvasAdapter(TPDFPrinter &printer) : m_printer(printer) {}

    // The size comes from pointSize, not font.Size, so the caller's whole-point size wins. Bold
    // maps to weight 700, else 400: the same two weights the metrics cache is keyed by.
    void SetFont(const TReportFont &font, int pointSize) override
    {
        TPDFCanvas &c = m_printer.Canvas();
        c.Font.FaceName = font.Name;
        c.Font.SetSize(pointSize);
        c.Font.Weight = font.Bold ? 700 : 400;
        c.Font.Italic = font.Italic;
        c.Font.Underline = font.Underline;
        c.Font.StrikeOut = font.StrikeOut;
        c.Font.Escapement = font.Orientation;
        c.Font.Color = font.Color;
    }

    void TextOut(int x, int y, const std::u16string &text, const std::vector<int> &advances) override
    {
        m_printer.Canvas().ExtTextOut(x, y, 0, nullptr, text, &advances);
    }

    // Only penWidth sets the width and pen.Width is not read. It is raised to at least one device
    // unit, so a width of 0 draws as 1.
    void Line(int x1, int y1, int x2, int y2, const TReportPen &pen, int penWidth) override
    {
        TPDFCanvas &c = m_printer.Canvas();
        c.Pen.Color = pen.Color;
        c.Pen.Style = pen.Style;
        c.Pen.Width = std::max(1, penWidth);
        c.MoveTo(x1, y1);
        c.LineTo(x2, y2);
    }

    void StretchDraw(int left, int top, int right, int bottom, const TDIBitmap &bitmap) override
    {
        // The bitmap is converted anew on every call; nothing is cached between draws.
        m_printer.Canvas().StretchDraw(TDLRect{left, top, right, bottom}, toPDFBitmap(bitmap));
    }

private:
    TPDFPrinter &m_printer;
};

class TPDFPrinterDevice final : public TReportDevice {
public:
    void SetCompress(bool compress) override { m_printer.SetCompress(compress); }
    bool Printing() const override { return m_printer.Printing(); }
    void Abort() override { m_printer.Abort(); }
    void SetPageSize(int width, int height) override { m_printer.SetPageSize(width, height); }
    // The background mode is set to transparent after BeginDoc and again after every NewPage, so
    // text runs are drawn without a filled background.
    void BeginDoc() override
    {
        m_printer.BeginDoc();
        m_printer.Canvas().SetBkMode(kBkTransparent);
    }
    void NewPage() override
    {
        m_printer.NewPage();
        m_printer.Canvas().SetBkMode(kBkTransparent);
    }
    void EndDoc() override { m_printer.EndDoc(); }
    int Resolution() const override { return m_printer.Resolution(); }
    TReportCanvas &Canvas() override { return m_canvas; }
    std::string Document() const override { return m_printer.PDFStream(); }

private:
    TPDFPrinter m_printer;
    // Declared after m_printer so the printer is built before the adapter binds its reference to
    // it. Swapping the two members would bind to an object not yet constructed.
    TPDFCanvasAdapter m_canvas{m_printer};
};

} // namespace

std::unique_ptr<TReportDevice> NewPDFPrinterDevice() { return std::make_unique<TPDFPrinterDevice>(); }
