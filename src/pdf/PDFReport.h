// The report layer: a printed page described as nested groups of positioned items, the mark-up
// typesetter that fills them, and the flow layout that places paragraphs and tables down the
// pages and turns the whole into a PDF document.
//
// All geometry is in integer units of 1/7200 inch (0.01 PDF point), y running down from the top
// edge of the page; font sizes are points, percentages integers (100 = 100 %).
#pragma once

#include "png/DIBitmap.h"
#include "shell/Lists.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

// Integer multiply-divide rounded to the nearest (halves away from zero); -1 when c is 0.
int MulDiv(int a, int b, int c);

// ---- fonts, pens and the metrics the typesetter measures with --------------------------------------

struct TReportFont {
    std::string Name; // face name, shorter than 32 characters
    int Size = 8;     // points
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    uint32_t Color = 0;  // 0xRRGGBB
    int Orientation = 0; // tenths of a degree, counter-clockwise

    TReportFont(); // the report's default face, 8 points, regular, black
    bool operator==(const TReportFont &) const = default;
};

struct TReportPen {
    uint32_t Color = 0; // 0xRRGGBB
    int Style = 0;      // 0 solid
    int Width = 0;      // 1/7200 in
};

// The metrics of one face at one weight and slant, in font units.
class TReportFontMetrics {
public:
    virtual ~TReportFontMetrics() = default;
    virtual int UnitsPerEm() const = 0;
    virtual int WinAscent() const = 0;
    virtual int WinDescent() const = 0;
    virtual int UnderlineThickness() const = 0;
    virtual int XHeight() const = 0;
    virtual int CapHeight() const = 0;
    virtual unsigned Glyph(char16_t c) const = 0; // 0 when the face lacks the character
    virtual int Advance(unsigned glyph) const = 0;
    virtual int Kerning(unsigned left, unsigned right) const = 0;
};

// The process-wide metrics cache keyed by face name (exact), weight (400/700) and italic flag; an
// entry lives until the program ends. The source makes a missing entry: by default the TrueType
// tables of the installed font (TFontInformation); tests may install another and thereby empty
// the cache.
using TReportMetricsSource =
    std::function<std::shared_ptr<const TReportFontMetrics>(const std::string &name, int weight, bool italic)>;
std::shared_ptr<const TReportFontMetrics> ReportFontMetrics(const std::string &name, int weight, bool italic);
void SetReportMetricsSource(TReportMetricsSource source); // nullptr restores the default

// The platform's default user-interface face: what font substitution gives for "MS Shell Dlg 2",
// or for "Tahoma" when that gives nothing.
const std::string &DefaultReportFaceName();

// ---- what the items draw on -------------------------------------------------------------------------

// A page surface in device units of `Resolution` dots per inch (the PDF canvas behind the printer,
// or a recorder in tests).
class TReportCanvas {
public:
    virtual ~TReportCanvas() = default;
    // Selects the font for the following text at a whole point size.
    virtual void SetFont(const TReportFont &font, int pointSize) = 0;
    // Text with its top-left at (x, y) and one advance per character.
    virtual void TextOut(int x, int y, const std::u16string &text, const std::vector<int> &advances) = 0;
    virtual void Line(int x1, int y1, int x2, int y2, const TReportPen &pen, int penWidth) = 0;
    // The bitmap stretched into the rectangle.
    virtual void StretchDraw(int left, int top, int right, int bottom, const TDIBitmap &bitmap) = 0;
};

struct TReportDrawContext {
    int Resolution = 7200; // dots per inch of the canvas
    int ToDevice(int value) const { return MulDiv(value, Resolution, 7200); }
};

struct TReportRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TReportRect &) const = default;
};

// ---- items -------------------------------------------------------------------------------------------

class TReportItem : public TBaseItem {
public:
    ~TReportItem() override { LeaveListOnDestroy(); }
    virtual void Draw(const TReportDrawContext &context, TReportCanvas &canvas) = 0;
    virtual void Offset(int dx, int dy) = 0;
    virtual bool GetBounds(TReportRect &rect) = 0;
};

class TReportText : public TReportItem {
public:
    TReportText() = default;
    TReportText(const TReportFont &font, std::u16string text, int charSpacing, uint8_t script);

