// Image XObjects from canvas bitmaps.
#include "pdf/PDFImage.h"

#include "base/Assert.h"
#include "pdf/PDFError.h"
#include "pdf/PDFObjects.h"

#include <stdexcept>

namespace {
// Unit name reported by the assertions and internal errors of this file.
const char *const kUnit = "UnitPDFImage";
}

// Builds a bottom-up bitmap from top-down rows packed without padding. Source row y lands in
// target row height-1-y, and each target row is RowSize bytes with its tail left zero. 24-bit
// pixels have their first and third bytes swapped; other depths are copied byte for byte. Example:
// width 3 at 4 bits gives packed rows of (12+7)/8 = 2 bytes.
TPDFBitmap TPDFBitmap::FromTopDownRows(int width, int height, int bitsPerPixel, const std::string &rows,
                                       std::vector<uint32_t> palette)
{
    TPDFBitmap bitmap;
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.BitsPerPixel = bitsPerPixel;
    bitmap.Palette = std::move(palette);
    const size_t packed = (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 7) / 8;
    // The input must hold `height` packed rows; this is checked before any row is read.
    TW_ASSERT(rows.size() >= packed * static_cast<size_t>(height), kUnit);
    const size_t rowSize = static_cast<size_t>(bitmap.RowSize());
    bitmap.Pixels.assign(rowSize * static_cast<size_t>(height), '\0');
    for (int y = 0; y < height; ++y) {
        const char *source = rows.data() + packed * static_cast<size_t>(y);
        char *target = bitmap.Pixels.data() + rowSize * static_cast<size_t>(height - 1 - y);
        if (bitsPerPixel == 24) {
            for (int x = 0; x < width; ++x) {
                target[3 * x] = source[3 * x + 2];
                target[3 * x + 1] = source[3 * x + 1];
                target[3 * x + 2] = source[3 * x];
            }
        } else {
            std::copy(source, source + packed, target);
        }
    }
    return bitmap;
}

bool TPDFImageCollection::IsGrayRamp(const std::vector<uint32_t> &palette, int bitsPerPixel)
{
    // A palette counts as grey only if it has all 2^bits entries and entry i equals
    // i*255/(entries-1) in each of its three bytes. For 2 bits that is 0x000000, 0x555555,
    // 0xAAAAAA, 0xFFFFFF. Entries beyond 2^bits are ignored.
    const size_t entries = size_t(1) << bitsPerPixel;
    if (palette.size() < entries)
        return false;
    for (size_t i = 0; i < entries; ++i) {
        const uint32_t grey = static_cast<uint32_t>(i * 255 / (entries - 1));
        if (palette[i] != (grey << 16 | grey << 8 | grey))
            return false;
    }
    return true;
}

