/*
 * Loads a report picture into a TDIBitmap by picking a decoder from the lower-cased file
 * extension, and gives the size that fits it into a square box. JPEG goes through libjpeg, whose
 * fatal errors are turned into a longjmp back into LoadJPEGPicture and rethrown as
 * EReportPictureError. PNG is handed to TPNGFile. Anything else is parsed by hand as a bitmap file
 * held wholly in memory, with each header field and the row area checked against the file size
 * before use.
 */
#include "pdf/ReportPicture.h"

#include "pdf/PDFReport.h"
#include "platform/InputFile.h"
#include "png/PNGImage.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Returns the extension with its dot, for example ".JPG" becomes ".jpg"; a name without an
// extension gives an empty string and so falls through to the bitmap loader.
std::string lowerExtension(const std::string &fileName)
{
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// base must stay the first member: jpegErrorExit casts the library's jpeg_error_mgr pointer back
// to TJpegError to reach jump and message.
struct TJpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default fatal handler, which would end the process. It formats the error into
// message and jumps back to the setjmp in LoadJPEGPicture, which destroys the decompressor and
// throws.
void jpegErrorExit(j_common_ptr info)
{
    auto *err = reinterpret_cast<TJpegError *>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Drops warnings and trace output instead of printing them.
void jpegSilence(j_common_ptr, int) {}

// Little-endian reads, as bitmap headers store their fields.
uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

// The longer side becomes box and the other is scaled in proportion; 400×200 into 100 gives
// 100×50. A square picture takes the second branch and gets box by box.
TFittedSize FitPicture(int width, int height, int box)
{
    if (width > height)
        return {box, MulDiv(box, height, width)};
    return {MulDiv(box, width, height), box};
}

TDIBitmap LoadReportPicture(const std::string &fileName)
{
    const std::string ext = lowerExtension(fileName);
    if (ext == ".jpg" || ext == ".jpeg")
        return LoadJPEGPicture(fileName);
    if (ext == ".png") {
        TDIBitmap bitmap;
        TPNGFile::LoadFileToBitmap(fileName, &bitmap);
        return bitmap;
    }
    return LoadBMPPicture(fileName);
}

TDIBitmap LoadJPEGPicture(const std::string &fileName)
{
    // Refuses a folder name before fopen tries to open it.
    platform::RefuseFolder(fileName);
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file)
        throw EReportPictureError("cannot open \"" + fileName + "\"");
    jpeg_decompress_struct info;
    TJpegError err;
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = jpegErrorExit;
    err.base.emit_message = jpegSilence;
    // Everything that must be cleaned up after a longjmp lives outside this frame's automatic
    // C++ objects: the picture is built in `result`, declared before setjmp.
    TDIBitmap result;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        throw EReportPictureError(std::string("JPEG: ") + err.message);
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file.get());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB; // grey and CMYK/YCCK pictures come out as RGB too
    jpeg_start_decompress(&info);
    // Anything that did not come out as three components per pixel, or is wider or taller than
    // 30000 pixels, is refused before the bitmap is allocated.
    if (info.output_components != 3 || info.output_width > 30000 || info.output_height > 30000) {
        jpeg_destroy_decompress(&info);
        throw EReportPictureError("JPEG: unsupported picture");
    }
    result = TDIBitmap(static_cast<int>(info.output_width), static_cast<int>(info.output_height), 24);
    // One scanline per call, decoded straight into the bitmap's row of the same index.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = result.Row(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return result;
}

TDIBitmap LoadBMPPicture(const std::string &fileName)
{
    std::ifstream in = platform::OpenInputFile(fileName);
    if (!in)
        throw EReportPictureError("cannot open \"" + fileName + "\"");
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto *p = reinterpret_cast<const uint8_t *>(data.data());
    const size_t size = data.size();
    auto bad = [] { return EReportPictureError("BMP: not a supported bitmap file"); };
    if (size < 14 + 40 || p[0] != 'B' || p[1] != 'M')
        throw bad();
    // Header offsets: 10 pixel data start, 14 info header size, 18 width, 22 height (negative
    // means rows stored top-down), 28 bits per pixel, 30 compression, 46 palette size. The 54-byte
    // minimum covers the 14-byte file header and a 40-byte info header.
    const uint32_t pixelOffset = le32(p + 10);
    const uint32_t headerSize = le32(p + 14);
    if (headerSize < 40 || 14 + size_t(headerSize) > size)
        throw bad();
    const int32_t width = static_cast<int32_t>(le32(p + 18));
    const int32_t rawHeight = static_cast<int32_t>(le32(p + 22));
    const uint16_t bits = le16(p + 28);
    const uint32_t compression = le32(p + 30);
    uint32_t colorsUsed = le32(p + 46);
    if (width <= 0 || rawHeight == 0 || rawHeight == INT32_MIN || width > 30000 || std::abs(rawHeight) > 30000)
        throw bad();
    // Uncompressed only (BI_RGB; BI_BITFIELDS with the standard masks reads the same for 32 bits).
    if (!(compression == 0 || (compression == 3 && bits == 32)))
        throw bad();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw bad();
    const bool topDown = rawHeight < 0;
    const int height = std::abs(rawHeight);
    // Rows are padded to a multiple of 4 bytes: width 10 at 24 bits needs 30 bytes and takes 32.
    const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
    // The pixel area must lie wholly inside the file, so later row reads stay in bounds.
    if (pixelOffset > size || stride * height > size - pixelOffset)
        throw bad();

    TDIBitmap bmp(width, height, bits == 32 ? 24 : bits);
    if (bits <= 8) {
        // A zero or too large palette count is taken as the full 2^bits entries. Entries are
        // stored blue, green, red, reserved, and become red, green, blue with alpha 255.
        if (colorsUsed == 0 || colorsUsed > (1u << bits))
            colorsUsed = 1u << bits;
        const size_t paletteAt = 14 + headerSize;
        if (paletteAt + 4 * size_t(colorsUsed) > pixelOffset)
            throw bad();
        for (uint32_t i = 0; i < colorsUsed; ++i) {
            const uint8_t *e = p + paletteAt + 4 * i;
            bmp.Palette.push_back({e[2], e[1], e[0], 255});
        }
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the last row first, so row y is read from height-1-y unless the
        // height was negative.
        const uint8_t *src = p + pixelOffset + stride * size_t(topDown ? y : height - 1 - y);
        uint8_t *dst = bmp.Row(y);
        // Paletted rows are copied as they are; 24- and 32-bit pixels are reordered from
        // blue-green-red into three-byte red-green-blue, and the fourth byte of 32-bit pixels is
        // dropped.
        if (bits <= 8) {
            std::memcpy(dst, src, bmp.Stride());
        } else {
            const int step = bits / 8;
            for (int x = 0; x < width; ++x) {
                dst[3 * x] = src[step * x + 2];
                dst[3 * x + 1] = src[step * x + 1];
                dst[3 * x + 2] = src[step * x];
            }
        }
    }
    return bmp;
}
