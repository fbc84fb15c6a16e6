#include "png/PNGImage.h"

#include "base/Assert.h"
#include "compress/ZlibStream.h"
#include "platform/ProgramFolder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

const char *const kCorrupted = "Invalid PNG: File corrupted";

[[noreturn]] void corrupted() { throw EPNGError(kCorrupted); }

uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

unsigned channelsOf(uint8_t colorType)
{
    switch (colorType) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 3:
        return 1;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

bool depthAllowed(uint8_t colorType, uint8_t depth)
{
    switch (colorType) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6:
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// ---- standard handlers -------------------------------------------------------------------------

class TZLibHandler final : public TPNGCompressionHandler {
public:
    uint8_t ID() const override { return 0; }

    class ZDecoder final : public Decoder {
    public:
        // The row assembler refuses bytes beyond the picture, so the stream needs no cap of its own.
        ZDecoder() : m_inflater(compression::kUnlimited) {}

        void Feed(const uint8_t *data, size_t size, const TPNGByteSink &sink) override
        {
            // Bytes after the end of the zlib stream carry nothing; they are ignored.
            if (m_inflater.Feed(data, size, sink) == compression::InflateStatus::Corrupt)
                throw EPNGError("PNGFile: Error with ZLib decompression");
        }

        void Finish() override
        {
            if (m_inflater.Status() != compression::InflateStatus::Complete)
                throw EPNGError("PNGFile: EOF not found in ZLib decompression");
        }

    private:
        compression::Inflater m_inflater;
    };

    std::unique_ptr<Decoder> NewDecoder() const override { return std::make_unique<ZDecoder>(); }
};

class TAdaptiveFilterHandler final : public TPNGFilterHandler {
public:
    uint8_t ID() const override { return 0; }

    void Unfilter(uint8_t filterType, uint8_t *row, const uint8_t *prior, size_t size, unsigned bpp) const override
    {
        switch (filterType) {
        case 0: // None
            return;
        case 1: // Sub
            for (size_t i = bpp; i < size; ++i)
                row[i] = uint8_t(row[i] + row[i - bpp]);
            return;
        case 2: // Up
            if (prior)
                for (size_t i = 0; i < size; ++i)
                    row[i] = uint8_t(row[i] + prior[i]);
            return;
        case 3: // Average
            for (size_t i = 0; i < size; ++i) {
                const unsigned left = i >= bpp ? row[i - bpp] : 0;
                const unsigned up = prior ? prior[i] : 0;
                row[i] = uint8_t(row[i] + ((left + up) >> 1));
            }
            return;
        case 4: // Paeth
            for (size_t i = 0; i < size; ++i) {
                const int a = i >= bpp ? row[i - bpp] : 0;
                const int b = prior ? prior[i] : 0;
                const int c = (i >= bpp && prior) ? prior[i - bpp] : 0;
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                row[i] = uint8_t(row[i] + pred);
            }
            return;
        default:
            corrupted();
        }
    }
};

class TNoInterlaceHandler final : public TPNGInterlaceHandler {
public:
    uint8_t ID() const override { return 0; }
    std::vector<Pass> Passes() const override { return {{0, 0, 1, 1}}; }
};

class TAdam7Handler final : public TPNGInterlaceHandler {
public:
    uint8_t ID() const override { return 1; }
    std::vector<Pass> Passes() const override
    {
        return {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    }
};

// Collects inflated bytes into scanlines, unfilters them and puts their pixels in place.
class TRowAssembler {
public:
    TRowAssembler(TPNGImage &image, const TPNGFilterHandler &filter, const TPNGInterlaceHandler &interlace)
        : m_image(image), m_filter(filter)
    {
        for (const auto &p : interlace.Passes()) {
            if (p.DX == 0 || p.DY == 0)
                continue;
            const uint32_t w = image.Width() > p.X0 ? (image.Width() - p.X0 + p.DX - 1) / p.DX : 0;
            const uint32_t h = image.Height() > p.Y0 ? (image.Height() - p.Y0 + p.DY - 1) / p.DY : 0;
            if (w && h)
                m_passes.push_back({p, w, h});
        }
        m_bpp = std::max(1u, image.BitsPerPixel() / 8);
        startPass();
    }

    bool Complete() const { return m_pass >= m_passes.size(); }

    void Put(const uint8_t *data, size_t size)
    {
        while (size > 0) {
            if (Complete())
                throw EPNGError("PNGFile: more image data then expected");
            const size_t n = std::min(size, m_current.size() - m_filled);
            std::memcpy(m_current.data() + m_filled, data, n);
            m_filled += n;
            data += n;
            size -= n;
            if (m_filled == m_current.size())
                finishRow();
        }
    }

private:
    struct PassInfo {
        TPNGInterlaceHandler::Pass pass;
        uint32_t width, height;
    };

    void startPass()
    {
        m_row = 0;
        m_filled = 0;
        m_havePrior = false;
        if (!Complete()) {
            const size_t bytes = 1 + m_image.RowBytesFor(m_passes[m_pass].width);
            m_current.assign(bytes, 0);
            m_prior.assign(bytes, 0);
        }
    }

    void finishRow()
    {
        const PassInfo &info = m_passes[m_pass];
        const size_t bytes = m_current.size() - 1;
        m_filter.Unfilter(m_current[0], m_current.data() + 1, m_havePrior ? m_prior.data() + 1 : nullptr, bytes, m_bpp);
        place(info, m_current.data() + 1);
        m_current.swap(m_prior);
        m_havePrior = true;
        m_filled = 0;
        if (++m_row == info.height) {
            ++m_pass;
            startPass();
        }
    }

    void place(const PassInfo &info, const uint8_t *src)
    {
        const uint32_t y = info.pass.Y0 + m_row * info.pass.DY;
        uint8_t *dst = m_image.Row(y);
        if (info.pass.X0 == 0 && info.pass.DX == 1) {
            std::memcpy(dst, src, m_image.RowBytes());
            return;
        }
        const unsigned bits = m_image.BitsPerPixel();
        if (bits >= 8) {
            const unsigned bpp = bits / 8;
            for (uint32_t i = 0; i < info.width; ++i)
                std::memcpy(dst + static_cast<size_t>(info.pass.X0 + i * info.pass.DX) * bpp,
                            src + static_cast<size_t>(i) * bpp, bpp);
            return;
        }
        const unsigned mask = (1u << bits) - 1;
        for (uint32_t i = 0; i < info.width; ++i) {
            const size_t sbit = static_cast<size_t>(i) * bits;
            const unsigned v = (src[sbit >> 3] >> (8 - bits - (sbit & 7))) & mask;
            const size_t dbit = static_cast<size_t>(info.pass.X0 + i * info.pass.DX) * bits;
            const unsigned shift = 8 - bits - (dbit & 7);
            uint8_t &d = dst[dbit >> 3];
            d = uint8_t((d & ~(mask << shift)) | (v << shift));
        }
    }

    TPNGImage &m_image;
    const TPNGFilterHandler &m_filter;
    std::vector<PassInfo> m_passes;
    size_t m_pass = 0;
    uint32_t m_row = 0;
    unsigned m_bpp = 1;
    std::vector<uint8_t> m_current, m_prior;
    size_t m_filled = 0;
    bool m_havePrior = false;
};

// Reads exactly `size` bytes; false on a short read.
bool readExact(std::istream &stream, uint8_t *dst, size_t size)
{
    stream.read(reinterpret_cast<char *>(dst), static_cast<std::streamsize>(size));
    return static_cast<size_t>(stream.gcount()) == size;
}

std::string programDirectory()
{
    const std::filesystem::path exe = platform::ExecutablePath();
    return exe.empty() ? std::string() : exe.parent_path().string();
}

} // namespace

// ---- image buffer --------------------------------------------------------------------------------

TPNGImage::TPNGImage(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth)
    : m_width(width), m_height(height), m_colorType(colorType), m_bitDepth(bitDepth)
{
    m_channels = channelsOf(colorType);
    if (m_channels == 0)
        throw EPNGError("PNGFile: Invalid Colortype");
    if (!depthAllowed(colorType, bitDepth))
        throw EPNGError("PNGFile: Invalid Bitdepth");
    if (width == 0 || height == 0)
        corrupted();
    m_rowBytes = RowBytesFor(width);
    if (m_rowBytes > MaxBytes / height)
        throw EPNGError("PNGFile: picture too large");
    m_data = std::make_unique_for_overwrite<uint8_t[]>(m_rowBytes * height);
}

size_t TPNGImage::RowBytesFor(uint32_t pixels) const
{
    return (static_cast<size_t>(pixels) * m_channels * m_bitDepth + 7) / 8;
}

// ---- registry ------------------------------------------------------------------------------------

TPNGHandlers::TPNGHandlers()
{
    AddCompression(std::make_shared<TZLibHandler>());
    AddFilter(std::make_shared<TAdaptiveFilterHandler>());
    AddInterlace(std::make_shared<TNoInterlaceHandler>());
    AddInterlace(std::make_shared<TAdam7Handler>());
}

TPNGHandlers &TPNGHandlers::Instance()
{
    static TPNGHandlers instance;
    return instance;
}

void TPNGHandlers::AddCompression(std::shared_ptr<TPNGCompressionHandler> handler)
{
    if (!handler)
        throw EPNGError("PNGFile: cannot add an unassigned handler");
    if (!m_compression.emplace(handler->ID(), handler).second)
        throw EPNGError("PNGFile: cannot add an compression handler with same byte id");
}

void TPNGHandlers::AddFilter(std::shared_ptr<TPNGFilterHandler> handler)
{
    if (!handler)
        throw EPNGError("PNGFile: cannot add an unassigned handler");
    if (!m_filter.emplace(handler->ID(), handler).second)
        throw EPNGError("PNGFile: cannot add a filter handler with same byte id");
}

void TPNGHandlers::AddInterlace(std::shared_ptr<TPNGInterlaceHandler> handler)
{
    if (!handler)
        throw EPNGError("PNGFile: cannot add an unassigned handler");
    if (!m_interlace.emplace(handler->ID(), handler).second)
        throw EPNGError("PNGFile: cannot add an interlace handler with same byte id");
}

std::shared_ptr<TPNGCompressionHandler> TPNGHandlers::Compression(uint8_t id) const
{
    auto it = m_compression.find(id);
    return it == m_compression.end() ? nullptr : it->second;
}

std::shared_ptr<TPNGFilterHandler> TPNGHandlers::Filter(uint8_t id) const
{
    auto it = m_filter.find(id);
    return it == m_filter.end() ? nullptr : it->second;
}

std::shared_ptr<TPNGInterlaceHandler> TPNGHandlers::Interlace(uint8_t id) const
{
    auto it = m_interlace.find(id);
    return it == m_interlace.end() ? nullptr : it->second;
}

// ---- reading -------------------------------------------------------------------------------------

void TPNGFile::Clear()
{
    m_width = m_height = 0;
    m_bitDepth = m_colorType = 0;
    m_compression = m_filter = m_interlace = 0;
    m_palette.clear();
    m_transparentKey = {};
    m_paletteAlpha.clear();
    m_hasTransparency = false;
    m_gamma = 45455;
    m_gammaGiven = false;
    m_image.reset();
}

void TPNGFile::LoadFromStream(std::istream &stream)
{
    Clear();
    try {
        ReadChunks(stream);
    } catch (...) {
        Clear();
        throw;
    }
}

void TPNGFile::LoadFromFile(const std::string &fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        throw EPNGError("PNGFile: cannot open file \"" + fileName + "\"");
    LoadFromStream(in);
}

void TPNGFile::LoadFromResource(const std::string &name)
{
    namespace fs = std::filesystem;
    // Resources are installed beside the program (build tree) or in share/tallywise.
    const std::string file = fs::path(name).extension() == ".png" ? name : name + ".png";
    const std::string dir = programDirectory();
    for (const fs::path &candidate : {fs::path(dir) / file, fs::path(dir) / ".." / "share" / "tallywise" / file}) {
        std::error_code ec;
        if (!dir.empty() && fs::is_regular_file(candidate, ec)) {
            LoadFromFile(candidate.string());
            return;
        }
    }
    throw EPNGError("PNGFile: resource not found: " + name);
}

void TPNGFile::LoadFromMemory(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size), std::ios::binary);
    LoadFromStream(in);
}

