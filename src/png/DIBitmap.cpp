#include "png/DIBitmap.h"

#include "base/Assert.h"
#include "platform/LargeMemory.h"

void *TDIBAllocate(std::size_t bytes)
{
    if (bytes >= platform::kLargeMemoryThreshold)
        return platform::AllocateLarge(bytes);
    return ::operator new(bytes);
}

void TDIBFree(void *memory, std::size_t bytes) noexcept
{
    if (bytes >= platform::kLargeMemoryThreshold)
        platform::FreeLarge(memory, bytes);
    else
        ::operator delete(memory);
}

TDIBitmap::TDIBitmap(int width, int height, int bitsPerPixel, TDIBAlpha alpha)
    : TDIBitmap(width, height, bitsPerPixel, alpha, Fill::Zero)
{}

TDIBitmap TDIBitmap::ForOverwrite(int width, int height, int bitsPerPixel, TDIBAlpha alpha)
{
    return TDIBitmap(width, height, bitsPerPixel, alpha, Fill::None);
}

TDIBitmap::TDIBitmap(int width, int height, int bitsPerPixel, TDIBAlpha alpha, Fill fill)
    : m_width(width), m_height(height), m_bitsPerPixel(bitsPerPixel), m_alpha(alpha)
{
    TW_ASSERT(width >= 0 && height >= 0, "UnitDIBitmap");
    TW_ASSERT(bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 24 || bitsPerPixel == 32,
              "UnitDIBitmap");
    m_stride = (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 7) / 8;
    if (fill == Fill::Zero)
        m_pixels.assign(m_stride * static_cast<size_t>(height), 0);
    else
        m_pixels.resize(m_stride * static_cast<size_t>(height));
}

TDIBPaletteEntry TDIBitmap::PixelRGBA(int x, int y) const
{
    TW_ASSERT(x >= 0 && y >= 0 && x < m_width && y < m_height, "UnitDIBitmap");
    const uint8_t *row = Row(y);
    auto fromPalette = [this](unsigned index) {
        return index < Palette.size() ? Palette[index] : TDIBPaletteEntry{0, 0, 0, 255};
    };
    switch (m_bitsPerPixel) {
    case 1:
        return fromPalette((row[x >> 3] >> (7 - (x & 7))) & 1u);
    case 4:
        return fromPalette((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xFu);
    case 8:
        if (m_alpha == TDIBAlpha::Mask)
            return {row[x], row[x], row[x], row[x]};
        return fromPalette(row[x]);
    case 24:
        return {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    default: {
        const uint8_t *p = row + 4 * static_cast<size_t>(x);
        TDIBPaletteEntry e{p[0], p[1], p[2], m_alpha == TDIBAlpha::None ? uint8_t(255) : p[3]};
        if (m_alpha == TDIBAlpha::Premultiplied && e.A != 0 && e.A != 255) {
            auto un = [a = e.A](uint8_t c) {
                unsigned v = (static_cast<unsigned>(c) * 255u + a / 2u) / a;
                return static_cast<uint8_t>(v > 255u ? 255u : v);
            };
            e.R = un(e.R);
            e.G = un(e.G);
            e.B = un(e.B);
        }
        return e;
    }
    }
}
