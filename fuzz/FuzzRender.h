// The renderer targets' common part: Qt's offscreen platform (the renderer draws with QPainter and
// reads glyph outlines through Qt) and drawing every page of a document at a low resolution.
#pragma once

#include "FuzzInput.h"

#include "pdf/render/PDFRenderer.h"

#include <QGuiApplication>

#include <algorithm>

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

} // namespace fuzz