    const TReportFont &Font() const { return m_font; }
    void SetFont(const TReportFont &font);
    const std::u16string &Text() const { return m_text; }
    void SetText(std::u16string text);
    int CharSpacing() const { return m_charSpacing; }
    void SetCharSpacing(int spacing);
    uint8_t Script() const { return m_script; }
    void SetScript(uint8_t script);

    int X = 0, Y = 0; // top-left of the run
    int Ascent = 0, Descent = 0;
    std::vector<int> Advances; // per character, kerning and CharSpacing included

    // Fills Advances, Ascent and Descent from the font's metrics.
    void Measure();
    int Width() const; // sum of Advances
    static int ScriptPercent(uint8_t script) { return script == 0 ? 100 : 60; }

    void Draw(const TReportDrawContext &context, TReportCanvas &canvas) override;
    void Offset(int dx, int dy) override
    {
        X += dx;
        Y += dy;
    }
    bool GetBounds(TReportRect &rect) override;

private:
    void MeasureIfNeeded();
    TReportFont m_font;
    std::u16string m_text;
    int m_charSpacing = 0;
    uint8_t m_script = 0;
};

class TReportLine : public TReportItem {
public:
    int X2 = 0, Y2 = 0, X1 = 0, Y1 = 0;
    TReportPen Pen;
    void Draw(const TReportDrawContext &context, TReportCanvas &canvas) override;
    void Offset(int dx, int dy) override;
    bool GetBounds(TReportRect &rect) override;
};

class TReportBitmap : public TReportItem {
public:
    int Width = 0;
    TDIBitmap Picture;
    int X = 0, Y = 0, Height = 0;
    void Draw(const TReportDrawContext &context, TReportCanvas &canvas) override;
    void Offset(int dx, int dy) override
    {
        X += dx;
        Y += dy;
    }
    bool GetBounds(TReportRect &rect) override;
};

class TReportGroup : public TReportItem {
public:
    TBaseList Items; // owned, in drawing order
    TReportRect Rect;
    // Takes ownership and returns the item; adding nothing is an internal error.
    template <class T> T *Add(std::unique_ptr<T> item)
    {
        static_assert(std::is_base_of_v<TReportItem, T>, "groups hold report items");
        T *raw = item.get();
        AddItem(std::move(item));
        return raw;
    }
    void Draw(const TReportDrawContext &context, TReportCanvas &canvas) override;
    void Offset(int dx, int dy) override;
    bool GetBounds(TReportRect &rect) override;

private:
    void AddItem(std::unique_ptr<TReportItem> item);
};

class TReportPage : public TBaseItem {
public:
    TReportPage(int number, int width, int height);
    ~TReportPage() override { LeaveListOnDestroy(); }
    int Number, Width, Height;
    std::unique_ptr<TReportGroup> Root;
    // Adds to the root group (takes ownership) and returns the item.
    template <class T> T *Add(std::unique_ptr<T> item)
    {
        CheckRoot();
        return Root->Add(std::move(item));
    }

private:
    void CheckRoot() const;
};

// ---- the document ---------------------------------------------------------------------------------------

// Where a report is drawn page by page: the virtual PDF printer, or a recorder in tests.
class TReportDevice {
public:
    virtual ~TReportDevice() = default;
    virtual void SetCompress(bool compress) = 0;
    virtual bool Printing() const = 0;
    virtual void Abort() = 0;
    virtual void SetPageSize(int width, int height) = 0;
    virtual void BeginDoc() = 0;
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;
    virtual int Resolution() const = 0;
    virtual TReportCanvas &Canvas() = 0;
    // The finished document (after EndDoc).
    virtual std::string Document() const = 0;
};

// The virtual PDF printer behind a report (defined beside TPDFPrinter's adapter).
std::unique_ptr<TReportDevice> NewPDFPrinterDevice();

class TPDFReport {
public:
    using TPageCallback = std::function<void(TPDFReport &report, TReportPage &page, bool &abort)>;
    using TFinalCallback = std::function<void(TPDFReport &report)>;

    // device: where pages are drawn; nullptr = the virtual PDF printer.
    explicit TPDFReport(std::unique_ptr<TReportDevice> device = nullptr);
    ~TPDFReport();

    TBaseList Pages; // TReportPage, owned
    TReportDevice &Printer() { return *m_printer; }
    TPageCallback OnPreparePage; // for every page before any is drawn
    int PageWidth = 59528, PageHeight = 84189;
    int Resolution = 7200;     // of the current page's canvas
    TPageCallback OnPage;      // before each page is drawn
    TFinalCallback OnFinished; // after the last page

