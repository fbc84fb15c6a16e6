// Image XObjects and inline images decoded into QImages.
#include "pdf/render/PDFResources.h"

#include "pdf/PDFDecoders.h"
#include "pdf/PDFImageCodecs.h"
#include "pdf/PDFLimits.h"
#include "pdf/render/PDFResourceValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

using namespace pdfres;

namespace {

// Reads samples of `bits` bits from packed rows.
class SampleReader {
public:
    SampleReader(const std::string &data, std::size_t rowBytes) : m_data(data), m_rowBytes(rowBytes) {}
    unsigned Sample(int row, std::size_t index, int bits) const
    {
        const std::size_t bit = index * bits;
        const std::size_t at = static_cast<std::size_t>(row) * m_rowBytes + bit / 8;
        if (bits == 16)
            return at + 1 < m_data.size()
                       ? (static_cast<unsigned char>(m_data[at]) << 8 | static_cast<unsigned char>(m_data[at + 1]))
                       : 0;
        if (at >= m_data.size())
            return 0;
        const unsigned byte = static_cast<unsigned char>(m_data[at]);
        if (bits == 8)
            return byte;
        return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }

private:
    const std::string &m_data;
    std::size_t m_rowBytes;
};

// The dictionary's entries as an image reads them (inline images may abbreviate their keys).
struct ImageEntries {
    TPDFReader &doc;
    TPDFDictionary *stream;
    TPDFObject *Get(const char *key, const char *abbreviation) const
    {
        TPDFObject *v = stream->Find(key);
        return v ? v : stream->Find(abbreviation);
    }
};

// The declared size in samples, refused with a message when it is not a usable positive size.
QSize declaredSize(const ImageEntries &entries)
{
    const double declaredWidth = numberOf(entries.doc, entries.Get("Width", "W"), 0);
    const double declaredHeight = numberOf(entries.doc, entries.Get("Height", "H"), 0);
    const int width = pdflimits::ToInt(declaredWidth, 1, 1 << 20, 0);
    const int height = pdflimits::ToInt(declaredHeight, 1, 1 << 20, 0);
    if (width <= 0 || height <= 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Image size is invalid (%.0f x %.0f pixels)", declaredWidth, declaredHeight);
        throw EPDFRenderError(text);
    }
    return QSize(width, height);
}

// The image's data with every filter but an image codec applied; `imageFilter` names the codec
// left to apply ("DCTDecode", "JPXDecode"), JBIG2 already decoded to 1-bit samples (`bpc` set).
std::string imageData(const ImageEntries &entries, const std::string *inlineData, std::string &imageFilter, int &bpc)
{
    TPDFReader &doc = entries.doc;
    std::string data = inlineData ? *inlineData : doc.StreamData(*entries.stream, true, &imageFilter);
    if (inlineData) {
        // Inline image data is already decoded by the caller except for JPEG.
        TPDFObject *f = doc.Resolve(entries.Get("Filter", "F"));
        std::string last;
        if (auto *n = dynamic_cast<TPDFName *>(f))
            last = n->Value;
        else if (auto *a = dynamic_cast<TPDFArray *>(f); a && a->Count() > 0)
            last = nameOf(doc, a->Item(a->Count() - 1));
        if (last == "DCTDecode" || last == "DCT")
            imageFilter = "DCTDecode";
    }
    if (imageFilter == "JBIG2Decode") {
        // 1-bit samples like any others once decoded; the shared symbols sit in a globals stream.
        std::string globals;
        TPDFObject *parms = doc.Resolve(entries.Get("DecodeParms", "DP"));
        if (auto *list = dynamic_cast<TPDFArray *>(parms); list && list->Count() > 0)
            parms = doc.Resolve(list->Item(list->Count() - 1));
        if (auto *p = dynamic_cast<TPDFDictionary *>(parms))
            if (auto *g = doc.ResolveAs<TPDFDictionary>(p->Find("JBIG2Globals")); g && g->GetStreamState() != pssNone)
                globals = doc.StreamData(*g);
        int jbigWidth = 0, jbigHeight = 0;
        data = pdfdecode::jbig2Decode(data, globals, &jbigWidth, &jbigHeight);
        imageFilter.clear();
        bpc = 1;
    }
    return data;
}

QImage rgbImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        throw EPDFRenderError("Not enough memory for an image");
    return image;
}