void TPNGFile::ReadChunks(std::istream &stream)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t head[8];
    if (!readExact(stream, head, 8) || std::memcmp(head, signature, 8) != 0)
        corrupted();

    std::unique_ptr<TPNGCompressionHandler::Decoder> decoder;
    std::unique_ptr<TRowAssembler> rows;
    std::shared_ptr<TPNGFilterHandler> filter;
    std::shared_ptr<TPNGInterlaceHandler> interlace;
    bool headerSeen = false, paletteSeen = false, transSeen = false;
    bool dataStarted = false, dataEnded = false, imageEnded = false;
    std::vector<uint8_t> data;

    while (!imageEnded) {
        uint8_t lenType[8];
        stream.read(reinterpret_cast<char *>(lenType), 8);
        if (stream.gcount() != 8)
            corrupted(); // the file ends without an IEND chunk
        const uint32_t length = be32(lenType);
        if (length > 0x7FFFFFFFu)
            corrupted();
        const std::string type(reinterpret_cast<const char *>(lenType + 4), 4);

        // Grow the buffer as bytes actually arrive, so a bogus length cannot reserve gigabytes.
        data.clear();
        size_t have = 0;
        while (have < length) {
            const size_t step = std::min<size_t>(length - have, 1u << 20);
            data.resize(have + step);
            if (!readExact(stream, data.data() + have, step))
                corrupted();
            have += step;
        }
        uint8_t crcBytes[4];
        if (!readExact(stream, crcBytes, 4))
            corrupted();
        uLong crc = crc32(0L, lenType + 4, 4);
        if (length)
            crc = crc32(crc, data.data(), static_cast<uInt>(length));
        if (static_cast<uint32_t>(crc) != be32(crcBytes))
            corrupted();

        if (dataStarted && type != "IDAT")
            dataEnded = true;

        if (type == "IHDR") {
            if (headerSeen || length != 13)
                corrupted();
            const uint32_t w = be32(data.data()), h = be32(data.data() + 4);
            const uint8_t depth = data[8], colorType = data[9];
            if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
                corrupted();
            if (channelsOf(colorType) == 0 || !depthAllowed(colorType, depth))
                corrupted();
            m_width = w;
            m_height = h;
            m_bitDepth = depth;
            m_colorType = colorType;
            m_compression = data[10];
            m_filter = data[11];
            m_interlace = data[12];
            const TPNGHandlers &handlers = TPNGHandlers::Instance();
            auto compression = handlers.Compression(m_compression);
            if (!compression)
                throw EPNGError("PNGFile: Cannor read PNG file: unknown compression method");
            filter = handlers.Filter(m_filter);
            if (!filter)
                throw EPNGError("PNGFile: Cannor read PNG file: unknown filter method");
            interlace = handlers.Interlace(m_interlace);
            if (!interlace)
                throw EPNGError("PNGFile: Cannor read PNG file: unknown interlace method");
            m_image = std::make_unique<TPNGImage>(w, h, colorType, depth);
            decoder = compression->NewDecoder();
            rows = std::make_unique<TRowAssembler>(*m_image, *filter, *interlace);
            headerSeen = true;
        } else if (type == "PLTE") {
            if (!headerSeen || paletteSeen || dataStarted)
                corrupted();
            if (m_colorType != 2 && m_colorType != 3 && m_colorType != 6)
                corrupted();
            if (length % 3 != 0 || length > 768)
                corrupted();
            m_palette.resize(length / 3);
            for (size_t i = 0; i < m_palette.size(); ++i)
                m_palette[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2], 255};
            paletteSeen = true;
        } else if (type == "IDAT") {
            if (!headerSeen || (m_colorType == 3 && !paletteSeen) || dataEnded)
                corrupted();
            dataStarted = true;
            decoder->Feed(data.data(), length, [&rows](const uint8_t *bytes, size_t size) { rows->Put(bytes, size); });
        } else if (type == "tRNS") {
            if (!headerSeen || (m_colorType == 3 && !paletteSeen) || dataStarted || transSeen)
                corrupted();
            transSeen = true;
            switch (m_colorType) {
            case 0:
                if (length != 2)
                    corrupted();
                m_transparentKey = {uint16_t((data[0] << 8) | data[1]), 0, 0};
                m_hasTransparency = true;
                break;
            case 2:
                if (length != 6)
                    corrupted();
                m_transparentKey = {uint16_t((data[0] << 8) | data[1]), uint16_t((data[2] << 8) | data[3]),
                                    uint16_t((data[4] << 8) | data[5])};
                m_hasTransparency = true;
                break;
            case 3:
                if (length > m_palette.size())
                    corrupted();
                m_paletteAlpha.assign(data.begin(), data.begin() + length);
                m_hasTransparency = true;
                break;
            default:
                break; // pictures with an alpha channel need no key: ignored
            }
        } else if (type == "gAMA") {
            if (length == 4) {
                m_gamma = be32(data.data());
                m_gammaGiven = true;
            }
        } else if (type == "IEND") {
            if (!headerSeen)
                corrupted();
            decoder->Finish();
            // A complete zlib stream that still leaves rows missing is a damaged file too.
            if (!rows->Complete())
                corrupted();
            imageEnded = true;
        }
        // Any other chunk is skipped.
    }
}

