// Decoding halves of the PDF stream filters, as pure byte-to-byte functions. The filter table
// calls them with the parameters of a stream's "DecodeParms"; the renderer calls DCT directly to get
// pixels. Every decoder bounds its output so that a small hostile stream cannot exhaust memory.
#pragma once

#include "pdf/PDFError.h"
#include "pdf/PDFLimits.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pdfdecode {

// Largest decoded size of one stream (bytes). Pages of real documents stay far below this.
constexpr std::size_t kMaxDecodedSize = pdflimits::kDecodedStreamBytes;

// "Predictor", "Colors", "BitsPerComponent", "Columns" of FlateDecode and LZWDecode.
struct PredictorParams {
    int predictor = 1;
    int colors = 1;
    int bitsPerComponent = 8;
    int columns = 1;
};

// "K", "EndOfLine", "EncodedByteAlign", "Columns", "Rows", "EndOfBlock", "BlackIs1" of CCITTFaxDecode.
struct CCITTParams {
    int k = 0;
    bool endOfLine = false;
    bool encodedByteAlign = false;
    int columns = 1728;
    int rows = 0;
    bool endOfBlock = true;
    bool blackIs1 = false;
};

// Pixels of a decoded JPEG: rows top first, `components` bytes per pixel (1 grey, 3 RGB, 4 CMYK).
struct JpegImage {
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobeInverted = false; // an Adobe marker on CMYK: inverted in JPEG files, not in PDF
    std::vector<std::uint8_t> pixels;
};

// A stream that ends early raises EPDFTruncatedData with the bytes decoded so far (predictor
// applied); one that decodes to nothing, or to more than kMaxDecodedSize, raises EPDFDecodeError.
std::string flateDecode(std::string_view data, const PredictorParams &params = {});
std::string lzwDecode(std::string_view data, int earlyChange = 1, const PredictorParams &params = {});
std::string ascii85Decode(std::string_view data);
std::string asciiHexDecode(std::string_view data);
std::string runLengthDecode(std::string_view data);
// One bit per pixel, rows padded to whole bytes; 0 is black unless BlackIs1.
std::string ccittFaxDecode(std::string_view data, const CCITTParams &params);
// maxPixels > 0: decoded at 1/2, 1/4 or 1/8 of its size as far as needed to stay below that.
JpegImage dctDecode(std::string_view data, double maxPixels = 0);
// The JPEG data as 8-bit grey or 24-bit RGB pixels (CMYK converted), rows top first.
std::string dctDecodeToBytes(std::string_view data, int *width = nullptr, int *height = nullptr,
                             int *components = nullptr);

// Undoes a TIFF (2) or PNG (10..15) predictor; 1 returns the data unchanged.
std::string applyPredictor(std::string data, const PredictorParams &params, const char *failure);

} // namespace pdfdecode
