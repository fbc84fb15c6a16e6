#include "png/PNGWriter.h"

#include "png/PNGImage.h"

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
        throw EPNGError("PNG: picture size out of range");
    std::string file("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putU32(header, static_cast<std::uint32_t>(width));
    putU32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, adaptive filters, no interlace
    putChunk(file, "IHDR", header);

    // The compressed stream goes into the file as zlib hands it over: an IDAT chunk is opened with
    // a length to be filled in, and closed (length and CRC) when it reaches 1 GB, well inside the
    // format's 2^31 - 1 limit, or when the stream ends. Neither the filtered picture nor the whole
    // compressed stream is held anywhere else.
    constexpr std::size_t kMaxChunk = std::size_t(1) << 30;
    std::size_t chunkAt = 0, chunkSize = 0;
    uLong crc = 0;
    bool chunkOpen = false;
    auto openChunk = [&] {
        chunkAt = file.size();
        putU32(file, 0);
        file.append("IDAT", 4);
        crc = crc32(0L, reinterpret_cast<const Bytef *>("IDAT"), 4);
        chunkSize = 0;
        chunkOpen = true;
    };
    auto closeChunk = [&] {
        const std::uint32_t n = static_cast<std::uint32_t>(chunkSize);
        for (int i = 0; i < 4; ++i)
            file[chunkAt + static_cast<std::size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
        putU32(file, static_cast<std::uint32_t>(crc));
        chunkOpen = false;
    };
    compression::Deflater deflater(level, [&](const std::uint8_t *data, std::size_t size) {
        while (size > 0) {
            if (!chunkOpen)
                openChunk();
            const std::size_t piece = std::min(size, kMaxChunk - chunkSize);
            file.append(reinterpret_cast<const char *>(data), piece);
            crc = crc32(crc, data, static_cast<uInt>(piece));
            chunkSize += piece;
            data += piece;
            size -= piece;
            if (chunkSize == kMaxChunk)
                closeChunk();
        }
    });

    // Filtered scanlines, a row at a time: a filter byte, then R, G, B. Rows after the first use "Up"
    // (the difference to the row above); a blank row under a blank row becomes zeros that deflate
    // for almost nothing. Every byte of the row is written, so it is not cleared first.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::unique_ptr<std::uint8_t[]> line(new std::uint8_t[rowBytes + 1]);
    const std::uint32_t *prev = nullptr;
    for (int y = 0; y < height; ++y) {
        const std::uint32_t *src = row(y);
        std::uint8_t *out = line.get();
        *out++ = prev ? 2 : 0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x], above = prev ? prev[x] : 0;
            out[3 * x] = static_cast<std::uint8_t>((p >> 16) - (above >> 16));
            out[3 * x + 1] = static_cast<std::uint8_t>((p >> 8) - (above >> 8));
            out[3 * x + 2] = static_cast<std::uint8_t>(p - above);
        }
        if (deflater.Feed(line.get(), rowBytes + 1) != compression::DeflateStatus::Ok)
            throw EPNGError("PNG: compression failed");
        prev = src;
    }
    if (deflater.Finish() != compression::DeflateStatus::Ok)
        throw EPNGError("PNG: compression failed");
    if (chunkOpen)
        closeChunk();
    putChunk(file, "IEND", {});
    return file;
}

} // namespace png
