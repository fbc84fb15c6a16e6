// Comparing our page images with poppler's pdftoppm at the same resolution.
//
// The measure: both images in grey, each blurred with a 3 x 3 box (so that anti-aliasing and
// sub-pixel glyph placement do not count), then
//   meanDifference = mean |a - b| over all pixels (0..255), and
//   farShare       = share of pixels where |a - b| > 64.
// Other producers' pages pass with meanDifference <= 6 and farShare <= 3%: text in a substituted
// font may differ in glyph shape (never in position), and colour conversions without ICC data differ.
#pragma once

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

struct PageDifference {
    double meanDifference = 255;
    double farShare = 1;
    bool sizeMatches = false;
};

inline QImage blurredGrey(const QImage &image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    const int w = grey.width(), h = grey.height();
    for (int y = 0; y < h; ++y) {
        uchar *dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            int sum = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int yy = y + dy, xx = x + dx;
                    if (yy < 0 || yy >= h || xx < 0 || xx >= w)
                        continue;
                    sum += grey.constScanLine(yy)[xx];
                    ++n;
                }
            dst[x] = static_cast<uchar>(sum / n);
        }
    }
    return out;
}

inline PageDifference comparePages(const QImage &ours, const QImage &reference)
{
    PageDifference d;
    // pdftoppm rounds page sizes up where we round to nearest: allow one pixel.
    if (std::abs(ours.width() - reference.width()) > 1 || std::abs(ours.height() - reference.height()) > 1)
        return d;
    d.sizeMatches = true;
    const QImage a = blurredGrey(ours), b = blurredGrey(reference);
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    double total = 0;
    long far = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int diff = std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x]));
            total += diff;
            if (diff > 64)
                ++far;
        }
    d.meanDifference = total / (double(w) * h);
    d.farShare = double(far) / (double(w) * h);
    return d;
}

// Page `page` (1-based) of a PDF through pdftoppm at a resolution; a null image when it fails.
inline QImage popplerPage(const std::string &pdf, int page, int dpi, const std::string &folder)
{
    const std::string base = folder + "/poppler_" + std::to_string(page);
    const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                            std::to_string(page) + " -singlefile -png '" + pdf + "' '" + base + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return {};
    return QImage(QString::fromStdString(base + ".png"));
}
