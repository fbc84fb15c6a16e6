// Writing PNG files: 8-bit RGB pictures in one zlib stream, made for speed over size (the pages the
// command-line renderer writes are mostly white, which the "Up" filter turns into zero runs).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace png {

// Pixels of a row as 32-bit words 0xXXRRGGBB in the machine's byte order (the top byte ignored);
// every row's pointer stays valid until the encoding returns.
using Xrgb32Row = std::function<const std::uint32_t *(int y)>;

// A complete PNG file of width x height pixels (colour type 2, 8 bits, not interlaced). `level` is
// the zlib level (0 to 9). Raises std::runtime_error when zlib fails or the size is not a PNG size.
std::string EncodeRgb(int width, int height, const Xrgb32Row &row, int level = 1);

} // namespace png
