// A device-independent bitmap: the picture format the PNG decoder, the logo loaders and the PDF
// canvas hand around. Plain memory, no toolkit types, so the core libraries stay free of Qt.
//
// Layout: rows top first, each `Stride` bytes. 1, 4 and 8 bits per pixel index `Palette`
// (most significant bits first within a byte); 24 bits are R, G, B; 32 bits are R, G, B, A with the
// alpha meaning given by `Alpha`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class TDIBAlpha : uint8_t {
    None,          // no alpha (or the alpha byte is to be ignored)
    Straight,      // colour channels are not multiplied by alpha
    Premultiplied, // colour channels already multiplied by alpha/255
    Mask           // 8-bit picture whose values are alpha, not colour
};

struct TDIBPaletteEntry {
    uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const TDIBPaletteEntry &) const = default;
};

class TDIBitmap {
public:
    TDIBitmap() = default;
    // An all-zero picture; BitsPerPixel is one of 1, 4, 8, 24, 32.
    TDIBitmap(int width, int height, int bitsPerPixel, TDIBAlpha alpha = TDIBAlpha::None);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitsPerPixel() const { return m_bitsPerPixel; }
    TDIBAlpha Alpha() const { return m_alpha; }
    std::size_t Stride() const { return m_stride; }
    bool Empty() const { return m_width < 1 || m_height < 1; }

    uint8_t *Row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_stride; }
    const uint8_t *Row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * m_stride; }
    const std::vector<uint8_t> &Pixels() const { return m_pixels; }

    std::vector<TDIBPaletteEntry> Palette;

    // Colour of one pixel as straight-alpha RGBA, whatever the format (a mask reads as grey + alpha).
    TDIBPaletteEntry PixelRGBA(int x, int y) const;

private:
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    TDIBAlpha m_alpha = TDIBAlpha::None;
    std::size_t m_stride = 0;
    std::vector<uint8_t> m_pixels;
};
