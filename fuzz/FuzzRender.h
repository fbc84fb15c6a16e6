// The renderer targets' common part: Qt's offscreen platform (the renderer draws with QPainter and
// reads glyph outlines through Qt) and drawing every page of a document at a low resolution.
#pragma once

#include "FuzzInput.h"

#include "pdf/render/PDFRenderer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline void StartGui()
{
    static QGuiApplication *app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char *argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

// Every page at 12 dpi; a page larger than 2000 pixels a side there is drawn smaller (down to
// 1 dpi), not skipped, so the limits for huge pages are still reached. Faults of the file are
// EPDFError (a std::runtime_error); the pages' notes are only collected.
inline void RenderEveryPage(TPDFReader &reader, int quality)
{
    TPDFRenderer renderer;
    renderer.SetDocument(&reader);
    const int pages = std::min(reader.PageCount(), 16);
    for (int page = 0; page < pages; ++page) {
        Expecting([&] {
            const TPDFRect box = reader.PageBox(page);
            const double side = std::max(box.Width(), box.Height()) * 12 / 72.0;
            const double dpi = side > 2000 ? std::max(1.0, 12 * 2000 / side) : 12.0;
            renderer.RenderPage(page, dpi, quality);
        });
    }
}

// "<< dictionary /Length n >> stream ... endstream" around the data.
inline std::string StreamObject(const std::string &dictionary, std::string_view data)
{
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) +
           "\nendstream";
}

// A whole document of the given objects, numbered from 1 (the first is the catalog), with a correct
// cross-reference table, so only the parts the input fills can be wrong.
inline std::string DocumentOf(const std::vector<std::string> &objects)
{
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace fuzz