// ---- conversion ----------------------------------------------------------------------------------

const std::array<std::array<uint8_t, 256>, 256> &PremultiplyTable()
{
    static const auto table = [] {
        std::array<std::array<uint8_t, 256>, 256> t{};
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                t[a][c] = uint8_t((c * a + 127) / 255);
        return t;
    }();
    return table;
}

namespace {

// The sample of pixel x in a row of 1, 2, 4 or 8-bit single-channel samples.
inline unsigned lowDepthSample(const uint8_t *row, uint32_t x, unsigned depth)
{
    const size_t bit = static_cast<size_t>(x) * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Expands one image row into 8-bit R, G, B, A.
void expandRow(const TPNGFile &png, const uint8_t *row, uint8_t *out)
{
    const uint32_t width = png.Width();
    const unsigned depth = png.BitDepth();
    const bool trans = png.HasTransparency();
    const auto &key = png.TransparentKey();
    switch (png.ColorType()) {
    case 0: {
        const unsigned scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            unsigned v, g;
            if (depth == 16) {
                v = (unsigned(row[2 * x]) << 8) | row[2 * x + 1];
                g = row[2 * x];
            } else if (depth == 8) {
                v = g = row[x];
            } else {
                v = lowDepthSample(row, x, depth);
                g = v * scale;
            }
            out[0] = out[1] = out[2] = uint8_t(g);
            out[3] = (trans && v == key[0]) ? 0 : 255;
        }
        break;
    }
    case 2:
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            if (depth == 16) {
                const uint8_t *p = row + 6 * static_cast<size_t>(x);
                const unsigned r = (unsigned(p[0]) << 8) | p[1], g = (unsigned(p[2]) << 8) | p[3],
                               b = (unsigned(p[4]) << 8) | p[5];
                out[0] = p[0];
                out[1] = p[2];
                out[2] = p[4];
                out[3] = (trans && r == key[0] && g == key[1] && b == key[2]) ? 0 : 255;
            } else {
                const uint8_t *p = row + 3 * static_cast<size_t>(x);
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = (trans && p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) ? 0 : 255;
            }
        }
        break;
    case 3: {
        const auto &palette = png.Palette();
        const auto &alpha = png.PaletteAlpha();
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const unsigned i = depth == 8 ? row[x] : lowDepthSample(row, x, depth);
            const TDIBPaletteEntry e = i < palette.size() ? palette[i] : TDIBPaletteEntry{0, 0, 0, 255};
            out[0] = e.R;
            out[1] = e.G;
            out[2] = e.B;
            out[3] = i < alpha.size() ? alpha[i] : 255;
        }
        break;
    }
    case 4: {
        const unsigned step = depth == 16 ? 2 : 1;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t *p = row + 2 * step * static_cast<size_t>(x);
            out[0] = out[1] = out[2] = p[0];
            out[3] = p[step];
        }
        break;
    }
    case 6:
        if (depth == 8) {
            std::memcpy(out, row, 4 * static_cast<size_t>(width));
        } else {
            for (uint32_t x = 0; x < width; ++x, out += 4) {
                const uint8_t *p = row + 8 * static_cast<size_t>(x);
                out[0] = p[0];
                out[1] = p[2];
                out[2] = p[4];
                out[3] = p[6];
            }
        }
        break;
    }
}

