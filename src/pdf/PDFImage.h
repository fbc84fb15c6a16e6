// Bitmaps drawn on the PDF canvas and their image XObjects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPDFDictionary;
class TPDFWriter;

// A device-independent bitmap as the canvas records it: rows bottom-up, each padded to 4 bytes;
// 24- and 32-bit pixels in blue-green-red(-unused) order; 1-, 4- and 8-bit pixels index Palette.
struct TPDFBitmap {
    enum TCompression : int { bcRGB = 0, bcRLE8 = 1, bcRLE4 = 2, bcBitFields = 3 };

    int Width = 0;
    int Height = 0;
    int BitsPerPixel = 24;
    TCompression Compression = bcRGB;
    int BitFieldBits = 0;          // for bcBitFields: the depth the masks describe
    std::vector<uint32_t> Palette; // 0x00RRGGBB per entry
    std::string Pixels;            // bottom-up rows of RowSize() bytes

    int RowSize() const { return ((Width * BitsPerPixel + 31) / 32) * 4; }
    // Builds a bitmap from top-down rows of tightly packed pixels (bytes per row = ceil(w*bpp/8));
    // 24-bit input is red-green-blue and is stored blue-green-red.
    static TPDFBitmap FromTopDownRows(int width, int height, int bitsPerPixel, const std::string &rows,
                                      std::vector<uint32_t> palette = {});
};

enum class TPDFImageColor { Gray, RGB, Indexed };

// One image XObject of the document.
struct TPDFImageInfo {
    int Width = 0, Height = 0, BitsPerPixel = 0;
    TPDFImageColor Color = TPDFImageColor::RGB;
    int SourceRowSize = 0, TargetRowSize = 0;
    int32_t ObjectNumber = 0;
    int32_t PaletteObjectNumber = 0; // 0 when the palette is inline
    std::string ResourceName;        // "I1", "I2", ...
    bool Interpolate = false;
    // For reuse: the source as it came in.
    std::shared_ptr<const TPDFBitmap> Source;
};

// The images of one document; an image equal to an earlier one (size, depth, palette, data and
// interpolation) is reused.
class TPDFImageCollection {
public:
    explicit TPDFImageCollection(TPDFWriter &writer) : m_writer(writer) {}
    // Fails with "Unknown bitmap type encountered!" for depths other than 1, 4, 8, 24, 32; compressed
    // bitmaps are an internal error ("Compressed bitmaps not supported").
    const TPDFImageInfo &ImageFor(const std::shared_ptr<const TPDFBitmap> &bitmap, bool interpolate);
    int Count() const { return static_cast<int>(m_images.size()); }
    // True when a palette of this depth is a plain grey ramp (entry i = grey i*255/(2^bits-1)).
    static bool IsGrayRamp(const std::vector<uint32_t> &palette, int bitsPerPixel);

private:
    TPDFWriter &m_writer;
    std::vector<std::unique_ptr<TPDFImageInfo>> m_images;
};