    TReportPage *AddPage();
    TReportPage *Page(int number) const; // 1-based
    int PageCount() const { return Pages.Count(); }

    // Draws every page through the printer; the printer then holds the document.
    void Render();

private:
    std::unique_ptr<TReportDevice> m_printer;
};

// ---- the typesetter ----------------------------------------------------------------------------------------

class TReportRenderer {
public:
    enum : uint8_t { alLeft = 0, alRight = 1, alCenter = 2 };
    enum : uint8_t { scNormal = 0, scSuper = 1, scSub = 2 };

    TReportRenderer();

    TReportText *LineStart = nullptr;
    int X = 0, Y = 0, Width = 0;
    TReportFont Font;
    int LineHeight = 1200;
    uint8_t Alignment = alLeft;
    int CharSpacing = 0;
    int Left = 0, Top = 0;
    uint8_t Script = scNormal;
    uint8_t OverLines = 0; // bit 0 x-height line, bit 1 cap-height line
    std::string FallbackFont;
    std::string Language; // two letters, empty for no filter

    void SetBounds(int left, int top, int right);
    // Typesets UTF-8 mark-up into the group.
    void Write(TReportGroup &group, const std::string &markup);
    void NewLine();
    // Ends the current line when it holds anything.
    void EndLine();
    int Height() const { return Y; }
    static void AddLine(TReportGroup &group, int x1, int y1, int x2, int y2, uint32_t color, int width);

    // The current tag language (set by <langXX>).
    const std::string &TagLanguage() const { return m_tagLanguage; }

private:
    void Emit(std::string_view text);
    void SetRun(std::u16string run);
    void AddOverLines(const TReportText &text);

    TReportGroup *m_group = nullptr;
    std::string m_tagLanguage;
};

// Replaces numeric character references ("&#65;", "&#x42;") by their UTF-16 unit; a reference that
// does not parse stops the replacing and the rest stays as it is.
std::u16string ReplaceCharacterReferences(const std::u16string &text);

// ---- the flow layout --------------------------------------------------------------------------------------

class TPDFReportBuilder {
public:
    using TCellHook = std::function<void(TPDFReportBuilder &builder, int column, int row)>;

    explicit TPDFReportBuilder(std::string language = {}, std::unique_ptr<TReportDevice> device = nullptr);
    virtual ~TPDFReportBuilder();

    std::unique_ptr<TReportRenderer> Renderer;
    std::unique_ptr<TPDFReport> Report;
    TReportPage *Page = nullptr;
    std::vector<TReportPage *> Pages;
    std::unique_ptr<TReportGroup> Paragraph;
    int PosY = 0;
    int Bottom = 0;
    int ParagraphSpacing = 100;
    bool InFooter = false;
    std::string Language;

    virtual void GetMargins(int &top, int &bottom);
    virtual void PageStarted(int pageNumber);
    virtual void ResetStyle();
    virtual void PageEnding();

    TReportPage *NewPage(bool endLine, bool resetStyle, bool startPage);
    // Typesets mark-up into the open paragraph.
    void Write(const std::string &markup);
    void EndParagraph(int spacing = -1);
    void AddSpace(int percent = -1);
    void AddTable(const std::vector<int> &columnEdges, const std::vector<std::string> &cells, const TCellHook &cellHook,
                  const std::vector<bool> &columnRules, const std::vector<bool> &rowRules, int ruleWidth, int cellInset,
                  int rowSpacing, int spacingAfter);
    void AddSimpleTable(const std::vector<int> &columnEdges, const std::vector<std::string> &cells, bool rules,
                        int rowSpacing, int spacingAfter);

    int PageWidth() const { return Report->PageWidth; }
    int PageHeight() const { return Report->PageHeight; }
    int SpaceLeft() const { return Bottom - PosY; }

    // The finished PDF document.
    std::string BuildPDF();
    void SaveToStream(std::ostream *stream);

private:
    void HorizontalRule(TReportGroup &group, const std::vector<int> &edges, const std::vector<bool> &rowRules,
                        size_t edge, int offset, int ruleWidth, int rowSpacing);
    void VerticalRules(const std::vector<int> &edges, const std::vector<bool> &columnRules, int tableTop, int ruleWidth,
                       int rowSpacing);
};
