// Our own PNG decoder. A stream is read chunk by chunk; the image data run through three handlers
// (compression -> filter -> interlace) that a process-wide registry finds by the method bytes of
// the header. Loading keeps the picture at its own depth, to be converted into a TDIBitmap of each
// kind the caller needs; decoding converts every row into a bitmap of one kind as it comes in, and
// unfilters rows that need no conversion right in the bitmap, so the picture is held only once.
#pragma once

#include "png/DIBitmap.h"

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Every decoding error carries its message text.
class EPNGError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Target kinds of TPNGFile::ToBitmap.
enum class TPNGTargetKind : uint8_t {
    Automatic = 0,
    Native = 1,
    Color24 = 2,
    Color32 = 3,      // straight alpha
    AlphaMask = 4,    // 8 bits of alpha
    Premultiplied = 5 // 32 bits, colour multiplied by alpha
};

// The decoded picture at its own depth: unfiltered, de-interlaced PNG scanlines (packed as in the
// file, samples big-endian, sub-byte pixels most significant bits first).
class TPNGImage {
public:
    // Raises "PNGFile: Invalid Colortype" / "PNGFile: Invalid Bitdepth" for a format it cannot hold.
    TPNGImage(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth);

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint8_t ColorType() const { return m_colorType; }
    uint8_t BitDepth() const { return m_bitDepth; }
    unsigned Channels() const { return m_channels; }
    unsigned BitsPerPixel() const { return m_channels * m_bitDepth; }
    // Bytes of one full row (without the filter byte).
    size_t RowBytes() const { return m_rowBytes; }
    // Bytes of a row of `pixels` pixels at this format.
    size_t RowBytesFor(uint32_t pixels) const;

    uint8_t *Row(uint32_t y) { return m_data.get() + static_cast<size_t>(y) * m_rowBytes; }
    const uint8_t *Row(uint32_t y) const { return m_data.get() + static_cast<size_t>(y) * m_rowBytes; }

    // Largest buffer we accept; bigger headers are refused before any allocation.
    static constexpr size_t MaxBytes = size_t(1) << 30;

private:
    uint32_t m_width, m_height;
    uint8_t m_colorType, m_bitDepth;
    unsigned m_channels;
    size_t m_rowBytes;
    // Left uninitialised: every byte is written before the picture counts as complete, and a
    // damaged header claiming a huge size then costs no page faults.
    std::unique_ptr<uint8_t[]> m_data;
};

// Where a decompressor puts its bytes.
using TPNGByteSink = std::function<void(const uint8_t *data, size_t size)>;

class TPNGCompressionHandler {
public:
    virtual ~TPNGCompressionHandler() = default;
    virtual uint8_t ID() const = 0;
    // A fresh decompressor for one picture.
    class Decoder {
    public:
        virtual ~Decoder() = default;
        virtual void Feed(const uint8_t *data, size_t size, const TPNGByteSink &sink) = 0;
        virtual void Finish() = 0; // raises when the compressed stream is incomplete
    };
    virtual std::unique_ptr<Decoder> NewDecoder() const = 0;
};

class TPNGFilterHandler {
public:
    virtual ~TPNGFilterHandler() = default;
    virtual uint8_t ID() const = 0;
    // Undoes the filter of one row in place; `prior` is the previous unfiltered row of the same
    // pass (nullptr for the first), `bpp` the bytes per complete pixel (at least 1).
    virtual void Unfilter(uint8_t filterType, uint8_t *row, const uint8_t *prior, size_t size, unsigned bpp) const = 0;
};

class TPNGInterlaceHandler {
public:
    virtual ~TPNGInterlaceHandler() = default;
    virtual uint8_t ID() const = 0;
    struct Pass {
        uint32_t X0, Y0, DX, DY; // first pixel and steps of the pass in the full picture
    };
    virtual std::vector<Pass> Passes() const = 0;
};

// The process-wide handler registry; the standard handlers are registered on first use.
class TPNGHandlers {
public:
    static TPNGHandlers &Instance();

    void AddCompression(std::shared_ptr<TPNGCompressionHandler> handler);
    void AddFilter(std::shared_ptr<TPNGFilterHandler> handler);
    void AddInterlace(std::shared_ptr<TPNGInterlaceHandler> handler);

