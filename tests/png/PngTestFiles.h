// Helpers of the PNG tests and benchmarks: PNG files built chunk by chunk, and the reference
// decoding through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TDIBitmap;

namespace pngtest {

using Bytes = std::vector<uint8_t>;

Bytes readFileBytes(const std::string &path);

// A bitmap's pixel memory, for comparing with expected bytes.
Bytes pixelBytes(const TDIBitmap &bitmap);

// A PNG under construction: the signature, then chunks appended with correct CRCs.
struct Builder {
    Builder();
    Bytes bytes;
    Builder &chunk(const std::string &type, const Bytes &data);
    Builder &ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t compression = 0, uint8_t filter = 0,
                  uint8_t interlace = 0);
    // Raw scanlines (each starting with its filter byte), zlib-compressed into one IDAT.
    Builder &idat(const Bytes &scanlines);
    Builder &iend() { return chunk("IEND", {}); }
};

Bytes zlibCompress(const Bytes &raw);

// Recomputes every chunk's CRC (so damage inside the data reaches the decoder); stops quietly at
// the first chunk that runs past the end.
void fixCrcs(Bytes &png);

// The picture as 8-bit RGBA through libpng (16-bit samples cut to their high byte, grey and palette
// expanded, tRNS turned into alpha), with displayGamma corrected for a screen of gamma 2.2. False
// with `error` filled when libpng refuses the file.
bool libpngDecode(const Bytes &png, uint32_t &width, uint32_t &height, Bytes &rgba, std::string &error,
                  bool displayGamma = false);

} // namespace pngtest