QImage decodeJpeg(const std::string &data, const std::vector<double> &decode)
{
    pdfdecode::JpegImage jpeg = pdfdecode::dctDecode(data, pdflimits::kImagePixels);
    QImage image = rgbImage(jpeg.width, jpeg.height);
    // In a PDF the samples are taken as stored, whatever an Adobe marker says about inversion:
    // documents with inverted CMYK say so with a Decode array such as [1 0 1 0 1 0 1 0].
    const bool decoded = decode.size() >= static_cast<std::size_t>(2 * jpeg.components);
    std::array<std::array<uint8_t, 256>, 4> map{};
    for (int k = 0; k < jpeg.components && k < 4; ++k)
        for (int v = 0; v < 256; ++v) {
            const double low = decoded ? decode[2 * k] : 0, high = decoded ? decode[2 * k + 1] : 1;
            map[k][v] = static_cast<uint8_t>(std::lround(std::clamp(low + v * (high - low) / 255, 0.0, 1.0) * 255));
        }
    for (int y = 0; y < jpeg.height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uint8_t *src = jpeg.pixels.data() + static_cast<std::size_t>(y) * jpeg.width * jpeg.components;
        for (int x = 0; x < jpeg.width; ++x, src += jpeg.components) {
            if (jpeg.components == 1) {
                const int g = map[0][src[0]];
                row[x] = qRgb(g, g, g);
            } else if (jpeg.components == 3) {
                row[x] = qRgb(map[0][src[0]], map[1][src[1]], map[2][src[2]]);
            } else {
                double c[4];
                for (int k = 0; k < 4; ++k)
                    c[k] = map[k][src[k]] / 255.0;
                row[x] = TPDFDeviceCMYKColorSpace().ToRGB(c);
            }
        }
    }
    return image;
}

QImage decodeJpx(const std::string &data, const std::shared_ptr<TPDFColorSpace> &space)
{
    const pdfdecode::JpxImage jpx = pdfdecode::jpxDecode(data);
    // The picture's own colour unless the dictionary gives a space of as many components.
    const int colours = jpx.components - (jpx.alpha && jpx.components > 1 ? 1 : 0);
    const bool ownSpace = !space || space->Components() != colours;
    std::vector<double> low(static_cast<std::size_t>(colours), 0), high(static_cast<std::size_t>(colours), 1);
    if (!ownSpace)
        for (int k = 0; k < colours; ++k)
            space->DecodeRange(k, 8, low[k], high[k]);
    if (static_cast<double>(jpx.width) * jpx.height > pdflimits::kImagePixels)
        throw EPDFRenderError("JPEG 2000 image of " + std::to_string(jpx.width) + " x " + std::to_string(jpx.height) +
                              " pixels is too large");
    QImage image = rgbImage(jpx.width, jpx.height);
    std::vector<double> comps(static_cast<std::size_t>(std::max(colours, 4)));
    for (int y = 0; y < jpx.height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        const uint8_t *src = jpx.pixels.data() + static_cast<std::size_t>(y) * jpx.width * jpx.components;
        for (int x = 0; x < jpx.width; ++x, src += jpx.components) {
            if (!ownSpace) {
                for (int k = 0; k < colours; ++k)
                    comps[k] = low[k] + src[k] * (high[k] - low[k]) / 255;
                row[x] = space->ToRGB(comps.data());
            } else if (colours >= 4) {
                for (int k = 0; k < 4; ++k)
                    comps[k] = src[k] / 255.0;
                row[x] = TPDFDeviceCMYKColorSpace().ToRGB(comps.data());
            } else if (colours == 3) {
                row[x] = qRgb(src[0], src[1], src[2]);
            } else {
                row[x] = qRgb(src[0], src[0], src[0]);
            }
        }
    }
    return image;
}

// How packed samples are read: their layout, the reduction step of large images, and each
// component's Decode range.
struct SampleLayout {
    int width = 0, height = 0, bpc = 8, components = 1;
    std::size_t rowBytes = 0;
    int step = 1;
    int outWidth = 0, outHeight = 0;
    std::vector<double> low, high;
};

