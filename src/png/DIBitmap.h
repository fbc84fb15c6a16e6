// A device-independent bitmap: the picture format the PNG decoder, the logo loaders and the PDF
// canvas hand around. Plain memory, no toolkit types, so the core libraries stay free of Qt.
//
// Layout: rows top first, each `Stride` bytes. 1, 4 and 8 bits per pixel index `Palette`
// (most significant bits first within a byte); 24 bits are R, G, B; 32 bits are R, G, B, A with the
// alpha meaning given by `Alpha`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

enum class TDIBAlpha : uint8_t {
    None,          // no alpha (or the alpha byte is to be ignored)
    Straight,      // colour channels are not multiplied by alpha
    Premultiplied, // colour channels already multiplied by alpha/255
    Mask           // 8-bit picture whose values are alpha, not colour
};

// Memory of large pictures in huge pages (platform::AllocateLarge), of small ones from the heap.
void *TDIBAllocate(std::size_t bytes);
void TDIBFree(void *memory, std::size_t bytes) noexcept;

// Pixel memory that is not cleared when it is sized: a decoder writes every byte anyway, and
// clearing a large picture first costs a pass over all of its memory.
template <typename T> struct TDIBDefaultInitAllocator : std::allocator<T> {
    template <typename U> struct rebind {
        using other = TDIBDefaultInitAllocator<U>;
    };
    using std::allocator<T>::allocator;
    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T *>(TDIBAllocate(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept { TDIBFree(p, n * sizeof(T)); }
    template <typename U> void construct(U *p) noexcept { ::new (static_cast<void *>(p)) U; }
    template <typename U, typename... Args> void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
};
using TDIBPixels = std::vector<uint8_t, TDIBDefaultInitAllocator<uint8_t>>;

struct TDIBPaletteEntry {
    uint8_t R = 0, G = 0, B = 0, A = 255;
    bool operator==(const TDIBPaletteEntry &) const = default;
};

class TDIBitmap {
public:
    TDIBitmap() = default;
    // An all-zero picture; BitsPerPixel is one of 1, 4, 8, 24, 32.
    TDIBitmap(int width, int height, int bitsPerPixel, TDIBAlpha alpha = TDIBAlpha::None);

    // A picture whose pixel memory is left as it comes from the allocator, for a writer that sets
    // every byte of every row (padding bits included).
    static TDIBitmap ForOverwrite(int width, int height, int bitsPerPixel, TDIBAlpha alpha = TDIBAlpha::None);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BitsPerPixel() const { return m_bitsPerPixel; }
    TDIBAlpha Alpha() const { return m_alpha; }
    std::size_t Stride() const { return m_stride; }
    bool Empty() const { return m_width < 1 || m_height < 1; }

    uint8_t *Row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_stride; }
    const uint8_t *Row(int y) const { return m_pixels.data() + static_cast<std::size_t>(y) * m_stride; }
    const TDIBPixels &Pixels() const { return m_pixels; }

    std::vector<TDIBPaletteEntry> Palette;

    // Colour of one pixel as straight-alpha RGBA, whatever the format (a mask reads as grey + alpha).
    TDIBPaletteEntry PixelRGBA(int x, int y) const;

private:
    enum class Fill { Zero, None };
    TDIBitmap(int width, int height, int bitsPerPixel, TDIBAlpha alpha, Fill fill);

    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    TDIBAlpha m_alpha = TDIBAlpha::None;
    std::size_t m_stride = 0;
    TDIBPixels m_pixels;
};
