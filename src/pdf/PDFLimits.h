// Every size the PDF reader and renderer check before they allocate, and the work one page may
// cost, in one table. A file from anywhere may ask for anything; these keep a hostile or damaged
// document to a message (or a note on its page) within a few hundred megabytes and seconds, while
// real documents stay far below them.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace pdflimits {

// Decoded bytes of one stream (content, image data, font program).
inline constexpr std::size_t kDecodedStreamBytes = std::size_t(256) << 20;

// Side of any bitmap the renderer draws into, supersampled bands included (Qt's raster engine
// clips coordinates at 32767), and the pixels of one page image (4 bytes each).
inline constexpr int kBitmapSide = 32767;
inline constexpr double kPagePixels = 64e6;

// Pixels of one decoded image kept for drawing (4 bytes each), and its samples (pixels times
// components) converted through a colour space; larger images are decoded at a reduced resolution.
inline constexpr double kImagePixels = 16e6;
inline constexpr double kImageSamples = 48e6;

// Working memory the JPEG library may take for one image (progressive images keep all their
// coefficients), and the pixels of one decoded JPEG.
inline constexpr long kJpegMemory = 256L << 20;
inline constexpr double kJpegPixels = 64e6;

// Glyph outlines one font keeps (the codes of a composite font reach 65536).
inline constexpr std::size_t kGlyphCacheEntries = 65536;

// Work one page may cost in one pass; past any of these the page stops with a note. Forms count
// every time one is drawn, points every point added to a path.
inline constexpr long kPageOperators = 1'000'000;
inline constexpr long kPageImages = 20'000;
inline constexpr long kPageForms = 20'000;
inline constexpr long kPagePathPoints = 4'000'000;

// A number from a file as an int: NaN, infinities and values outside [low, high] give fallback
// (a plain cast of such a double is undefined behaviour).
inline int ToInt(double value, int low, int high, int fallback)
{
    if (!std::isfinite(value) || value < low || value > high)
        return fallback;
    return static_cast<int>(value);
}

// The same, clamped into [low, high] instead (NaN gives low).
inline int ClampToInt(double value, int low, int high)
{
    if (!(value > low))
        return low;
    if (value >= high)
        return high;
    return static_cast<int>(value);
}

} // namespace pdflimits