SampleLayout sampleLayout(QSize size, int bpc, int components, const std::vector<double> &decode,
                          const TPDFColorSpace *space)
{
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        throw EPDFRenderError("Bitmap BPC value not supported.");
    if (components < 1 || components > 32)
        throw EPDFRenderError("Image colour space not supported");
    SampleLayout l;
    l.width = size.width();
    l.height = size.height();
    l.bpc = bpc;
    l.components = components;
    l.rowBytes = (static_cast<std::size_t>(l.width) * components * bpc + 7) / 8;
    // An image larger than is ever needed on a page is read at every step-th sample in both
    // directions, so that neither its pixels nor the colour conversions grow without bound.
    while ((double(l.width) / l.step) * (double(l.height) / l.step) > pdflimits::kImagePixels ||
           (double(l.width) / l.step) * (double(l.height) / l.step) * components > pdflimits::kImageSamples)
        ++l.step;
    l.outWidth = std::max(1, l.width / l.step);
    l.outHeight = std::max(1, l.height / l.step);
    l.low.resize(components);
    l.high.resize(components);
    for (int k = 0; k < components; ++k) {
        if (space) {
            space->DecodeRange(k, bpc, l.low[k], l.high[k]);
        } else {
            l.low[k] = 0;
            l.high[k] = 1;
        }
        if (decode.size() >= static_cast<std::size_t>(2 * components)) {
            l.low[k] = decode[2 * k];
            l.high[k] = decode[2 * k + 1];
        }
    }
    return l;
}

// A stencil mask as Alpha8 coverage. Sample 0 paints with the default Decode [0 1]; [1 0] paints
// the ones.
QImage decodeStencil(const std::string &data, const SampleLayout &l)
{
    SampleReader samples(data, l.rowBytes);
    QImage image(l.outWidth, l.outHeight, QImage::Format_Alpha8);
    if (image.isNull())
        throw EPDFRenderError("Not enough memory for an image");
    const bool paintOnes = l.low[0] > l.high[0];
    for (int y = 0; y < l.outHeight; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < l.outWidth; ++x)
            row[x] = (samples.Sample(y * l.step, static_cast<std::size_t>(x) * l.step, 1) != 0) == paintOnes ? 255 : 0;
    }
    return image;
}

// Packed colour samples through their colour space. Short data reads as zeros (the visible part
// of a truncated image still shows) without being padded: a small file may declare an image of
// gigabytes.
QImage decodeSamples(const std::string &data, const SampleLayout &l, const TPDFColorSpace &space)
{
    SampleReader samples(data, l.rowBytes);
    const int components = l.components, bpc = l.bpc;
    const double maxValue = (1u << bpc) - 1;
    QImage image = rgbImage(l.outWidth, l.outHeight);
    // One table per component maps sample values to component values (16 bits: computed).
    std::vector<std::vector<double>> tables(components);
    if (bpc <= 8)
        for (int k = 0; k < components; ++k) {
            tables[k].resize(static_cast<std::size_t>(maxValue) + 1);
            for (int v = 0; v <= static_cast<int>(maxValue); ++v)
                tables[k][v] = l.low[k] + v * (l.high[k] - l.low[k]) / maxValue;
        }
    std::vector<double> comps(components), lastComps(components);
    QRgb last = 0;
    bool haveLast = false;
    const bool fastRGB = l.step == 1 && data.size() >= l.rowBytes * l.height && bpc == 8 && components == 3 &&
                         dynamic_cast<const TPDFDeviceRGBColorSpace *>(&space) && l.low[0] == 0 && l.high[0] == 1 &&
                         l.low[1] == 0 && l.high[1] == 1 && l.low[2] == 0 && l.high[2] == 1;
    for (int y = 0; y < l.outHeight; ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        if (fastRGB) {
            const auto *src = reinterpret_cast<const unsigned char *>(data.data()) + y * l.rowBytes;
            for (int x = 0; x < l.width; ++x)
                row[x] = qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
            continue;
        }
        for (int x = 0; x < l.outWidth; ++x) {
            bool same = haveLast;
            for (int k = 0; k < components; ++k) {
                const unsigned v =
                    samples.Sample(y * l.step, static_cast<std::size_t>(x) * l.step * components + k, bpc);
                comps[k] = bpc <= 8 ? tables[k][v] : l.low[k] + v * (l.high[k] - l.low[k]) / maxValue;
                same = same && comps[k] == lastComps[k];
            }
            // Runs of one colour (flat areas, missing data) are converted once.
            if (!same) {
                last = space.ToRGB(comps.data());
                lastComps = comps;
                haveLast = true;
            }
            row[x] = last;
        }
    }
    return image;
}

