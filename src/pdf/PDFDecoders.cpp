/*
 * Decodes the data of PDF stream filters: Flate, LZW, ASCII85, ASCIIHex, RunLength, CCITT fax and
 * DCT (JPEG). Flate and LZW output goes through applyPredictor, which undoes TIFF or PNG row
 * prediction. The CCITT path reads bits with BitReader, maps run codes to lengths with CodeTable,
 * and builds each row in CCITTDecoder against the previous row. The JPEG path drives libjpeg
 * through setjmp/longjmp error handling. Failures throw EPDFDecodeError, and output sizes are held
 * under kMaxDecodedSize with checkSize.
 */
#include "pdf/PDFDecoders.h"

#include "compress/ZlibStream.h"
#include "base/AsciiText.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
// after jpeglib.h, which it needs
#include <jerror.h>

namespace pdfdecode {

namespace {

// Shared guard against runaway output: any size above kMaxDecodedSize becomes an EPDFDecodeError
// carrying the caller's message.
void checkSize(std::size_t size, const char *failure)
{
    if (size > kMaxDecodedSize)
        throw EPDFDecodeError(failure);
}

// True for the six PDF whitespace bytes: NUL, tab, line feed, form feed, carriage return and
// space.
bool isPdfWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

} // namespace

// ---------------------------------------------------------------------------------------------
// Predictors

std::string applyPredictor(std::string data, const PredictorParams &p, const char *failure)
{
    // Predictor 1 or less means no prediction, so the data comes back unchanged without checking
    // the other parameters.
    if (p.predictor <= 1)
        return data;
    // Parameters are checked before any size is derived from them, so the multiplications below
    // cannot overflow and bits per component is one of the five values the loops handle.
    if (p.colors < 1 || p.colors > 32 || p.columns < 1 || p.columns > (1 << 24) ||
        (p.bitsPerComponent != 1 && p.bitsPerComponent != 2 && p.bitsPerComponent != 4 && p.bitsPerComponent != 8 &&
         p.bitsPerComponent != 16))
        throw EPDFDecodeError(failure);
    // Example: 3 colours at 8 bits over 100 columns gives 24 bits per pixel, rowBytes (24*100+7)/8
    // = 300 and bpp 3. With 1 colour at 1 bit, bpp is rounded up to 1 byte.
    const std::size_t bitsPerPixel = std::size_t(p.colors) * p.bitsPerComponent;
    const std::size_t rowBytes = (bitsPerPixel * p.columns + 7) / 8;
    const std::size_t bpp = std::max<std::size_t>(1, bitsPerPixel / 8); // PNG's "bytes per pixel"

    if (p.predictor == 2) {
        // TIFF horizontal differencing, per component.
        std::string out = data;
        // Only whole rows are undone; a trailing partial row is left as it came.
        const std::size_t rows = out.size() / rowBytes;
        for (std::size_t r = 0; r < rows; ++r) {
            auto *row = reinterpret_cast<unsigned char *>(&out[r * rowBytes]);
            if (p.bitsPerComponent == 8) {
                // At 8 bits each byte adds the byte one pixel (colors bytes) to its left. The
                // first pixel of the row has nothing to its left and stays as is.
                for (std::size_t i = p.colors; i < rowBytes; ++i)
                    row[i] = static_cast<unsigned char>(row[i] + row[i - p.colors]);
            } else if (p.bitsPerComponent == 16) {
                // 16-bit samples are big-endian pairs; the sum wraps modulo 65536 because only its
                // low 16 bits are stored back.
                for (std::size_t i = 2 * p.colors; i + 1 < rowBytes; i += 2) {
                    unsigned v = (row[i] << 8 | row[i + 1]) + (row[i - 2 * p.colors] << 8 | row[i + 1 - 2 * p.colors]);
                    row[i] = static_cast<unsigned char>(v >> 8);
                    row[i + 1] = static_cast<unsigned char>(v);
                }
            } else {
                // Samples under 8 bits are packed MSB first. Each sample is pulled out, added to
                // the previous sample of the same component, and written back into its bits.
                // Example: 4 bits at bit 4 gives shift 8-4-4 = 0, the low nibble.
                const int bpc = p.bitsPerComponent;
                const unsigned mask = (1u << bpc) - 1;
                // Running value per component, cleared at the start of each row.
                std::vector<unsigned> prev(p.colors, 0);
                for (int x = 0; x < p.columns; ++x)
                    for (int c = 0; c < p.colors; ++c) {
                        std::size_t bit = (std::size_t(x) * p.colors + c) * bpc;
                        unsigned shift = 8 - bpc - (bit % 8);
                        unsigned char &byte = row[bit / 8];
                        unsigned v = ((byte >> shift) & mask);
                        v = (v + prev[c]) & mask;
                        prev[c] = v;
                        byte = static_cast<unsigned char>((byte & ~(mask << shift)) | (v << shift));
                    }
            }
        }
        return out;
    }
    if (p.predictor < 10 || p.predictor > 15)
        throw EPDFDecodeError(failure);

    // PNG predictors: every row starts with its own filter type byte.
    std::string out;
    // Each PNG row is its filter byte plus rowBytes of data. Example: rowBytes 300 gives stride
    // 301, and 602 input bytes give 2 rows.
    const std::size_t stride = rowBytes + 1;
    // Rounded up, so a short final row still yields a full output row.
    const std::size_t rows = (data.size() + stride - 1) / stride;
    // Checked before the resize so that oversized output fails before it is allocated.
    checkSize(rows * rowBytes, failure);
    out.resize(rows * rowBytes);
    std::vector<unsigned char> prior(rowBytes, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t start = r * stride;
        // The filter type comes from each row's first byte, not from the predictor value 10 to 15,
        // so rows may mix filters.
        const int type = static_cast<unsigned char>(data[start]);
        // A last row shorter than rowBytes is copied as far as it goes and zero-filled after that.
        std::size_t avail = std::min(rowBytes, data.size() - start - 1);
        auto *cur = reinterpret_cast<unsigned char *>(&out[r * rowBytes]);
        std::memcpy(cur, data.data() + start + 1, avail);
        std::memset(cur + avail, 0, rowBytes - avail);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // a is the byte one pixel to the left in this row, b the byte above, c the byte
            // above-left. Both a and c are 0 within the first pixel.
            const unsigned a = i >= bpp ? cur[i - bpp] : 0;
            const unsigned b = prior[i];
            const unsigned c = i >= bpp ? prior[i - bpp] : 0;
            unsigned v = cur[i];
            switch (type) {
            case 0:
                break;
            case 1:
                v += a;
                break;
            case 2:
                v += b;
                break;
            case 3:
                // Average filter: the floor of the mean of left and above, computed in unsigned so
                // a+b cannot wrap.
                v += (a + b) / 2;
                break;
            case 4: {
                const int pa = std::abs(int(b) - int(c));
                const int pb = std::abs(int(a) - int(c));
                const int pc = std::abs(int(a) + int(b) - 2 * int(c));
                // Paeth picks whichever of left, above and above-left is closest to a+b-c. On ties
                // the order is left, then above.
                v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default:
                // Filter bytes above 4 make the whole stream fail.
                throw EPDFDecodeError(failure);
            }
            cur[i] = static_cast<unsigned char>(v);
        }
        // The decoded row becomes the "above" row for the next one. The first row uses the
        // zero-filled prior.
        std::memcpy(prior.data(), cur, rowBytes);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// FlateDecode

std::string flateDecode(std::string_view data, const PredictorParams &params)
{
    static const char *failure = "Error with PDF FlateDecode filter";
    // Inflation stops at kMaxDecodedSize and reports TooLarge rather than growing past it.
    compression::InflateResult result = compression::Inflate(data, kMaxDecodedSize);
    switch (result.Status) {
    case compression::InflateStatus::Complete:
        return applyPredictor(std::move(result.Data), params, failure);
    // A truncated stream with some output throws EPDFTruncatedData carrying the predicted partial
    // data, so the caller can still use it. With no output it is a plain decode error.
    case compression::InflateStatus::Truncated:
        // Many producers cut streams short: the caller may keep what was decoded.
        if (!result.Data.empty())
            throw EPDFTruncatedData(failure, applyPredictor(std::move(result.Data), params, failure));
        throw EPDFDecodeError(failure);
    case compression::InflateStatus::Corrupt:
    case compression::InflateStatus::TooLarge:
        break;
    }
    throw EPDFDecodeError(failure);
}

// ---------------------------------------------------------------------------------------------
// LZWDecode

std::string lzwDecode(std::string_view data, int earlyChange, const PredictorParams &params)
{
    // Codes 0 to 255 are literal bytes, 256 clears the table, 257 ends the data, and new entries
    // start at 258.
    static const char *failure = "LZW Decoding failed.";
    // The table holds each entry as (prefix entry, last byte, length); strings are rebuilt backwards.
    struct Entry {
        // Table index of the entry this one extends, or -1 for a single byte.
        int prefix;
        // Final byte of this entry's string.
        unsigned char last;
        // First byte of the string, kept so it can be found without walking the prefix chain.
        unsigned char first;
        int length;
    };
    // Codes are at most 12 bits, so 4096 entries cover every code.
    std::vector<Entry> table(4096);
    for (int i = 0; i < 256; ++i)
        table[i] = {-1, static_cast<unsigned char>(i), static_cast<unsigned char>(i), 1};
    int next = 258;
    int codeLength = 9;
    int previous = -1;
    std::string out;
    std::size_t bitPos = 0;
    const std::size_t totalBits = data.size() * 8;
    std::string scratch;

    // Appends a code's string by growing out by its length and then following prefix links,
    // filling from the last byte back to the first.
    auto emit = [&](int code) {
        const int len = table[code].length;
        const std::size_t at = out.size();
        out.resize(at + len);
        for (int c = code, i = len - 1; i >= 0; --i) {
            out[at + i] = static_cast<char>(table[c].last);
            c = table[c].prefix;
        }
    };

    // Bits are read MSB first. Leftover bits too few for a whole code are ignored, so a missing
    // end code simply ends the data.
    while (bitPos + codeLength <= totalBits) {
        int code = 0;
        for (int i = 0; i < codeLength; ++i, ++bitPos)
            code = (code << 1) | ((static_cast<unsigned char>(data[bitPos / 8]) >> (7 - bitPos % 8)) & 1);
        // A clear code resets the table size and code width. It also forgets the previous code, so
        // the next code must be a literal.
        if (code == 256) {
            next = 258;
            codeLength = 9;
            previous = -1;
            continue;
        }
        if (code == 257)
            break;
        // The first code after the start or a clear adds no entry and must be a single byte.
        if (previous < 0) {
            if (code > 255)
                throw EPDFDecodeError(failure);
            emit(code);
            previous = code;
            continue;
        }
        // A code may be at most the entry about to be defined; anything higher cannot be built.
        if (code > next || code >= 4096)
            throw EPDFDecodeError(failure);
        unsigned char first;
        // The code being defined right now (the KwKwK case): its string is the previous string
        // plus that string's own first byte.
        if (code == next) {
            first = table[previous].first;
        } else {
            first = table[code].first;
        }
        // Once 4096 entries exist the table stops growing, and codes stay 12 bits until a clear.
        if (next < 4096) {
            // The new entry is the previous string extended by the first byte of the current
            // string. Its first byte is the previous string's first byte.
            table[next] = {previous, first, table[previous].first, table[previous].length + 1};
            ++next;
        }
        emit(code);
        // Checked after every code, so a small input of repeated long strings cannot expand
        // without bound.
        checkSize(out.size(), failure);
        previous = code;
        // earlyChange 1 widens codes one entry sooner. Example: with next 511 the limit is 512 and
        // codes become 10 bits; with earlyChange 0 that waits until next is 512.
        const int limit = next + earlyChange;
        if (limit >= 512 && limit < 1024)
            codeLength = 10;
        else if (limit >= 1024 && limit < 2048)
            codeLength = 11;
        else if (limit >= 2048)
            codeLength = 12;
    }
    return applyPredictor(std::move(out), params, failure);
}

// ---------------------------------------------------------------------------------------------
// ASCII85Decode and ASCIIHexDecode

std::string ascii85Decode(std::string_view data)
{
    std::string out;
    std::uint32_t group[5];
    int count = 0;
    std::size_t i = 0;
    // The optional "<~" opening is skipped.
    if (data.size() >= 2 && data[0] == '<' && data[1] == '~')
        i = 2;
    bool ended = false;
    for (; i < data.size(); ++i) {
        const unsigned char c = data[i];
        if (isPdfWhite(c))
            continue;
        // A '~' ends the data. It must be followed by '>' unless it is the last byte.
        if (c == '~') {
            if (i + 1 < data.size() && data[i + 1] != '>')
                throw EPDFDecodeError("ASCII85Decode: invalid end marker");
            ended = true;
            break;
        }
        // 'z' stands for four zero bytes and is only allowed between groups.
        if (c == 'z') {
            if (count != 0)
                throw EPDFDecodeError("ASCII85Decode: 'z' inside a group");
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u')
            throw EPDFDecodeError("ASCII85Decode: invalid character");
        // Characters '!' to 'u' carry base-85 digits 0 to 84.
        group[count++] = c - '!';
        if (count == 5) {
            // Five digits form one big-endian 32-bit value. Example: "!!!!!" is 0 and gives four
            // zero bytes. Values above 0xFFFFFFFF cannot come from four bytes and are rejected.
            std::uint64_t v = 0;
            for (int k = 0; k < 5; ++k)
                v = v * 85 + group[k];
            if (v > 0xFFFFFFFFull)
                throw EPDFDecodeError("ASCII85Decode: group value out of range");
            for (int k = 3; k >= 0; --k)
                out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
            count = 0;
        }
    }
    (void)ended; // a missing end marker is tolerated: the data simply stops
    // A single leftover digit cannot encode even one byte.
    if (count == 1)
        throw EPDFDecodeError("ASCII85Decode: invalid final group");
    // A final group of n digits is padded with the top digit 84 and yields n-1 bytes. Example: two
    // digits give one byte.
    if (count > 1) {
        for (int k = count; k < 5; ++k)
            group[k] = 84; // pad with 'u'
        std::uint64_t v = 0;
        for (int k = 0; k < 5; ++k)
            v = v * 85 + group[k];
        if (v > 0xFFFFFFFFull)
            throw EPDFDecodeError("ASCII85Decode: group value out of range");
        for (int k = 0; k < count - 1; ++k)
            out.push_back(static_cast<char>((v >> (8 * (3 - k))) & 0xFF));
    }
    return out;
}

// Hex digits are read in pairs as high nibble then low nibble. Whitespace is skipped, and '>' ends
// the data.
std::string asciiHexDecode(std::string_view data)
{
    std::string out;
    int high = -1;
    for (const unsigned char c : data) {
        if (isPdfWhite(c))
            continue;
        if (c == '>')
            break;
        // A negative value marks a character that is not a hex digit.
        const int v = HexDigitValue(c);
        if (v < 0)
            throw EPDFDecodeError("ASCIIHexDecode: invalid character");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    // An odd final digit is taken as a high nibble with a zero low nibble. Example: "A>" gives
    // 0xA0.
    if (high >= 0)
        out.push_back(static_cast<char>(high << 4));
    return out;
}

// ---------------------------------------------------------------------------------------------
// RunLengthDecode

std::string runLengthDecode(std::string_view data)
{
    // Length bytes 0 to 127 copy length+1 literal bytes, 129 to 255 repeat the next byte
    // 257-length times, and 128 ends the data.
    std::string out;
    std::size_t i = 0;
    while (i < data.size()) {
        const unsigned length = static_cast<unsigned char>(data[i++]);
        if (length == 128)
            break;
        if (length < 128) {
            // The literal run must lie entirely within the input.
            if (i + length + 1 > data.size())
                throw EPDFDecodeError("RunLengthDecode: corrupt data (1).");
            out.append(data.substr(i, length + 1));
            i += length + 1;
        } else {
            if (i >= data.size())
                throw EPDFDecodeError("RunLengthDecode: corrupt data (2).");
            // Example: length 254 repeats the byte 3 times, and 129 repeats it 128 times.
            out.append(257 - length, data[i++]);
        }
        // Checked after each run, so output can pass the limit by at most one run (128 bytes)
        // before it fails.
        if (out.size() > kMaxDecodedSize)
            throw EPDFDecodeError("RunLengthDecode: corrupt data (3).");
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// CCITTFaxDecode (ITU-T T.4 one- and two-dimensional, T.6)

namespace {

// One code: its bit length, its value in the low bits, and the run of pixels it stands for.
struct RunCode {
    int length;
    unsigned code;
    int run;
};

// Terminating and make-up codes for white runs.
const RunCode kWhiteCodes[] = {
    {8, 0x35, 0},    {6, 0x07, 1},    {4, 0x7, 2},     {4, 0x8, 3},     {4, 0xB, 4},     {4, 0xC, 5},
    {4, 0xE, 6},     {4, 0xF, 7},     {5, 0x13, 8},    {5, 0x14, 9},    {5, 0x07, 10},   {5, 0x08, 11},
    {6, 0x08, 12},   {6, 0x03, 13},   {6, 0x34, 14},   {6, 0x35, 15},   {6, 0x2A, 16},   {6, 0x2B, 17},
    {7, 0x27, 18},   {7, 0x0C, 19},   {7, 0x08, 20},   {7, 0x17, 21},   {7, 0x03, 22},   {7, 0x04, 23},
    {7, 0x28, 24},   {7, 0x2B, 25},   {7, 0x13, 26},   {7, 0x24, 27},   {7, 0x18, 28},   {8, 0x02, 29},
    {8, 0x03, 30},   {8, 0x1A, 31},   {8, 0x1B, 32},   {8, 0x12, 33},   {8, 0x13, 34},   {8, 0x14, 35},
    {8, 0x15, 36},   {8, 0x16, 37},   {8, 0x17, 38},   {8, 0x28, 39},   {8, 0x29, 40},   {8, 0x2A, 41},
    {8, 0x2B, 42},   {8, 0x2C, 43},   {8, 0x2D, 44},   {8, 0x04, 45},   {8, 0x05, 46},   {8, 0x0A, 47},
    {8, 0x0B, 48},   {8, 0x52, 49},   {8, 0x53, 50},   {8, 0x54, 51},   {8, 0x55, 52},   {8, 0x24, 53},
    {8, 0x25, 54},   {8, 0x58, 55},   {8, 0x59, 56},   {8, 0x5A, 57},   {8, 0x5B, 58},   {8, 0x4A, 59},
    {8, 0x4B, 60},   {8, 0x32, 61},   {8, 0x33, 62},   {8, 0x34, 63},   {5, 0x1B, 64},   {5, 0x12, 128},
    {6, 0x17, 192},  {7, 0x37, 256},  {8, 0x36, 320},  {8, 0x37, 384},  {8, 0x64, 448},  {8, 0x65, 512},
    {8, 0x68, 576},  {8, 0x67, 640},  {9, 0xCC, 704},  {9, 0xCD, 768},  {9, 0xD2, 832},  {9, 0xD3, 896},
    {9, 0xD4, 960},  {9, 0xD5, 1024}, {9, 0xD6, 1088}, {9, 0xD7, 1152}, {9, 0xD8, 1216}, {9, 0xD9, 1280},
    {9, 0xDA, 1344}, {9, 0xDB, 1408}, {9, 0x98, 1472}, {9, 0x99, 1536}, {9, 0x9A, 1600}, {6, 0x18, 1664},
    {9, 0x9B, 1728},
};

// Same layout as the white table, for black runs. Runs under 64 are terminating codes and the rest
// are make-up codes, which readRun treats differently.
const RunCode kBlackCodes[] = {
    {10, 0x37, 0},    {3, 0x2, 1},      {2, 0x3, 2},      {2, 0x2, 3},      {3, 0x3, 4},      {4, 0x3, 5},
    {4, 0x2, 6},      {5, 0x3, 7},      {6, 0x5, 8},      {6, 0x4, 9},      {7, 0x4, 10},     {7, 0x5, 11},
    {7, 0x7, 12},     {8, 0x4, 13},     {8, 0x7, 14},     {9, 0x18, 15},    {10, 0x17, 16},   {10, 0x18, 17},
    {10, 0x08, 18},   {11, 0x67, 19},   {11, 0x68, 20},   {11, 0x6C, 21},   {11, 0x37, 22},   {11, 0x28, 23},
    {11, 0x17, 24},   {11, 0x18, 25},   {12, 0xCA, 26},   {12, 0xCB, 27},   {12, 0xCC, 28},   {12, 0xCD, 29},
    {12, 0x68, 30},   {12, 0x69, 31},   {12, 0x6A, 32},   {12, 0x6B, 33},   {12, 0xD2, 34},   {12, 0xD3, 35},
    {12, 0xD4, 36},   {12, 0xD5, 37},   {12, 0xD6, 38},   {12, 0xD7, 39},   {12, 0x6C, 40},   {12, 0x6D, 41},
    {12, 0xDA, 42},   {12, 0xDB, 43},   {12, 0x54, 44},   {12, 0x55, 45},   {12, 0x56, 46},   {12, 0x57, 47},
    {12, 0x64, 48},   {12, 0x65, 49},   {12, 0x52, 50},   {12, 0x53, 51},   {12, 0x24, 52},   {12, 0x37, 53},
    {12, 0x38, 54},   {12, 0x27, 55},   {12, 0x28, 56},   {12, 0x58, 57},   {12, 0x59, 58},   {12, 0x2B, 59},
    {12, 0x2C, 60},   {12, 0x5A, 61},   {12, 0x66, 62},   {12, 0x67, 63},   {10, 0x0F, 64},   {12, 0xC8, 128},
    {12, 0xC9, 192},  {12, 0x5B, 256},  {12, 0x33, 320},  {12, 0x34, 384},  {12, 0x35, 448},  {13, 0x6C, 512},
    {13, 0x6D, 576},  {13, 0x4A, 640},  {13, 0x4B, 704},  {13, 0x4C, 768},  {13, 0x4D, 832},  {13, 0x72, 896},
    {13, 0x73, 960},  {13, 0x74, 1024}, {13, 0x75, 1088}, {13, 0x76, 1152}, {13, 0x77, 1216}, {13, 0x52, 1280},
    {13, 0x53, 1344}, {13, 0x54, 1408}, {13, 0x55, 1472}, {13, 0x5A, 1536}, {13, 0x5B, 1600}, {13, 0x64, 1664},
    {13, 0x65, 1728},
};

// Extended make-up codes shared by both colours.
const RunCode kCommonCodes[] = {
    {11, 0x08, 1792}, {11, 0x0C, 1856}, {11, 0x0D, 1920}, {12, 0x12, 1984}, {12, 0x13, 2048},
    {12, 0x14, 2112}, {12, 0x15, 2176}, {12, 0x16, 2240}, {12, 0x17, 2304}, {12, 0x1C, 2368},
    {12, 0x1D, 2432}, {12, 0x1E, 2496}, {12, 0x1F, 2560},
};

// Lookup of a code by (length, value): run length, or -1.
class CodeTable {
public:
    // Starts every slot at -1, then adds one colour's codes together with the extended make-up
    // codes shared by both colours.
    explicit CodeTable(bool black)
    {
        for (auto &row : m_table)
            row.fill(-1);
        auto add = [this](const RunCode &c) { m_table[c.length][c.code] = c.run; };
        if (black)
            for (const auto &c : kBlackCodes)
                add(c);
        else
            for (const auto &c : kWhiteCodes)
                add(c);
        for (const auto &c : kCommonCodes)
            add(c);
    }
    // No bounds check is made; readRun only asks for lengths 2 to 13 with a code of at most that
    // many bits.
    int find(int length, unsigned code) const { return m_table[length][code]; }

private:
    // Indexed by bit length (0 to 13) and then by code value. 8192 slots hold any code of up to 13
    // bits.
    std::array<std::array<int, 8192>, 14> m_table;
};

class BitReader {
public:
    // Reads bits MSB first from a view it does not own, so the data must outlive the reader.
    explicit BitReader(std::string_view data) : m_data(data) {}
    bool atEnd() const { return m_pos >= m_data.size() * 8; }
    int bit()
    {
        if (atEnd()) {
            // The position still moves past the end, which makes overrun() report true afterwards.
            ++m_pos; // reading past the end counts as zeros; callers notice through atEnd/overrun
            return 0;
        }
        const int b = (static_cast<unsigned char>(m_data[m_pos / 8]) >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return b;
    }
    // Reads ahead without moving the position, with zeros past the end.
    unsigned peek(int n) const
    {
        unsigned v = 0;
        for (int i = 0; i < n; ++i) {
            const std::size_t p = m_pos + i;
            const int b = p < m_data.size() * 8 ? (static_cast<unsigned char>(m_data[p / 8]) >> (7 - p % 8)) & 1 : 0;
            v = v << 1 | b;
        }
        return v;
    }
    void skip(int n) { m_pos += n; }
    // Rounds the position up to the next multiple of 8. Example: 13 becomes 16, and 16 stays 16.
    void alignToByte() { m_pos = (m_pos + 7) / 8 * 8; }
    bool overrun() const { return m_pos > m_data.size() * 8; }
    std::size_t position() const { return m_pos; }

private:
    std::string_view m_data;
    std::size_t m_pos = 0;
};

[[noreturn]] void ccittFail() { throw EPDFDecodeError("CCITTFax Decoding failed."); }

class CCITTDecoder {
public:
    // Builds one code table per colour. The flag passed to CodeTable selects black codes.
    CCITTDecoder(std::string_view data, const CCITTParams &p) : m_bits(data), m_p(p), m_white(false), m_black(true) {}

    std::string run()
    {
        const int columns = m_p.columns;
        // rows 0 means the row count is unknown, and decoding goes on until the data or an end
        // code stops it.
        if (columns < 1 || columns > (1 << 20) || m_p.rows < 0)
            ccittFail();
        // One bit per pixel, with each row padded to whole bytes.
        const std::size_t rowBytes = (std::size_t(columns) + 7) / 8;
        // The reference line starts as all white, with no changes before columns. The second
        // columns is a sentinel for the b2 lookup.
        std::vector<int> reference{columns, columns};
        std::vector<int> coding;
        std::string out;
        int row = 0;
        for (;;) {
            if (m_p.rows > 0 && row >= m_p.rows)
                break;
            // End-of-line codes (with fill bits before them) may precede any row; G4 data ends
            // with EOFB, G3 data with RTC (several EOLs). With byte alignment the fill bits come
            // before the EOL, so the row itself starts on a byte boundary.
            int eols = skipEols();
            // With byte alignment, the fill bits that put an EOL on a byte boundary are skipped
            // before looking again.
            if (eols == 0 && m_p.k >= 0 && m_p.encodedByteAlign) {
                m_bits.alignToByte();
                eols = skipEols();
            }
            // For pure two-dimensional data (k < 0) rows carry no EOL, so any EOL here is the
            // end-of-block mark.
            if (m_p.k < 0 && eols > 0)
                break;
            if (eols >= 2 || m_bits.atEnd())
                break;
            // k < 0 is all two-dimensional, k 0 all one-dimensional, and k > 0 reads a tag bit per
            // row where 0 means two-dimensional.
            bool twoD = m_p.k < 0;
            if (m_p.k > 0)
                twoD = m_bits.bit() == 0;
            coding.clear();
            if (twoD)
                decode2D(reference, coding, columns);
            else
                decode1D(coding, columns);
            // A row cut off by the end of data is dropped. Only a failure on the very first row is
            // an error.
            if (m_bits.overrun()) {
                if (row > 0)
                    break; // data ended inside a row: keep the rows decoded so far
                ccittFail();
            }
            // Paint the row: runs alternate white and black starting with white.
            std::string line(rowBytes, m_p.blackIs1 ? '\0' : '\xFF');
            bool black = false;
            int a = 0;
            // coding holds the pixel positions where the colour changes. The extra pass with b =
            // columns paints the last run. Example: 10 columns with changes {3, 7} give white 0-3,
            // black 3-7 and white 7-10.
            for (std::size_t i = 0; i <= coding.size(); ++i) {
                const int b = i < coding.size() ? std::min(coding[i], columns) : columns;
                if (black)
                    for (int x = a; x < b; ++x) {
                        unsigned char &byte = reinterpret_cast<unsigned char &>(line[x / 8]);
                        if (m_p.blackIs1)
                            byte |= 0x80 >> (x % 8);
                        else
                            byte &= ~(0x80 >> (x % 8));
                    }
                // Positions that go backwards after clamping leave a where it was, so runs never
                // overlap.
                a = std::max(a, b);
                black = !black;
            }
            out += line;
            checkSize(out.size(), "CCITTFax Decoding failed.");
            // This row's changes, plus two sentinels at columns, become the reference for the next
            // row's two-dimensional coding.
            reference = coding;
            reference.push_back(columns);
            reference.push_back(columns);
            ++row;
            // With pure two-dimensional coding and byte alignment, each row begins on a byte
            // boundary.
            if (m_p.encodedByteAlign && m_p.k < 0)
                m_bits.alignToByte();
        }
        if (row == 0)
            ccittFail();
        // If fewer rows were decoded than the row count, the image is filled out with white rows.
        if (m_p.rows > 0 && row < m_p.rows)
            out.append((m_p.rows - row) * rowBytes, m_p.blackIs1 ? '\0' : '\xFF');
        return out;
    }

private:
    // Returns how many EOLs were consumed. Zeros at the very end of the data count as one more, so
    // trailing fill ends decoding.
    int skipEols()
    {
        int count = 0;
        for (;;) {
            // An EOL is eleven (or more, as fill) zero bits followed by a one.
            if (m_bits.peek(11) != 0 || m_bits.atEnd())
                return count;
            std::size_t zeros = 0;
            while (!m_bits.atEnd() && m_bits.peek(1) == 0) {
                m_bits.skip(1);
                ++zeros;
            }
            if (m_bits.atEnd())
                return count + 1;
            m_bits.skip(1);
            ++count;
            // In mixed coding a single EOL is followed by the tag bit, not by another EOL.
            if (m_p.k > 0 && m_bits.peek(11) != 0)
                return count; // the tag bit follows
        }
    }

    // Reads codes until a terminating code (run under 64). Make-up runs are added to the total
    // first. Example: a run of 70 is a make-up code for 64 followed by a terminating code for 6.
    int readRun(bool black)
    {
        const CodeTable &table = black ? m_black : m_white;
        int total = 0;
        for (;;) {
            unsigned code = 0;
            int run = -1;
            // The code grows one bit at a time until it matches an entry of that length. No code
            // is one bit long, so lookups start at length 2.
            for (int len = 1; len <= 13; ++len) {
                code = code << 1 | m_bits.bit();
                if (len >= 2 && (run = table.find(len, code)) >= 0)
                    break;
            }
            if (run < 0 || m_bits.overrun())
                ccittFail();
            total += run;
            // Caps the total so a long chain of make-up codes cannot build a huge run.
            if (total > (1 << 21))
                ccittFail();
            if (run < 64)
                return total;
        }
    }

    // Runs alternate white then black from the left edge. Each run's end is recorded as a change
    // position, and the row must end exactly at columns.
    void decode1D(std::vector<int> &coding, int columns)
    {
        int a0 = 0;
        bool black = false;
        while (a0 < columns) {
            a0 += readRun(black);
            if (a0 > columns)
                ccittFail();
            coding.push_back(a0);
            black = !black;
            if (m_bits.overrun())
                return;
        }
    }

    void decode2D(const std::vector<int> &ref, std::vector<int> &coding, int columns)
    {
        // a0 starts at -1, just before the first pixel, so a change at position 0 can still be
        // coded.
        int a0 = -1;
        bool black = false;
        std::size_t refIndex = 0;
        while (a0 < columns) {
            // b1: first change on the reference line right of a0 with the colour opposite a0's.
            while (refIndex > 0 && ref[refIndex - 1] > a0)
                --refIndex;
            while (ref[refIndex] <= a0 && ref[refIndex] < columns)
                ++refIndex;
            // Even indices in the reference are white-to-black changes. When the found change has
            // a0's own colour, the next one is taken so that b1 has the opposite colour.
            if ((refIndex % 2 == 1) != black && ref[refIndex] < columns)
                ++refIndex;
            // The sentinels at columns, together with the clamps, keep b1 and b2 inside the vector
            // at the end of the line.
            const int b1 = ref[std::min(refIndex, ref.size() - 1)];
            const int b2 = ref[std::min(refIndex + 1, ref.size() - 1)];
            if (m_bits.overrun())
                return;

            // Mode codes: 1 V0, 011 VR1, 010 VL1, 001 horizontal, 0001 pass, 000011/000010 VR2/VL2
            // and 0000011/0000010 VR3/VL3.
            if (m_bits.bit() == 1) { // V0
                vertical(coding, a0, black, b1, columns);
                continue;
            }
            if (m_bits.bit() == 1) {
                if (m_bits.bit() == 1)
                    vertical(coding, a0, black, b1 + 1, columns); // VR1
                else
                    vertical(coding, a0, black, b1 - 1, columns); // VL1
                continue;
            }
            if (m_bits.bit() == 1) { // horizontal
                // A horizontal code at the start of the line counts from 0 rather than from a0 =
                // -1.
                const int start = std::max(a0, 0);
                const int r1 = readRun(black);
                const int r2 = readRun(!black);
                const int a1 = start + r1;
                const int a2 = a1 + r2;
                if (a2 > columns)
                    ccittFail();
                // Two runs record two changes, so a0 ends up with the same colour it had before.
                coding.push_back(a1);
                coding.push_back(a2);
                a0 = a2;
                continue;
            }
            if (m_bits.bit() == 1) { // pass
                if (b2 > columns)
                    ccittFail();
                // Pass mode moves a0 under b2 without a colour change and without recording a
                // change.
                a0 = b2;
                continue;
            }
            if (m_bits.bit() == 1) {
                if (m_bits.bit() == 1)
                    vertical(coding, a0, black, b1 + 2, columns); // VR2
                else
                    vertical(coding, a0, black, b1 - 2, columns); // VL2
                continue;
            }
            if (m_bits.bit() == 1) {
                if (m_bits.bit() == 1)
                    vertical(coding, a0, black, b1 + 3, columns); // VR3
                else
                    vertical(coding, a0, black, b1 - 3, columns); // VL3
                continue;
            }
            // Any other bit pattern is not image data.
            ccittFail(); // extensions and EOL inside a row are not image data
        }
    }

    // Records the change at a1 = b1 plus the mode's offset and flips the colour. a1 must lie in
    // the line and not left of a0.
    void vertical(std::vector<int> &coding, int &a0, bool &black, int a1, int columns)
    {
        if (a1 < 0 || a1 > columns || (a1 < a0))
            ccittFail();
        coding.push_back(a1);
        a0 = a1;
        black = !black;
    }

    BitReader m_bits;
    CCITTParams m_p;
    CodeTable m_white;
    CodeTable m_black;
};

} // namespace

std::string ccittFaxDecode(std::string_view data, const CCITTParams &params)
{
    CCITTDecoder decoder(data, params);
    return decoder.run();
}

// ---------------------------------------------------------------------------------------------
// DCTDecode

namespace {

struct JpegErrorManager {
    // Kept as the first member so the library's error pointer can be cast back to the whole
    // struct.
    jpeg_error_mgr base;
    // Target for jpegErrorExit's jump back into decodeJpeg.
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces the library's default, which would exit the process. It formats the message and jumps
// back to decodeJpeg's setjmp.
void jpegErrorExit(j_common_ptr info)
{
    auto *err = reinterpret_cast<JpegErrorManager *>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings and trace messages are dropped.
void jpegSilence(j_common_ptr, int) {}

// Kept free of objects with destructors between setjmp and longjmp.
bool decodeJpeg(const unsigned char *data, unsigned long size, JpegImage *image, char *message, double maxPixels)
{
    jpeg_decompress_struct info;
    JpegErrorManager err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegSilence;
    err.message[0] = 0;
    // Any library error after this point lands here through longjmp. The object is destroyed and
    // false is returned with a message.
    if (setjmp(err.jump)) {
        // Past its memory limit the library asks for a backing store, which it has none of.
        if (info.err->msg_code == JERR_NO_BACKING_STORE)
            std::snprintf(message, JMSG_LENGTH_MAX, "image needs more than %ld MB to decode",
                          pdflimits::kJpegMemory >> 20);
        else
            std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, size);
    // APP14 markers are kept, with up to 0xFFFF bytes each.
    jpeg_save_markers(&info, JPEG_APP0 + 14, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    // The size is checked before jpeg_start_decompress, which allocates the whole image's
    // coefficients for progressive JPEGs; the library's own limit covers what the header hides.
    if (double(info.image_width) * info.image_height > pdflimits::kJpegPixels) {
        std::snprintf(message, JMSG_LENGTH_MAX, "image too large (%u x %u pixels)", info.image_width,
                      info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The library's memory for this image is bounded by kJpegMemory.
    info.mem->max_memory_to_use = pdflimits::kJpegMemory;
    // The library reduces by 1/2, 1/4 or 1/8 while decoding, at no extra cost.
    if (maxPixels > 0)
        while (info.scale_denom < 8 &&
               double(info.image_width) / info.scale_denom * info.image_height / info.scale_denom > maxPixels)
            info.scale_denom *= 2;
    // CMYK and YCCK come out as CMYK, single-component images as grayscale, and everything else as
    // RGB.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        info.out_color_space = JCS_CMYK;
    else if (info.num_components == 1)
        info.out_color_space = JCS_GRAYSCALE;
    else
        info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // The real output size is only known after start, with scaling applied.
    if (std::size_t(info.output_width) * info.output_height * info.output_components > kMaxDecodedSize) {
        std::snprintf(message, JMSG_LENGTH_MAX, "image too large");
        jpeg_destroy_decompress(&info);
        return false;
    }
    image->width = static_cast<int>(info.output_width);
    image->height = static_cast<int>(info.output_height);
    image->components = info.output_components;
    // Adobe-marked CMYK is flagged so the caller can decide on inversion. The bytes themselves are
    // left as decoded.
    image->adobeInverted = info.saw_Adobe_marker && info.out_color_space == JCS_CMYK;
    image->pixels.resize(std::size_t(info.output_width) * info.output_height * info.output_components);
    const std::size_t stride = std::size_t(info.output_width) * info.output_components;
    // Each scanline is decoded straight into its place in the pixel buffer, one row per call.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image->pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

JpegImage dctDecode(std::string_view data, double maxPixels)
{
    JpegImage image;
    char message[JMSG_LENGTH_MAX] = {};
    // Empty data fails without calling the library. Otherwise the library's message, when there is
    // one, follows the "DCTDecode: " prefix.
    if (data.empty() ||
        !decodeJpeg(reinterpret_cast<const unsigned char *>(data.data()), data.size(), &image, message, maxPixels))
        throw EPDFDecodeError(std::string("DCTDecode: ") + (message[0] ? message : "no image data"));
    return image;
}

// Gives gray or RGB bytes. CMYK is flattened to RGB, and any output pointer may be null.
std::string dctDecodeToBytes(std::string_view data, int *width, int *height, int *components)
{
    JpegImage image = dctDecode(data);
    std::string out;
    if (image.components == 4) {
        out.resize(std::size_t(image.width) * image.height * 3);
        for (std::size_t i = 0, n = std::size_t(image.width) * image.height; i < n; ++i) {
            // As stored: in a PDF the Decode array, not the Adobe marker, says whether CMYK is inverted.
            const int c = image.pixels[i * 4], m = image.pixels[i * 4 + 1], y = image.pixels[i * 4 + 2],
                      k = image.pixels[i * 4 + 3];
            // Each channel is (255 - ink) * (255 - K) / 255. Example: C 0 and K 128 gives
            // 255*127/255 = 127, and full C or full K gives 0.
            out[i * 3] = static_cast<char>((255 - c) * (255 - k) / 255);
            out[i * 3 + 1] = static_cast<char>((255 - m) * (255 - k) / 255);
            out[i * 3 + 2] = static_cast<char>((255 - y) * (255 - k) / 255);
        }
        image.components = 3;
    } else {
        out.assign(reinterpret_cast<const char *>(image.pixels.data()), image.pixels.size());
    }
    if (width)
        *width = image.width;
    if (height)
        *height = image.height;
    if (components)
        *components = image.components;
    return out;
}

} // namespace pdfdecode