const TPDFImageInfo &TPDFImageCollection::ImageFor(const std::shared_ptr<const TPDFBitmap> &bitmap, bool interpolate)
{
    TW_ASSERT(bitmap != nullptr, kUnit);
    const TPDFBitmap &b = *bitmap;
    // Only uncompressed bitmaps, or bit-field ones of at least 24 bits, are accepted. Other
    // depths, non-positive sizes and pixel buffers shorter than RowSize times Height raise
    // EPDFError.
    if (b.Compression != TPDFBitmap::bcRGB && !(b.Compression == TPDFBitmap::bcBitFields && b.BitFieldBits >= 24))
        throw EInternalError(kUnit, "Compressed bitmaps not supported");
    const int bits = b.BitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw EPDFError("Unknown bitmap type encountered!");
    if (b.Width <= 0 || b.Height <= 0 ||
        b.Pixels.size() < static_cast<size_t>(b.RowSize()) * static_cast<size_t>(b.Height))
        throw EPDFError("Unknown bitmap type encountered!");

    // Linear search by full content. An identical bitmap drawn again with the same interpolation
    // flag reuses its XObject instead of being written twice, at a cost that grows with image
    // count times pixel size.
    for (const auto &image : m_images) {
        const TPDFBitmap &o = *image->Source;
        if (image->Interpolate == interpolate && o.Width == b.Width && o.Height == b.Height && o.BitsPerPixel == bits &&
            o.Palette == b.Palette && o.Pixels == b.Pixels)
            return *image;
    }

    auto info = std::make_unique<TPDFImageInfo>();
    info->Width = b.Width;
    info->Height = b.Height;
    info->BitsPerPixel = bits;
    info->Interpolate = interpolate;
    info->Source = bitmap;
    info->SourceRowSize = b.RowSize();
    // Resource names I1, I2, ... follow the order in which images are added.
    info->ResourceName = "I" + std::to_string(m_images.size() + 1);

    std::string data;
    auto image = std::make_unique<TPDFDictionary>();
    image->AddName("Type", "XObject");
    image->AddName("Subtype", "Image");
    image->AddInteger("Width", b.Width);
    image->AddInteger("Height", b.Height);
    if (bits <= 8) {
        // Depths up to 8 keep their packed samples. TargetRowSize drops the source row padding,
        // and rows are copied last to first so that the stream starts with the top row.
        info->TargetRowSize = (b.Width * bits + 7) / 8;
        image->AddInteger("BitsPerComponent", bits);
        if (IsGrayRamp(b.Palette, bits)) {
            info->Color = TPDFImageColor::Gray;
            image->AddName("ColorSpace", "DeviceGray");
        } else {
            info->Color = TPDFImageColor::Indexed;
            const size_t entries = size_t(1) << bits;
            std::string palette;
            for (size_t i = 0; i < entries; ++i) {
                const uint32_t rgb = i < b.Palette.size() ? b.Palette[i] : 0;
                palette += static_cast<char>((rgb >> 16) & 0xFF);
                palette += static_cast<char>((rgb >> 8) & 0xFF);
                palette += static_cast<char>(rgb & 0xFF);
            }
            auto space = std::make_unique<TPDFArray>();
            space->AddName("Indexed");
            space->AddName("DeviceRGB");
            space->AddInteger(static_cast<int32_t>(entries - 1));
            // Indexed palettes always have 2^bits entries, and missing ones are black. Up to 100
            // bytes go inline as a hex string, so 1- and 4-bit palettes (6 and 48 bytes) are
            // inline, while an 8-bit one (768 bytes) becomes its own stream.
            if (palette.size() <= 100) {
                space->AddNew<TPDFHexString>(palette);
            } else {
                auto stream = TPDFDictionary::FromData(palette);
                stream->AddName("Filter", "FlateDecode");
                info->PaletteObjectNumber = m_writer.AddObject(std::move(stream));
                space->AddReference(info->PaletteObjectNumber);
            }
            image->Add("ColorSpace", std::move(space));
        }
        data.reserve(static_cast<size_t>(info->TargetRowSize) * static_cast<size_t>(b.Height));
        for (int y = b.Height - 1; y >= 0; --y)
            data.append(b.Pixels, static_cast<size_t>(y) * static_cast<size_t>(info->SourceRowSize),
                        static_cast<size_t>(info->TargetRowSize));
    } else {
        info->Color = TPDFImageColor::RGB;
        info->TargetRowSize = b.Width * 3;
        image->AddInteger("BitsPerComponent", 8);
        image->AddName("ColorSpace", "DeviceRGB");
        // 24- and 32-bit pixels step 3 or 4 bytes. Their three colour bytes are written in reverse
        // order and any fourth byte is dropped, giving 3 bytes per pixel.
        const int step = bits / 8;
        data.resize(static_cast<size_t>(info->TargetRowSize) * static_cast<size_t>(b.Height));
        char *out = data.data();
        for (int y = b.Height - 1; y >= 0; --y) {
            const char *row = b.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(info->SourceRowSize);
            for (int x = 0; x < b.Width; ++x) {
                *out++ = row[x * step + 2];
                *out++ = row[x * step + 1];
                *out++ = row[x * step];
            }
        }
    }
    image->AddName("Filter", "FlateDecode");
    if (interpolate)
        image->AddBoolean("Interpolate", true);
    image->SetStreamData(std::move(data), pssPlain);
    info->ObjectNumber = m_writer.AddObject(std::move(image));
    m_images.push_back(std::move(info));
    // The returned reference points to a heap object owned through m_images, so it stays valid as
    // later images grow the vector.
    return *m_images.back();
}
