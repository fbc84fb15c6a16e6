/*
 * Test helpers that make and check PNG byte streams. Builder starts with the PNG signature and
 * appends chunks, each with its length and CRC, so tests can hand-build valid or deliberately odd
 * files. fixCrcs recomputes every chunk CRC after a test has edited bytes in place. libpngDecode
 * decodes a stream through libpng into 8-bit RGBA rows as a reference to compare the bitmap
 * decoder against.
 */
#include "PngTestFiles.h"

#include "png/DIBitmap.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pngtest {

Bytes pixelBytes(const TDIBitmap &bitmap) { return Bytes(bitmap.Pixels().begin(), bitmap.Pixels().end()); }

Bytes readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PNG stores its integers most significant byte first.
static void put32(Bytes &b, uint32_t v)
{
    b.push_back(uint8_t(v >> 24));
    b.push_back(uint8_t(v >> 16));
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

Builder::Builder()
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    bytes.assign(signature, signature + 8);
}

Builder &Builder::chunk(const std::string &type, const Bytes &data)
{
    put32(bytes, static_cast<uint32_t>(data.size()));
    const size_t typeAt = bytes.size();
    bytes.insert(bytes.end(), type.begin(), type.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    // The CRC covers the four type bytes and the data but not the length, hence the count starts
    // at typeAt and spans 4 + data.size().
    put32(bytes, static_cast<uint32_t>(crc32(0, bytes.data() + typeAt, static_cast<uInt>(4 + data.size()))));
    return *this;
}

Builder &Builder::ihdr(uint32_t w, uint32_t h, uint8_t depth, uint8_t colorType, uint8_t compression, uint8_t filter,
                       uint8_t interlace)
{
    Bytes d;
    put32(d, w);
    put32(d, h);
    d.insert(d.end(), {depth, colorType, compression, filter, interlace});
    return chunk("IHDR", d);
}

Bytes zlibCompress(const Bytes &raw)
{
    // compressBound gives the worst-case output size, and the buffer is then cut to the size
    // compress2 reports; 9 is zlib's strongest level.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

Builder &Builder::idat(const Bytes &scanlines) { return chunk("IDAT", zlibCompress(scanlines)); }

void fixCrcs(Bytes &png)
{
    // Starts past the 8-byte signature; each chunk takes 12 bytes (length, type, CRC) plus its
    // data.
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t len =
            (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) | (uint32_t(png[at + 2]) << 8) | png[at + 3];
        // Stops at the first chunk whose stated length runs past the end, leaving it and anything
        // after it untouched.
        if (len > png.size() || at + 12 + len > png.size())
            return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + at + 4, 4 + len));
        uint8_t *p = png.data() + at + 8 + len;
        p[0] = uint8_t(crc >> 24);
        p[1] = uint8_t(crc >> 16);
        p[2] = uint8_t(crc >> 8);
        p[3] = uint8_t(crc);
        at += 12 + len;
    }
}

namespace {
struct Reader {
    const Bytes *data;
    size_t at;
};
void readCallback(png_structp png, png_bytep out, png_size_t size)
{
    auto *r = static_cast<Reader *>(png_get_io_ptr(png));
    // A request past the buffer raises a libpng error, so a truncated stream jumps out through
    // errorCallback instead of reading past the end.
    if (r->at + size > r->data->size())
        png_error(png, "read past end");
    std::memcpy(out, r->data->data() + r->at, size);
    r->at += size;
}
void errorCallback(png_structp png, png_const_charp message)
{
    auto *text = static_cast<std::string *>(png_get_error_ptr(png));
    *text = message;
    // The message is stored first because png_longjmp never returns; control goes back to the
    // setjmp in libpngDecode.
    png_longjmp(png, 1);
}
void warningCallback(png_structp, png_const_charp) {}
} // namespace

bool libpngDecode(const Bytes &data, uint32_t &width, uint32_t &height, Bytes &rgba, std::string &error,
                  bool displayGamma)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, errorCallback, warningCallback);
    png_infop info = png_create_info_struct(png);
    Reader reader{&data, 0};
    std::vector<png_bytep> rows;
    // The jump target must be set before any libpng call that can fail; a jump lands here, frees
    // both structures and reports failure.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, readCallback);
    png_read_info(png, info);
    width = png_get_image_width(png, info);
    height = png_get_image_height(png, info);
    // Palette and low-depth images are expanded, 16-bit samples cut to 8, gray turned to RGB, and
    // opaque alpha added, so every pixel comes out as 4 bytes.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Interlaced images are assembled into full rows by png_read_image.
    png_set_interlace_handling(png);
    if (displayGamma) {
        // libpng's own idiom: the file's gamma when it has one, else that of sRGB.
        double fileGamma = 0.45455;
        png_get_gAMA(png, info, &fileGamma);
        png_set_gamma(png, 2.2, fileGamma);
    }
    // Applies the transforms above before the row layout is used.
    png_read_update_info(png, info);
    rgba.assign(size_t(width) * height * 4, 0);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = rgba.data() + size_t(y) * width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace pngtest
