// Test doubles of the report layer: fixed font metrics, and a device that records what is drawn.
#pragma once

#include "pdf/PDFReport.h"

#include <string>
#include <vector>

// Every glyph 500 units of a 1000-unit em (400 at 8 points), ascent 800, descent 200, "A" "V"
// kerned by -100; characters in `missing` have no glyph.
class TFixedMetrics : public TReportFontMetrics {
public:
    // Only U+20AC, the euro sign, lacks a glyph by default, which sends it to the fallback face in
    // the mark-up tests.
    explicit TFixedMetrics(std::u16string missing = u"\u20AC") : m_missing(std::move(missing)) {}
    int UnitsPerEm() const override { return 1000; }
    int WinAscent() const override { return 800; }
    int WinDescent() const override { return 200; }
    int UnderlineThickness() const override { return 50; }
    int XHeight() const override { return 500; }
    int CapHeight() const override { return 700; }
    // The glyph index is the character code itself and 0 marks a missing glyph, so Kerning can
    // compare indices with character literals.
    unsigned Glyph(char16_t c) const override { return m_missing.find(c) != std::u16string::npos ? 0 : c; }
    int Advance(unsigned) const override { return 500; }
    int Kerning(unsigned l, unsigned r) const override { return l == u'A' && r == u'V' ? -100 : 0; }

private:
    std::u16string m_missing;
};

// Installs the fixed metrics for every face while alive.
struct TFixedMetricsScope {
    // One entry per metrics request, written as name/weight plus i for italics; a bold italic face
    // F gives F/700i.
    std::vector<std::string> requested;
    TFixedMetricsScope()
    {
        // The source captures this, so the scope has to stay where it is while installed; each
        // request gets fresh metrics with the default missing set.
        SetReportMetricsSource([this](const std::string &name, int weight, bool italic) {
            requested.push_back(name + "/" + std::to_string(weight) + (italic ? "i" : ""));
            return std::make_shared<TFixedMetrics>();
        });
    }
    ~TFixedMetricsScope() { SetReportMetricsSource(nullptr); }
};

// One canvas call. For font, a holds the point size; for text, a and b hold the position; for
// line, a-d hold the end points; for bitmap, a-d hold the left, top, right and bottom. A line
// keeps its pen width in advances[0].
struct TDrawRecord {
    std::string kind; // "font", "text", "line", "bitmap"
    int a = 0, b = 0, c = 0, d = 0;
    std::u16string text;
    std::vector<int> advances;
    TReportFont font;
};

// Records only geometry and text: pens and bitmap contents are ignored.
class TRecordingCanvas : public TReportCanvas {
public:
    std::vector<TDrawRecord> records;
    void SetFont(const TReportFont &font, int pointSize) override
    {
        TDrawRecord r;
        r.kind = "font";
        r.a = pointSize;
        r.font = font;
        records.push_back(r);
    }
    void TextOut(int x, int y, const std::u16string &text, const std::vector<int> &advances) override
    {
        TDrawRecord r;
        r.kind = "text";
        r.a = x;
        r.b = y;
        r.text = text;
        r.advances = advances;
        records.push_back(r);
    }
    void Line(int x1, int y1, int x2, int y2, const TReportPen &, int penWidth) override
    {
        TDrawRecord r;
        r.kind = "line";
        r.a = x1;
        r.b = y1;
        r.c = x2;
        r.d = y2;
        r.advances = {penWidth};
        records.push_back(r);
    }
    void StretchDraw(int l, int t, int r2, int b, const TDIBitmap &) override
    {
        TDrawRecord r;
        r.kind = "bitmap";
        r.a = l;
        r.b = t;
        r.c = r2;
        r.d = b;
        records.push_back(r);
    }
};

// Records the calls of the report's rendering; pages as lists of draw records.
class TRecordingDevice : public TReportDevice {
public:
    // Shared with the test, so calls and stored pages stay readable after the device is handed
    // over; resolution feeds Resolution().
    struct State {
        std::vector<std::string> calls;
        std::vector<std::vector<TDrawRecord>> pages;
        int resolution = 600;
    };
    explicit TRecordingDevice(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void SetCompress(bool c) override { m_state->calls.push_back(c ? "compress" : "plain"); }
    bool Printing() const override { return m_printing; }
    // Stops printing without a flush, so the page in progress is never stored.
    void Abort() override
    {
        m_state->calls.push_back("abort");
        m_printing = false;
    }
    void SetPageSize(int w, int h) override
    {
        m_state->calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    // No page was begun before, so this flush stores nothing and only marks a page as begun.
    void BeginDoc() override
    {
        m_state->calls.push_back("begin");
        m_printing = true;
        flush();
    }
    void NewPage() override
    {
        m_state->calls.push_back("page");
        flush();
    }
    void EndDoc() override
    {
        m_state->calls.push_back("end");
        flush();
        m_printing = false;
    }
    int Resolution() const override { return m_state->resolution; }
    TReportCanvas &Canvas() override { return m_canvas; }
    std::string Document() const override { return "PDF with " + std::to_string(m_state->pages.size()) + " pages"; }

private:
    // Stores the canvas records as a page if one was begun, empties the canvas, and begins a page
    // only while printing. The sequence begin, page, page, end therefore stores three pages.
    void flush()
    {
        if (m_started)
            m_state->pages.push_back(m_canvas.records);
        m_canvas.records.clear();
        m_started = m_printing;
    }
    std::shared_ptr<State> m_state;
    TRecordingCanvas m_canvas;
    bool m_printing = false, m_started = false;
};