// Multiplies a soft mask (grey levels) or stencil mask (painted samples visible) into the image's
// alpha.
QImage withMask(const QImage &image, const TPDFResImage &mask)
{
    const QImage alpha = mask.Image.scaled(image.size(), Qt::IgnoreAspectRatio,
                                           mask.IsMask ? Qt::FastTransformation : Qt::SmoothTransformation);
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(argb.scanLine(y));
        const uchar *maskRow = alpha.constScanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int a = mask.IsMask ? maskRow[x] : qGray(reinterpret_cast<const QRgb *>(maskRow)[x]);
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), a);
        }
    }
    return argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A soft mask ("SMask") or an explicit stencil mask ("Mask" stream) gives the image transparency;
// colour-key masks are not applied. A mask that cannot be read leaves the image opaque, noted.
void applyMask(TPDFReader &doc, TPDFDictionary *stream, TPDFDictionary *resources, QImage &image,
               std::vector<std::string> &diagnostics)
{
    static thread_local int maskDepth = 0; // a mask's own mask is not followed (no cycles)
    if (maskDepth > 0)
        return;
    struct DepthGuard {
        DepthGuard() { ++maskDepth; }
        ~DepthGuard() { --maskDepth; }
    } guard;
    auto *mask = doc.ResolveAs<TPDFDictionary>(stream->Find("SMask"));
    if (!mask)
        mask = doc.ResolveAs<TPDFDictionary>(stream->Find("Mask"));
    if (!mask || mask->GetStreamState() == pssNone || mask == stream)
        return;
    std::unique_ptr<TPDFResImage> maskImage;
    try {
        maskImage = std::make_unique<TPDFResImage>(doc, mask, resources);
    } catch (const std::exception &e) {
        diagnostics.push_back(std::string("Image mask ignored: ") + e.what());
    }
    if (maskImage && !maskImage->Image.isNull())
        image = withMask(image, *maskImage);
}

} // namespace

TPDFResImage::TPDFResImage(TPDFReader &doc, TPDFDictionary *stream, TPDFDictionary *resources,
                           const std::string *inlineData)
{
    Dictionary = stream;
    const ImageEntries entries{doc, stream};
    // The samples are read from the declared size; what is kept may be a reduction of it.
    const QSize size = declaredSize(entries);
    auto *maskFlag = doc.ResolveAs<TPDFBoolean>(entries.Get("ImageMask", "IM"));
    IsMask = maskFlag && maskFlag->Value;
    auto *interpolate = doc.ResolveAs<TPDFBoolean>(entries.Get("Interpolate", "I"));
    Interpolate = interpolate && interpolate->Value;
    int bpc = IsMask ? 1 : pdflimits::ToInt(numberOf(doc, entries.Get("BitsPerComponent", "BPC"), 8), 0, 64, 0);

    std::string imageFilter;
    const std::string data = imageData(entries, inlineData, imageFilter, bpc);

    std::shared_ptr<TPDFColorSpace> space;
    if (!IsMask) {
        if (TPDFObject *cs = entries.Get("ColorSpace", "CS"))
            space = PDFMakeColorSpace(doc, cs, resources);
        if (!space && imageFilter.empty())
            throw EPDFRenderError("Image colour space not supported");
    }

    const auto decode = numbersOf(doc, entries.Get("Decode", "D"));
    if (imageFilter == "DCTDecode") {
        Image = decodeJpeg(data, decode);
    } else if (imageFilter == "JPXDecode") {
        Image = decodeJpx(data, space);
    } else if (IsMask) {
        Image = decodeStencil(data, sampleLayout(size, bpc, 1, decode, nullptr));
    } else {
        Image = decodeSamples(data, sampleLayout(size, bpc, space->Components(), decode, space.get()), *space);
    }
    if (!IsMask && !inlineData)
        applyMask(doc, stream, resources, Image, Diagnostics);
}