std::vector<TDIBPaletteEntry> greyPalette(unsigned depth)
{
    const unsigned count = 1u << depth, scale = 255 / (count - 1);
    std::vector<TDIBPaletteEntry> palette(count);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t g = uint8_t(i * scale);
        palette[i] = {g, g, g, 255};
    }
    return palette;
}

} // namespace

TPNGTargetKind TPNGFile::AutomaticKind() const
{
    if (m_colorType == 4 || m_colorType == 6)
        return TPNGTargetKind::Color32;
    return m_hasTransparency ? TPNGTargetKind::Color32 : TPNGTargetKind::Native;
}

TDIBitmap TPNGFile::ToBitmap(TPNGTargetKind kind) const
{
    if (!m_image)
        throw EPNGError("PNGFile: no picture loaded");
    if (kind == TPNGTargetKind::Automatic)
        kind = AutomaticKind();
    const int w = static_cast<int>(m_width), h = static_cast<int>(m_height);

    if (kind == TPNGTargetKind::Native) {
        if (m_colorType == 0 || m_colorType == 3 || m_colorType == 4) {
            // Grey and palette pictures keep their indices; 2-bit widens to 4, 16-bit grey to 8.
            const unsigned depth = m_colorType == 4 ? 8 : std::min<unsigned>(m_bitDepth, 8);
            const int bpp = depth == 2 ? 4 : static_cast<int>(depth);
            TDIBitmap bmp(w, h, bpp);
            bmp.Palette = m_colorType == 3 ? m_palette : greyPalette(depth);
            for (uint32_t y = 0; y < m_height; ++y) {
                const uint8_t *src = m_image->Row(y);
                uint8_t *dst = bmp.Row(static_cast<int>(y));
                if (m_colorType == 4) {
                    const unsigned step = m_bitDepth == 16 ? 4 : 2;
                    for (uint32_t x = 0; x < m_width; ++x)
                        dst[x] = src[step * x];
                } else if (m_bitDepth == 16) {
                    for (uint32_t x = 0; x < m_width; ++x)
                        dst[x] = src[2 * x];
                } else if (m_bitDepth == 2) {
                    for (uint32_t x = 0; x < m_width; ++x) {
                        const unsigned v = lowDepthSample(src, x, 2);
                        dst[x >> 1] |= uint8_t(v << ((x & 1) ? 0 : 4));
                    }
                } else {
                    std::memcpy(dst, src, bmp.Stride());
                    // Keep the unused bits after the last pixel zero.
                    const unsigned usedBits = unsigned((static_cast<size_t>(m_width) * depth) % 8);
                    if (usedBits)
                        dst[bmp.Stride() - 1] &= uint8_t(0xFF00u >> usedBits);
                }
            }
            return bmp;
        }
        kind = TPNGTargetKind::Color24; // red-green-blue pictures
    }

    std::vector<uint8_t> rgba(4 * static_cast<size_t>(m_width));
    const int bits = kind == TPNGTargetKind::Color24 ? 24 : kind == TPNGTargetKind::AlphaMask ? 8 : 32;
    const TDIBAlpha alpha = kind == TPNGTargetKind::Color24         ? TDIBAlpha::None
                            : kind == TPNGTargetKind::AlphaMask     ? TDIBAlpha::Mask
                            : kind == TPNGTargetKind::Premultiplied ? TDIBAlpha::Premultiplied
                                                                    : TDIBAlpha::Straight;
    TDIBitmap bmp(w, h, bits, alpha);
    if (kind == TPNGTargetKind::AlphaMask)
        bmp.Palette = greyPalette(8);
    const auto *table = kind == TPNGTargetKind::Premultiplied ? &PremultiplyTable() : nullptr;
    for (uint32_t y = 0; y < m_height; ++y) {
        expandRow(*this, m_image->Row(y), rgba.data());
        uint8_t *dst = bmp.Row(static_cast<int>(y));
        const uint8_t *p = rgba.data();
        switch (kind) {
        case TPNGTargetKind::Color24:
            for (uint32_t x = 0; x < m_width; ++x, p += 4, dst += 3) {
                dst[0] = p[0];
                dst[1] = p[1];
                dst[2] = p[2];
            }
            break;
        case TPNGTargetKind::AlphaMask:
            for (uint32_t x = 0; x < m_width; ++x)
                dst[x] = p[4 * x + 3];
            break;
        case TPNGTargetKind::Premultiplied:
            for (uint32_t x = 0; x < m_width; ++x, p += 4, dst += 4) {
                const auto &row = (*table)[p[3]];
                dst[0] = row[p[0]];
                dst[1] = row[p[1]];
                dst[2] = row[p[2]];
                dst[3] = p[3];
            }
            break;
        default:
            std::memcpy(dst, p, rgba.size());
            break;
        }
    }
    return bmp;
}

void TPNGFile::LoadFileToBitmap(const std::string &fileName, TDIBitmap *bitmap)
{
    TW_ASSERT(bitmap != nullptr, "UnitPNG");
    TPNGFile png;
    png.LoadFromFile(fileName);
    *bitmap = png.ToBitmap(TPNGTargetKind::Automatic);
}
