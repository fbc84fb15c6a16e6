#include "png/PNGWriter.h"

#include "compress/ZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace png {

namespace {

void putU32(std::string &out, std::uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    out.append(bytes, 4);
}

void putChunk(std::string &out, const char type[4], std::string_view data)
{
    putU32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.append(type, 4);
    out.append(data);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(out.data() + typeAt), 4);
    // zlib takes lengths as uInt; chunks stay far below 4 GB but are fed in pieces all the same.
    for (std::size_t at = 0; at < data.size();) {
        const std::size_t piece = std::min<std::size_t>(data.size() - at, std::size_t(1) << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data() + at), static_cast<uInt>(piece));
        at += piece;
    }
    putU32(out, static_cast<std::uint32_t>(crc));
}

} // namespace

std::string EncodeRgb(int width, int height, const Xrgb32Row &row, int level)
{
    if (width < 1 || height < 1 || width > (1 << 24) || height > (1 << 24))
        throw std::runtime_error("PNG: picture size out of range");
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Filtered scanlines: a filter byte, then R, G, B. Rows after the first use "Up" (the difference
    // to the row above); a blank row under a blank row becomes zeros that deflate for almost nothing.
    // Every byte is written below, so the buffer is not cleared first.
    const std::size_t rawBytes = static_cast<std::size_t>(height) * (rowBytes + 1);
    std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[rawBytes]);
    const std::uint32_t *prev = nullptr;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t *src = row(y);
        std::uint8_t *out = raw.get() + static_cast<std::size_t>(y) * (rowBytes + 1);
        *out++ = prev ? 2 : 0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x], above = prev ? prev[x] : 0;
            out[3 * x] = static_cast<std::uint8_t>((p >> 16) - (above >> 16));
            out[3 * x + 1] = static_cast<std::uint8_t>((p >> 8) - (above >> 8));
            out[3 * x + 2] = static_cast<std::uint8_t>(p - above);
        }
        prev = src;
    }
    const compression::DeflateResult packed =
        compression::Deflate(std::string_view(reinterpret_cast<const char *>(raw.get()), rawBytes), level);
    if (packed.Status != compression::DeflateStatus::Ok)
        throw std::runtime_error("PNG: compression failed");

    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, static_cast<std::uint32_t>(width));
    putU32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
    putChunk(file, "IHDR", header);
    // IDAT chunks of at most 1 GB, well inside the format's 2^31 - 1 limit.
    std::string_view data(packed.Data);
    do {
        const std::size_t piece = std::min<std::size_t>(data.size(), std::size_t(1) << 30);
        putChunk(file, "IDAT", data.substr(0, piece));
        data.remove_prefix(piece);
    } while (!data.empty());
    putChunk(file, "IEND", {});
    return file;
}

} // namespace png