    std::shared_ptr<TPNGCompressionHandler> Compression(uint8_t id) const;
    std::shared_ptr<TPNGFilterHandler> Filter(uint8_t id) const;
    std::shared_ptr<TPNGInterlaceHandler> Interlace(uint8_t id) const;

private:
    TPNGHandlers();
    std::map<uint8_t, std::shared_ptr<TPNGCompressionHandler>> m_compression;
    std::map<uint8_t, std::shared_ptr<TPNGFilterHandler>> m_filter;
    std::map<uint8_t, std::shared_ptr<TPNGInterlaceHandler>> m_interlace;
};

class TPNGFile {
public:
    TPNGFile() = default;

    // Loading replaces any picture held; on an error the object is left empty.
    void LoadFromStream(std::istream &stream);
    void LoadFromFile(const std::string &fileName);
    void LoadFromMemory(const uint8_t *data, size_t size);

    // Decodes straight into a bitmap of `kind` (Automatic as in ToBitmap), the same pixels ToBitmap
    // gives, without keeping the picture at its own depth: afterwards the header fields, palette
    // and transparency are set but Empty() is true. Errors and their messages are those of loading.
    TDIBitmap DecodeStream(std::istream &stream, TPNGTargetKind kind = TPNGTargetKind::Automatic);
    TDIBitmap DecodeFile(const std::string &fileName, TPNGTargetKind kind = TPNGTargetKind::Automatic);
    TDIBitmap DecodeMemory(const uint8_t *data, size_t size, TPNGTargetKind kind = TPNGTargetKind::Automatic);

    bool Empty() const { return !m_image; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    uint8_t BitDepth() const { return m_bitDepth; }
    uint8_t ColorType() const { return m_colorType; }
    uint8_t CompressionMethod() const { return m_compression; }
    uint8_t FilterMethod() const { return m_filter; }
    uint8_t InterlaceMethod() const { return m_interlace; }
    const std::vector<TDIBPaletteEntry> &Palette() const { return m_palette; }
    bool HasTransparency() const { return m_hasTransparency; }
    // Grey key (colour type 0) or R, G, B key (colour type 2), at the picture's depth.
    const std::array<uint16_t, 3> &TransparentKey() const { return m_transparentKey; }
    // One alpha byte per palette entry (colour type 3); entries beyond are opaque.
    const std::vector<uint8_t> &PaletteAlpha() const { return m_paletteAlpha; }
    uint32_t Gamma() const { return m_gamma; } // 1/100000
    bool GammaGiven() const { return m_gammaGiven; }
    // An "sRGB" chunk says the samples are sRGB already, whatever "gAMA" says.
    bool SRGBGiven() const { return m_srgbGiven; }
    const TPNGImage *Image() const { return m_image.get(); }

    // For display: colour samples of a bitmap decoded from this picture (any kind) brought from
    // the picture's gamma to the screen's (sRGB, taken as gamma 2.2, as libpng and browsers do).
    // Pictures without "gAMA", with "sRGB", or whose gamma is already the screen's stay as they are.
    // The correction works on 8-bit samples (16-bit ones after their cut to 8 bits) and on straight
    // colour: a premultiplied bitmap is an internal error.
    void ApplyDisplayGamma(TDIBitmap &bitmap) const;

    TDIBitmap ToBitmap(TPNGTargetKind kind = TPNGTargetKind::Automatic) const;

    // The kind Automatic resolves to for this picture.
    TPNGTargetKind AutomaticKind() const;

    // Loads a PNG file into `bitmap` with the automatic kind, gamma corrected for display (the
    // report logo).
    static void LoadFileToBitmap(const std::string &fileName, TDIBitmap *bitmap);

private:
    void Clear();
    // Into m_image when bitmap is null, else into *bitmap as `kind`.
    void ReadChunks(std::istream &stream, TDIBitmap *bitmap, TPNGTargetKind kind);

    uint32_t m_width = 0, m_height = 0;
    uint8_t m_bitDepth = 0, m_colorType = 0;
    uint8_t m_compression = 0, m_filter = 0, m_interlace = 0;
    std::vector<TDIBPaletteEntry> m_palette;
    std::array<uint16_t, 3> m_transparentKey{};
    std::vector<uint8_t> m_paletteAlpha;
    bool m_hasTransparency = false;
    uint32_t m_gamma = 45455;
    bool m_gammaGiven = false;
    bool m_srgbGiven = false;
    std::unique_ptr<TPNGImage> m_image;
};

// (c * a + 127) / 255 for every c, a; built on first use.
const std::array<std::array<uint8_t, 256>, 256> &PremultiplyTable();
