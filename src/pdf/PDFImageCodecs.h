// The image-only PDF filters decoded by Debian's libraries: JPXDecode (JPEG 2000, OpenJPEG) and
// JBIG2Decode (jbig2dec). Both are decoded where the image is made, not in the filter chain: JPEG
// 2000 carries its own colour and JBIG2 data may need a globals stream of the document.
#pragma once

#include "pdf/PDFError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdfdecode {

// Pixels of a decoded JPEG 2000 picture: rows top first, `components` 8-bit samples per pixel
// (components of other depths are scaled, subsampled ones spread over the full size, sYCC turned
// into RGB). `alpha` is true when the last component is an opacity channel.
struct JpxImage {
    int width = 0;
    int height = 0;
    int components = 0;
    bool alpha = false;
    std::vector<std::uint8_t> pixels;
};

// A JP2 file or a bare JPEG 2000 code stream; failures raise EPDFDecodeError("JPXDecode: ...").
JpxImage jpxDecode(std::string_view data);

// The page of an embedded JBIG2 stream (with the "JBIG2Globals" stream's bytes, possibly empty) as
// 1-bit rows padded to whole bytes, 0 for black as PDF's image samples have it; failures raise
// EPDFDecodeError("JBIG2Decode: ...").
std::string jbig2Decode(std::string_view data, std::string_view globals, int *width, int *height);

} // namespace pdfdecode
