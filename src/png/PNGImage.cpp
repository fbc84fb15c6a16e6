#include "png/PNGImage.h"

#include "base/Assert.h"
#include "compress/ZlibStream.h"
#include "platform/InputFile.h"
#include "platform/PlatformTrace.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

const char *const kCorrupted = "Invalid PNG: File corrupted";

// Every format error names its fault after the common text, so a refusal says what is wrong.
[[noreturn]] void corrupted(const std::string &fault) { throw EPNGError(std::string(kCorrupted) + ": " + fault); }

// The largest picture decoded, counted as its 32-bit RGBA result whatever kind is asked for: a
// logo or an icon strip is far below it, and a header claiming more is refused before allocating.
constexpr uint64_t kMaxDecodedPixels = uint64_t(1) << 26; // 64 megapixels, 256 MB as RGBA

std::string chunkName(const std::string &type)
{
    std::string name;
    for (const char c : type)
        name += c >= 0x20 && c < 0x7F ? c : '?';
    return name;
}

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

// Sub, Average and Paeth carry a dependency from each pixel to the next, so they run a pixel (bpp
// bytes) at a time, the bytes of a pixel independent of each other; Up has none and runs over the
// whole row. `size` is a whole number of pixels.
template <unsigned Bpp> void unfilterSub(uint8_t *row, size_t size)
{
    for (size_t i = Bpp; i < size; i += Bpp)
        for (unsigned k = 0; k < Bpp; ++k)
            row[i + k] = uint8_t(row[i + k] + row[i + k - Bpp]);
}

void unfilterUp(uint8_t *__restrict row, const uint8_t *__restrict prior, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        row[i] = uint8_t(row[i] + prior[i]);
}

template <unsigned Bpp> void unfilterAverage(uint8_t *row, const uint8_t *prior, size_t size)
{
    if (!prior) {
        for (size_t i = Bpp; i < size; i += Bpp)
            for (unsigned k = 0; k < Bpp; ++k)
                row[i + k] = uint8_t(row[i + k] + (row[i + k - Bpp] >> 1));
        return;
    }
    for (unsigned k = 0; k < Bpp; ++k)
        row[k] = uint8_t(row[k] + (prior[k] >> 1));
    for (size_t i = Bpp; i < size; i += Bpp)
        for (unsigned k = 0; k < Bpp; ++k)
            row[i + k] = uint8_t(row[i + k] + ((unsigned(row[i + k - Bpp]) + prior[i + k]) >> 1));
}

// The Paeth predictor: of left, up and upper left, the one nearest to left + up - upper left,
// ties in that order.
inline int paeth(int a, int b, int c)
{
    int pa = std::abs(b - c);
    const int pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pb < pa) {
        a = b;
        pa = pb;
    }
    return pc < pa ? c : a;
}

template <unsigned Bpp> void unfilterPaeth(uint8_t *row, const uint8_t *prior, size_t size)
{
    if (!prior) { // upper row all zero: the predictor is the left pixel
        unfilterSub<Bpp>(row, size);
        return;
    }
    for (unsigned k = 0; k < Bpp; ++k)
        row[k] = uint8_t(row[k] + prior[k]);
    for (size_t i = Bpp; i < size; i += Bpp)
        for (unsigned k = 0; k < Bpp; ++k)
            row[i + k] = uint8_t(row[i + k] + paeth(row[i + k - Bpp], prior[i + k], prior[i + k - Bpp]));
}

#if defined(__SSE2__)
// Three- and four-byte pixels (8-bit RGB and RGBA, the common photographs) a whole pixel per
// instruction, in 16-bit lanes. Four pixels are loaded and stored together and the running left
// pixel stays in a register: writing a pixel and reading it back from memory would stall on every
// pixel.
struct TSse2Lanes {
    __m128i a = _mm_setzero_si128(); // the left pixel, unfiltered
    __m128i c = _mm_setzero_si128(); // the upper left pixel
};

inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// mask ? y : x, lane by lane.
inline __m128i select16(__m128i mask, __m128i x, __m128i y)
{
    return _mm_or_si128(_mm_andnot_si128(mask, x), _mm_and_si128(mask, y));
}

// One pixel: x the filtered bytes, b the pixel above, both in 16-bit lanes; returns the pixel.
template <uint8_t Type> inline __m128i unfilterLanes(__m128i x, __m128i b, TSse2Lanes &s)
{
    const __m128i low = _mm_set1_epi16(0xFF);
    if constexpr (Type == 1) {
        s.a = _mm_and_si128(_mm_add_epi16(x, s.a), low);
    } else if constexpr (Type == 3) {
        s.a = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(s.a, b), 1)), low);
    } else {
        const __m128i bc = _mm_sub_epi16(b, s.c), ac = _mm_sub_epi16(s.a, s.c);
        const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
        __m128i pred = select16(_mm_cmplt_epi16(pb, pa), s.a, b);
        pred = select16(_mm_cmplt_epi16(pc, _mm_min_epi16(pa, pb)), pred, s.c);
        s.a = _mm_and_si128(_mm_add_epi16(x, pred), low);
        s.c = b;
    }
    return s.a;
}

// Sub (1), Average (3) or Paeth (4) over a row of Bpp-byte pixels; a missing prior row reads as
// zeros, which turns each filter into its first-row form.
template <unsigned Bpp, uint8_t Type> void unfilterSse2(uint8_t *row, const uint8_t *prior, size_t size)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i pixelMask = _mm_cvtsi32_si128(Bpp == 3 ? 0xFFFFFF : -1);
    TSse2Lanes s;
    size_t i = 0;
    for (; i + 16 <= size; i += 4 * Bpp) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i b = prior ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(prior + i)) : zero;
        __m128i out = zero;
        auto pixel = [&]<int K>() {
            const __m128i xk = _mm_unpacklo_epi8(_mm_srli_si128(x, K * Bpp), zero);
            const __m128i bk = _mm_unpacklo_epi8(_mm_srli_si128(b, K * Bpp), zero);
            const __m128i a = unfilterLanes<Type>(xk, bk, s);
            out = _mm_or_si128(out, _mm_slli_si128(_mm_and_si128(_mm_packus_epi16(a, a), pixelMask), K * Bpp));
        };
        pixel.template operator()<0>();
        pixel.template operator()<1>();
        pixel.template operator()<2>();
        pixel.template operator()<3>();
        if constexpr (Bpp == 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), out);
        } else {
            // Twelve bytes only: the next block's load must not overlap this store.
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + i), out);
            const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
            std::memcpy(row + i + 8, &last, 4);
        }
    }
    // The last few pixels one at a time.
    for (; i < size; i += Bpp) {
        uint32_t xv = 0, bv = 0;
        std::memcpy(&xv, row + i, Bpp);
        if (prior)
            std::memcpy(&bv, prior + i, Bpp);
        const __m128i a = unfilterLanes<Type>(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(xv)), zero),
                                              _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bv)), zero), s);
        const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(a, a)));
        std::memcpy(row + i, &v, Bpp);
    }
}
#endif

template <unsigned Bpp> void unfilterPixels(uint8_t filterType, uint8_t *row, const uint8_t *prior, size_t size)
{
#if defined(__SSE2__)
    if constexpr (Bpp == 3 || Bpp == 4) {
        switch (filterType) {
        case 1:
            unfilterSse2<Bpp, 1>(row, nullptr, size);
            return;
        case 3:
            unfilterSse2<Bpp, 3>(row, prior, size);
            return;
        case 4:
            unfilterSse2<Bpp, 4>(row, prior, size);
            return;
        default:
            break;
        }
    }
#endif
    switch (filterType) {
    case 0: // None
        return;
    case 1:
        unfilterSub<Bpp>(row, size);
        return;
    case 2:
        if (prior)
            unfilterUp(row, prior, size);
        return;
    case 3:
        unfilterAverage<Bpp>(row, prior, size);
        return;
    case 4:
        unfilterPaeth<Bpp>(row, prior, size);
        return;
    default:
        corrupted("filter type " + std::to_string(filterType) + " of a row is not 0 to 4");
    }
}

class TAdaptiveFilterHandler final : public TPNGFilterHandler {
public:
    uint8_t ID() const override { return 0; }

    void Unfilter(uint8_t filterType, uint8_t *row, const uint8_t *prior, size_t size, unsigned bpp) const override
    {
        switch (bpp) {
        case 1:
            return unfilterPixels<1>(filterType, row, prior, size);
        case 2:
            return unfilterPixels<2>(filterType, row, prior, size);
        case 3:
            return unfilterPixels<3>(filterType, row, prior, size);
        case 4:
            return unfilterPixels<4>(filterType, row, prior, size);
        case 6:
            return unfilterPixels<6>(filterType, row, prior, size);
        case 8:
            return unfilterPixels<8>(filterType, row, prior, size);
        default:
            corrupted("no PNG format has " + std::to_string(bpp) + " bytes per pixel");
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

// The shape of the picture's rows: what the row assembler needs of the header.
struct TRowFormat {
    uint32_t Width, Height;
    unsigned Channels, Depth;
    unsigned BitsPerPixel() const { return Channels * Depth; }
    size_t RowBytesFor(uint32_t pixels) const { return (static_cast<size_t>(pixels) * Channels * Depth + 7) / 8; }
};

// The row shape of a header, or the error that refuses it: an impossible format, or a picture
// larger than we hold (checked before any allocation).
TRowFormat checkedFormat(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth)
{
    const unsigned channels = channelsOf(colorType);
    if (channels == 0)
        throw EPNGError("PNGFile: Invalid Colortype");
    if (!depthAllowed(colorType, bitDepth))
        throw EPNGError("PNGFile: Invalid Bitdepth");
    if (width == 0 || height == 0)
        corrupted(width == 0 ? "width is 0" : "height is 0");
    const TRowFormat format{width, height, channels, bitDepth};
    if (uint64_t(width) * height > kMaxDecodedPixels || format.RowBytesFor(width) > TPNGImage::MaxBytes / height)
        throw EPNGError("PNGFile: picture too large: " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels (at most " + std::to_string(kMaxDecodedPixels) + " pixels are decoded)");
    return format;
}

// Where unfiltered rows go: the picture at its own depth, or a bitmap of the caller's kind.
class TRowTarget {
public:
    virtual ~TRowTarget() = default;
    // Memory for row y of a full-width pass whose bytes may be unfiltered right where they stay
    // (the layout is the one of the stream); nullptr when the row must be converted.
    virtual uint8_t *DirectRow(uint32_t y) = 0;
    // Puts a converted row of `count` pixels of a pass, the first at x0, the next every dx pixels.
    virtual void PutRow(uint32_t y, const uint8_t *row, uint32_t count, uint32_t x0, uint32_t dx) = 0;
};

// Collects inflated bytes into scanlines, unfilters them and hands them to the target.
class TRowAssembler {
public:
    TRowAssembler(const TRowFormat &format, const TPNGFilterHandler &filter, const TPNGInterlaceHandler &interlace,
                  TRowTarget &target)
        : m_format(format), m_filter(filter), m_target(target)
    {
        for (const auto &p : interlace.Passes()) {
            if (p.DX == 0 || p.DY == 0)
                continue;
            const uint32_t w = format.Width > p.X0 ? (format.Width - p.X0 + p.DX - 1) / p.DX : 0;
            const uint32_t h = format.Height > p.Y0 ? (format.Height - p.Y0 + p.DY - 1) / p.DY : 0;
            if (w && h)
                m_passes.push_back({p, w, h});
        }
        m_bpp = std::max(1u, format.BitsPerPixel() / 8);
        startPass();
    }

    bool Complete() const { return m_pass >= m_passes.size(); }

    void Put(const uint8_t *data, size_t size)
    {
        while (size > 0) {
            if (Complete())
                throw EPNGError("PNGFile: more image data then expected");
            if (!m_inRow) {
                startRow(*data++);
                --size;
                continue;
            }
            const size_t n = std::min(size, m_rowBytes - m_filled);
            std::memcpy(m_dst + m_filled, data, n);
            m_filled += n;
            data += n;
            size -= n;
            if (m_filled == m_rowBytes)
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
        m_prior = nullptr;
        if (!Complete()) {
            m_rowBytes = m_format.RowBytesFor(m_passes[m_pass].width);
            // Two rows that take turns as the current and the prior one when rows are converted.
            m_scratch.resize(2 * m_rowBytes);
        }
    }

    // The filter byte came in: the row's bytes go straight to the target where they can.
    void startRow(uint8_t filterType)
    {
        const PassInfo &info = m_passes[m_pass];
        m_filterType = filterType;
        m_y = info.pass.Y0 + m_row * info.pass.DY;
        m_direct = info.pass.X0 == 0 && info.pass.DX == 1 ? m_target.DirectRow(m_y) : nullptr;
        m_dst = m_direct ? m_direct : m_scratch.data() + (m_prior == m_scratch.data() ? m_rowBytes : 0);
        m_filled = 0;
        m_inRow = true;
    }

    void finishRow()
    {
        const PassInfo &info = m_passes[m_pass];
        m_filter.Unfilter(m_filterType, m_dst, m_prior, m_rowBytes, m_bpp);
        if (!m_direct)
            m_target.PutRow(m_y, m_dst, info.width, info.pass.X0, info.pass.DX);
        m_prior = m_dst;
        m_filled = 0;
        m_inRow = false;
        if (++m_row == info.height) {
            ++m_pass;
            startPass();
        }
    }

    TRowFormat m_format;
    const TPNGFilterHandler &m_filter;
    TRowTarget &m_target;
    std::vector<PassInfo> m_passes;
    size_t m_pass = 0;
    uint32_t m_row = 0, m_y = 0;
    unsigned m_bpp = 1;
    size_t m_rowBytes = 0, m_filled = 0;
    uint8_t m_filterType = 0;
    bool m_inRow = false; // the row's filter byte has come
    std::vector<uint8_t> m_scratch;
    uint8_t *m_dst = nullptr, *m_direct = nullptr;
    const uint8_t *m_prior = nullptr;
};

// Rows into the picture at its own depth: a full-width row is unfiltered in place, the pixels of
// an interlace pass are spread to their places.
class TImageTarget final : public TRowTarget {
public:
    explicit TImageTarget(TPNGImage &image) : m_image(image) {}

    uint8_t *DirectRow(uint32_t y) override { return m_image.Row(y); }

    void PutRow(uint32_t y, const uint8_t *src, uint32_t count, uint32_t x0, uint32_t dx) override
    {
        uint8_t *dst = m_image.Row(y);
        const unsigned bits = m_image.BitsPerPixel();
        if (bits >= 8) {
            const unsigned bpp = bits / 8;
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(dst + static_cast<size_t>(x0 + i * dx) * bpp, src + static_cast<size_t>(i) * bpp, bpp);
            return;
        }
        const unsigned mask = (1u << bits) - 1;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t sbit = static_cast<size_t>(i) * bits;
            const unsigned v = (src[sbit >> 3] >> (8 - bits - (sbit & 7))) & mask;
            const size_t dbit = static_cast<size_t>(x0 + i * dx) * bits;
            const unsigned shift = 8 - bits - (dbit & 7);
            uint8_t &d = dst[dbit >> 3];
            d = uint8_t((d & ~(mask << shift)) | (v << shift));
        }
    }

private:
    TPNGImage &m_image;
};

// Rows converted into a bitmap of `kind` as they are decoded (defined with the conversions).
std::unique_ptr<TRowTarget> newBitmapTarget(const TPNGFile &png, TPNGTargetKind kind, TDIBitmap &bitmap);

// Reads exactly `size` bytes; false on a short read.
bool readExact(std::istream &stream, uint8_t *dst, size_t size)
{
    stream.read(reinterpret_cast<char *>(dst), static_cast<std::streamsize>(size));
    return static_cast<size_t>(stream.gcount()) == size;
}

} // namespace

// ---- image buffer --------------------------------------------------------------------------------

TPNGImage::TPNGImage(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth)
    : m_width(width), m_height(height), m_colorType(colorType), m_bitDepth(bitDepth)
{
    m_channels = checkedFormat(width, height, colorType, bitDepth).Channels;
    m_rowBytes = RowBytesFor(width);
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
    m_srgbGiven = false;
    m_image.reset();
}

void TPNGFile::LoadFromStream(std::istream &stream)
{
    Clear();
    try {
        ReadChunks(stream, nullptr, TPNGTargetKind::Automatic);
    } catch (...) {
        Clear();
        throw;
    }
}

TDIBitmap TPNGFile::DecodeStream(std::istream &stream, TPNGTargetKind kind)
{
    Clear();
    TDIBitmap bitmap;
    try {
        ReadChunks(stream, &bitmap, kind);
    } catch (...) {
        Clear();
        throw;
    }
    return bitmap;
}

TDIBitmap TPNGFile::DecodeFile(const std::string &fileName, TPNGTargetKind kind)
{
    std::ifstream in = platform::OpenInputFile(fileName);
    if (!in)
        throw EPNGError("PNGFile: cannot open file \"" + fileName + "\"");
    return DecodeStream(in, kind);
}

TDIBitmap TPNGFile::DecodeMemory(const uint8_t *data, size_t size, TPNGTargetKind kind)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size), std::ios::binary);
    return DecodeStream(in, kind);
}

void TPNGFile::LoadFromFile(const std::string &fileName)
{
    std::ifstream in = platform::OpenInputFile(fileName);
    if (!in)
        throw EPNGError("PNGFile: cannot open file \"" + fileName + "\"");
    LoadFromStream(in);
}

void TPNGFile::LoadFromMemory(const uint8_t *data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size), std::ios::binary);
    LoadFromStream(in);
}

void TPNGFile::ReadChunks(std::istream &stream, TDIBitmap *bitmap, TPNGTargetKind kind)
{
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t head[8];
    if (!readExact(stream, head, 8))
        corrupted("shorter than the 8-byte signature");
    if (std::memcmp(head, signature, 8) != 0)
        corrupted("not the PNG signature");

    std::unique_ptr<TPNGCompressionHandler::Decoder> decoder;
    std::unique_ptr<TRowAssembler> rows;
    std::unique_ptr<TRowTarget> target;
    TRowFormat format{};
    std::shared_ptr<TPNGFilterHandler> filter;
    std::shared_ptr<TPNGInterlaceHandler> interlace;
    bool headerSeen = false, paletteSeen = false, transSeen = false;
    bool dataStarted = false, dataEnded = false, imageEnded = false;
    // Chunk bytes: sized before each read fills them, so not cleared first.
    std::vector<uint8_t, TDIBDefaultInitAllocator<uint8_t>> data;

    while (!imageEnded) {
        uint8_t lenType[8];
        stream.read(reinterpret_cast<char *>(lenType), 8);
        if (stream.gcount() != 8)
            corrupted(stream.gcount() == 0 ? "the file ends without an IEND chunk" : "the file ends inside a chunk");
        const uint32_t length = be32(lenType);
        const std::string type(reinterpret_cast<const char *>(lenType + 4), 4);
        if (length > 0x7FFFFFFFu)
            corrupted("chunk " + chunkName(type) + " claims a length of " + std::to_string(length));

        // Grow the buffer as bytes actually arrive, so a bogus length cannot reserve gigabytes.
        data.clear();
        size_t have = 0;
        while (have < length) {
            const size_t step = std::min<size_t>(length - have, 1u << 20);
            data.resize(have + step);
            if (!readExact(stream, data.data() + have, step))
                corrupted("chunk " + chunkName(type) + " claims " + std::to_string(length) +
                          " bytes but the file ends before them");
            have += step;
        }
        uint8_t crcBytes[4];
        if (!readExact(stream, crcBytes, 4))
            corrupted("the file ends inside the CRC of chunk " + chunkName(type));
        uLong crc = crc32(0L, lenType + 4, 4);
        if (length)
            crc = crc32(crc, data.data(), static_cast<uInt>(length));
        if (static_cast<uint32_t>(crc) != be32(crcBytes)) {
            // As libpng does: a damaged ancillary chunk (lower-case first letter) is dropped with a
            // warning, a damaged critical one refuses the picture.
            if (lenType[4] & 0x20) {
                platform::trace("PNG: ancillary chunk " + chunkName(type) + " has a wrong CRC and is ignored");
                continue;
            }
            corrupted("CRC of chunk " + chunkName(type) + " is wrong");
        }

        if (dataStarted && type != "IDAT")
            dataEnded = true;

        if (type == "IHDR") {
            if (headerSeen)
                corrupted("a second IHDR chunk");
            if (length != 13)
                corrupted("IHDR chunk of length " + std::to_string(length) + " (13 expected)");
            const uint32_t w = be32(data.data()), h = be32(data.data() + 4);
            const uint8_t depth = data[8], colorType = data[9];
            if (w == 0 || h == 0)
                corrupted(w == 0 ? "width is 0" : "height is 0");
            if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
                corrupted("width or height beyond 2^31 - 1");
            if (channelsOf(colorType) == 0)
                corrupted("colour type " + std::to_string(colorType) + " does not exist");
            if (!depthAllowed(colorType, depth))
                corrupted("bit depth " + std::to_string(depth) + " is not allowed for colour type " +
                          std::to_string(colorType));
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
            format = checkedFormat(w, h, colorType, depth);
            // The picture at its own depth only when it is to be kept; a bitmap is made at the first
            // IDAT, when the palette and the transparency that decide its kind are known.
            if (!bitmap)
                m_image = std::make_unique<TPNGImage>(w, h, colorType, depth);
            decoder = compression->NewDecoder();
            headerSeen = true;
        } else if (type == "PLTE") {
            if (!headerSeen)
                corrupted("PLTE chunk before IHDR");
            if (paletteSeen)
                corrupted("a second PLTE chunk");
            if (dataStarted)
                corrupted("PLTE chunk after image data");
            if (m_colorType != 2 && m_colorType != 3 && m_colorType != 6)
                corrupted("PLTE chunk in a picture of colour type " + std::to_string(m_colorType));
            if (length % 3 != 0 || length > 768)
                corrupted("PLTE chunk of length " + std::to_string(length) +
                          " is not a whole number of at most 256 entries");
            m_palette.resize(length / 3);
            for (size_t i = 0; i < m_palette.size(); ++i)
                m_palette[i] = {data[3 * i], data[3 * i + 1], data[3 * i + 2], 255};
            paletteSeen = true;
        } else if (type == "IDAT") {
            if (!headerSeen)
                corrupted("IDAT chunk before IHDR");
            if (m_colorType == 3 && !paletteSeen)
                corrupted("palette picture without a PLTE chunk before its image data");
            if (dataEnded)
                corrupted("IDAT chunks not consecutive");
            dataStarted = true;
            if (!rows) {
                target = bitmap ? newBitmapTarget(*this, kind, *bitmap) : std::make_unique<TImageTarget>(*m_image);
                rows = std::make_unique<TRowAssembler>(format, *filter, *interlace, *target);
            }
            decoder->Feed(data.data(), length, [&rows](const uint8_t *bytes, size_t size) { rows->Put(bytes, size); });
        } else if (type == "tRNS") {
            if (!headerSeen)
                corrupted("tRNS chunk before IHDR");
            if (m_colorType == 3 && !paletteSeen)
                corrupted("tRNS chunk before PLTE");
            if (dataStarted)
                corrupted("tRNS chunk after image data");
            if (transSeen)
                corrupted("a second tRNS chunk");
            transSeen = true;
            switch (m_colorType) {
            case 0:
                if (length != 2)
                    corrupted("tRNS chunk of length " + std::to_string(length) + " in a grey picture (2 expected)");
                m_transparentKey = {uint16_t((data[0] << 8) | data[1]), 0, 0};
                m_hasTransparency = true;
                break;
            case 2:
                if (length != 6)
                    corrupted("tRNS chunk of length " + std::to_string(length) + " in an RGB picture (6 expected)");
                m_transparentKey = {uint16_t((data[0] << 8) | data[1]), uint16_t((data[2] << 8) | data[3]),
                                    uint16_t((data[4] << 8) | data[5])};
                m_hasTransparency = true;
                break;
            case 3:
                if (length > m_palette.size())
                    corrupted("tRNS chunk with " + std::to_string(length) + " entries for a palette of " +
                              std::to_string(m_palette.size()));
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
        } else if (type == "sRGB") {
            m_srgbGiven = length == 1;
        } else if (type == "IEND") {
            if (!headerSeen)
                corrupted("IEND chunk before IHDR");
            decoder->Finish();
            // A complete zlib stream that still leaves rows missing is a damaged file too.
            if (!rows || !rows->Complete())
                corrupted("image data end before the last row");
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

// Sets pixel x of a row of `bits`-bit samples (most significant bits first) to v.
inline void putLowDepth(uint8_t *row, uint32_t x, unsigned bits, unsigned v)
{
    const size_t bit = static_cast<size_t>(x) * bits;
    const unsigned shift = 8 - bits - (bit & 7);
    uint8_t &d = row[bit >> 3];
    d = uint8_t((d & ~(((1u << bits) - 1) << shift)) | (v << shift));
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

// R, G, B, A as one word laid out in memory in that order.
inline uint32_t rgbaWord(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

// Converts rows of the picture at its own depth into rows of one bitmap kind: the one conversion
// behind ToBitmap and the decode straight into a bitmap.
class TRowConverter {
public:
    // `kind` is resolved (not Automatic).
    TRowConverter(const TPNGFile &png, TPNGTargetKind kind) : m_png(png), m_kind(kind)
    {
        const unsigned type = png.ColorType(), depth = png.BitDepth();
        // Native keeps the indices and grey levels; red-green-blue pictures become 24-bit colour.
        if (m_kind == TPNGTargetKind::Native && type != 0 && type != 3 && type != 4)
            m_kind = TPNGTargetKind::Color24;
        switch (m_kind) {
        case TPNGTargetKind::Native:
            // 2-bit samples widen to 4, 16-bit grey narrows to 8, grey + alpha keeps the grey.
            m_nativeDepth = type == 4 ? 8 : std::min(depth, 8u);
            m_bits = m_nativeDepth == 2 ? 4 : static_cast<int>(m_nativeDepth);
            m_same = depth == 8 && type != 4;
            break;
        case TPNGTargetKind::Color24:
            m_bits = 24;
            m_same = type == 2 && depth == 8;
            break;
        case TPNGTargetKind::AlphaMask:
            m_bits = 8;
            break;
        default:
            m_bits = 32;
            m_same = m_kind == TPNGTargetKind::Color32 && type == 6 && depth == 8;
            break;
        }
        // Palette indices and grey levels up to 8 bits expand through a table.
        if (type == 3) {
            const auto &palette = png.Palette();
            const auto &alpha = png.PaletteAlpha();
            for (unsigned i = 0; i < 256; ++i) {
                const TDIBPaletteEntry e = i < palette.size() ? palette[i] : TDIBPaletteEntry{0, 0, 0, 255};
                m_lut[i] = rgbaWord(e.R, e.G, e.B, i < alpha.size() ? alpha[i] : 255);
            }
            m_useLut = true;
        } else if (type == 0 && depth <= 8) {
            const unsigned count = 1u << depth, scale = 255 / (count - 1);
            for (unsigned v = 0; v < count; ++v) {
                const uint8_t g = uint8_t(v * scale);
                m_lut[v] = rgbaWord(g, g, g, png.HasTransparency() && v == png.TransparentKey()[0] ? 0 : 255);
            }
            m_useLut = true;
        }
    }

    // The bitmap of the whole picture; its memory is not cleared where every byte gets written.
    TDIBitmap NewBitmap() const
    {
        const int w = static_cast<int>(m_png.Width()), h = static_cast<int>(m_png.Height());
        const TDIBAlpha alpha = m_kind == TPNGTargetKind::Native || m_kind == TPNGTargetKind::Color24 ? TDIBAlpha::None
                                : m_kind == TPNGTargetKind::AlphaMask                                 ? TDIBAlpha::Mask
                                : m_kind == TPNGTargetKind::Premultiplied ? TDIBAlpha::Premultiplied
                                                                          : TDIBAlpha::Straight;
        // Pixels below a byte are set bit by bit, so their rows start cleared.
        TDIBitmap bmp = m_bits >= 8 ? TDIBitmap::ForOverwrite(w, h, m_bits, alpha) : TDIBitmap(w, h, m_bits, alpha);
        if (m_kind == TPNGTargetKind::Native)
            bmp.Palette = m_png.ColorType() == 3 ? m_png.Palette() : greyPalette(m_nativeDepth);
        else if (m_kind == TPNGTargetKind::AlphaMask)
            bmp.Palette = greyPalette(8);
        return bmp;
    }

    // True when a row at the picture's depth is already a row of the bitmap.
    bool SameLayout() const { return m_same; }

    // Puts `count` pixels of a row at the picture's depth into the bitmap row dst, at pixels x0,
    // x0 + dx, x0 + 2 dx, ...
    void Convert(const uint8_t *src, uint32_t count, uint8_t *dst, uint32_t x0, uint32_t dx)
    {
        if (m_kind == TPNGTargetKind::Native) {
            convertNative(src, count, dst, x0, dx);
            return;
        }
        if (m_same) {
            const size_t bpp = static_cast<size_t>(m_bits) / 8;
            if (dx == 1)
                std::memcpy(dst + x0 * bpp, src, count * bpp);
            else
                for (uint32_t i = 0; i < count; ++i)
                    std::memcpy(dst + (x0 + i * dx) * bpp, src + i * bpp, bpp);
            return;
        }
        if (m_kind != TPNGTargetKind::Color24 && m_kind != TPNGTargetKind::AlphaMask &&
            m_kind != TPNGTargetKind::Premultiplied && dx == 1) {
            expand(src, count, dst + 4 * static_cast<size_t>(x0)); // straight RGBA: no second pass
            return;
        }
        m_rgba.resize(4 * static_cast<size_t>(count));
        expand(src, count, m_rgba.data());
        const uint8_t *p = m_rgba.data();
        switch (m_kind) {
        case TPNGTargetKind::Color24:
            for (uint32_t i = 0; i < count; ++i, p += 4) {
                uint8_t *d = dst + 3 * static_cast<size_t>(x0 + i * dx);
                d[0] = p[0];
                d[1] = p[1];
                d[2] = p[2];
            }
            break;
        case TPNGTargetKind::AlphaMask:
            for (uint32_t i = 0; i < count; ++i)
                dst[x0 + i * dx] = p[4 * static_cast<size_t>(i) + 3];
            break;
        case TPNGTargetKind::Premultiplied: {
            const auto &table = PremultiplyTable();
            for (uint32_t i = 0; i < count; ++i, p += 4) {
                const auto &row = table[p[3]];
                uint8_t *d = dst + 4 * static_cast<size_t>(x0 + i * dx);
                d[0] = row[p[0]];
                d[1] = row[p[1]];
                d[2] = row[p[2]];
                d[3] = p[3];
            }
            break;
        }
        default:
            for (uint32_t i = 0; i < count; ++i)
                std::memcpy(dst + 4 * static_cast<size_t>(x0 + i * dx), p + 4 * static_cast<size_t>(i), 4);
            break;
        }
    }

private:
    void convertNative(const uint8_t *src, uint32_t count, uint8_t *dst, uint32_t x0, uint32_t dx) const
    {
        const unsigned type = m_png.ColorType(), depth = m_png.BitDepth();
        if (type == 4 || depth == 16) {
            const size_t step = type == 4 ? (depth == 16 ? 4 : 2) : 2; // the grey byte (high byte of 16)
            for (uint32_t i = 0; i < count; ++i)
                dst[x0 + i * dx] = src[step * i];
        } else if (depth == 8) {
            if (dx == 1)
                std::memcpy(dst + x0, src, count);
            else
                for (uint32_t i = 0; i < count; ++i)
                    dst[x0 + i * dx] = src[i];
        } else if (static_cast<int>(depth) == m_bits && x0 == 0 && dx == 1) {
            const size_t bytes = (static_cast<size_t>(count) * depth + 7) / 8;
            std::memcpy(dst, src, bytes);
            // Keep the unused bits after the last pixel zero.
            const unsigned usedBits = unsigned((static_cast<size_t>(count) * depth) % 8);
            if (usedBits)
                dst[bytes - 1] &= uint8_t(0xFF00u >> usedBits);
        } else {
            for (uint32_t i = 0; i < count; ++i)
                putLowDepth(dst, x0 + i * dx, static_cast<unsigned>(m_bits), lowDepthSample(src, i, depth));
        }
    }

    // Expands `count` pixels into 8-bit straight R, G, B, A.
    void expand(const uint8_t *src, uint32_t count, uint8_t *out) const
    {
        const unsigned depth = m_png.BitDepth();
        const bool trans = m_png.HasTransparency();
        const auto &key = m_png.TransparentKey();
        if (m_useLut) {
            if (depth == 8)
                for (uint32_t x = 0; x < count; ++x)
                    std::memcpy(out + 4 * static_cast<size_t>(x), &m_lut[src[x]], 4);
            else
                for (uint32_t x = 0; x < count; ++x)
                    std::memcpy(out + 4 * static_cast<size_t>(x), &m_lut[lowDepthSample(src, x, depth)], 4);
            return;
        }
        switch (m_png.ColorType()) {
        case 0: // 16-bit grey
            for (uint32_t x = 0; x < count; ++x, out += 4) {
                const unsigned v = (unsigned(src[2 * x]) << 8) | src[2 * x + 1];
                out[0] = out[1] = out[2] = src[2 * x];
                out[3] = (trans && v == key[0]) ? 0 : 255;
            }
            break;
        case 2:
            if (depth == 16) {
                for (uint32_t x = 0; x < count; ++x, out += 4) {
                    const uint8_t *p = src + 6 * static_cast<size_t>(x);
                    const unsigned r = (unsigned(p[0]) << 8) | p[1], g = (unsigned(p[2]) << 8) | p[3],
                                   b = (unsigned(p[4]) << 8) | p[5];
                    out[0] = p[0];
                    out[1] = p[2];
                    out[2] = p[4];
                    out[3] = (trans && r == key[0] && g == key[1] && b == key[2]) ? 0 : 255;
                }
            } else if (trans) {
                for (uint32_t x = 0; x < count; ++x, out += 4) {
                    const uint8_t *p = src + 3 * static_cast<size_t>(x);
                    out[0] = p[0];
                    out[1] = p[1];
                    out[2] = p[2];
                    out[3] = (p[0] == key[0] && p[1] == key[1] && p[2] == key[2]) ? 0 : 255;
                }
            } else {
                expandRgb8(src, count, out);
            }
            break;
        case 4: {
            const size_t step = depth == 16 ? 2 : 1;
            for (uint32_t x = 0; x < count; ++x, out += 4) {
                const uint8_t *p = src + 2 * step * x;
                out[0] = out[1] = out[2] = p[0];
                out[3] = p[step];
            }
            break;
        }
        case 6:
            if (depth == 8) {
                std::memcpy(out, src, 4 * static_cast<size_t>(count));
            } else {
                for (uint32_t x = 0; x < count; ++x, out += 4) {
                    const uint8_t *p = src + 8 * static_cast<size_t>(x);
                    out[0] = p[0];
                    out[1] = p[2];
                    out[2] = p[4];
                    out[3] = p[6];
                }
            }
            break;
        default:
            break;
        }
    }

    // Opaque 8-bit RGB: two pixels at a time read as one 64-bit word (their six bytes and two of
    // the next pixel's) and spread into two RGBA words; the last pixels byte by byte.
    static void expandRgb8(const uint8_t *src, uint32_t count, uint8_t *out)
    {
        uint32_t x = 0;
        if constexpr (std::endian::native == std::endian::little) {
            for (; x + 3 <= count; x += 2) {
                uint64_t in;
                std::memcpy(&in, src + 3 * static_cast<size_t>(x), 8);
                const uint64_t pair = (in & 0xFFFFFFu) | ((in << 8) & 0xFFFFFF00000000u) | 0xFF000000FF000000u;
                std::memcpy(out + 4 * static_cast<size_t>(x), &pair, 8);
            }
        }
        for (; x < count; ++x) {
            const uint8_t *p = src + 3 * static_cast<size_t>(x);
            uint8_t *o = out + 4 * static_cast<size_t>(x);
            o[0] = p[0];
            o[1] = p[1];
            o[2] = p[2];
            o[3] = 255;
        }
    }

    const TPNGFile &m_png;
    TPNGTargetKind m_kind;
    unsigned m_nativeDepth = 8;
    int m_bits = 32;
    bool m_same = false;
    bool m_useLut = false;
    std::array<uint32_t, 256> m_lut{};
    std::vector<uint8_t> m_rgba;
};

// Rows converted into the bitmap as they are decoded; rows whose layout is the bitmap's are
// unfiltered right in it.
class TBitmapTarget final : public TRowTarget {
public:
    TBitmapTarget(const TPNGFile &png, TPNGTargetKind kind, TDIBitmap &bitmap)
        : m_converter(png, kind), m_bitmap(bitmap)
    {
        m_bitmap = m_converter.NewBitmap();
    }

    uint8_t *DirectRow(uint32_t y) override
    {
        return m_converter.SameLayout() ? m_bitmap.Row(static_cast<int>(y)) : nullptr;
    }

    void PutRow(uint32_t y, const uint8_t *row, uint32_t count, uint32_t x0, uint32_t dx) override
    {
        m_converter.Convert(row, count, m_bitmap.Row(static_cast<int>(y)), x0, dx);
    }

private:
    TRowConverter m_converter;
    TDIBitmap &m_bitmap;
};

std::unique_ptr<TRowTarget> newBitmapTarget(const TPNGFile &png, TPNGTargetKind kind, TDIBitmap &bitmap)
{
    return std::make_unique<TBitmapTarget>(png, kind == TPNGTargetKind::Automatic ? png.AutomaticKind() : kind, bitmap);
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
    TRowConverter converter(*this, kind == TPNGTargetKind::Automatic ? AutomaticKind() : kind);
    TDIBitmap bmp = converter.NewBitmap();
    for (uint32_t y = 0; y < m_height; ++y)
        converter.Convert(m_image->Row(y), m_width, bmp.Row(static_cast<int>(y)), 0, 1);
    return bmp;
}

void TPNGFile::LoadFileToBitmap(const std::string &fileName, TDIBitmap *bitmap)
{
    TW_ASSERT(bitmap != nullptr, "UnitPNG");
    TPNGFile png;
    *bitmap = png.DecodeFile(fileName, TPNGTargetKind::Automatic);
    png.ApplyDisplayGamma(*bitmap);
}

void TPNGFile::ApplyDisplayGamma(TDIBitmap &bitmap) const
{
    constexpr double kScreenGamma = 2.2;
    if (!m_gammaGiven || m_srgbGiven || m_gamma == 0)
        return;
    // Samples are encoded as linear^fileGamma; the screen shows value^screenGamma.
    const double exponent = 1.0 / (m_gamma / 100000.0 * kScreenGamma);
    if (std::fabs(exponent - 1.0) < 0.01)
        return;
    std::array<uint8_t, 256> lut{};
    for (unsigned v = 0; v < 256; ++v)
        lut[v] = uint8_t(std::lround(255.0 * std::pow(v / 255.0, exponent)));
    for (TDIBPaletteEntry &e : bitmap.Palette) {
        e.R = lut[e.R];
        e.G = lut[e.G];
        e.B = lut[e.B];
    }
    if (bitmap.BitsPerPixel() < 24 || bitmap.Alpha() == TDIBAlpha::Mask)
        return;
    // Premultiplied colour has lost the precision the curve needs in dark tones: such bitmaps are
    // corrected as straight colour and multiplied afterwards.
    TW_ASSERT(bitmap.Alpha() != TDIBAlpha::Premultiplied, "UnitPNG");
    const int bytes = bitmap.BitsPerPixel() / 8;
    for (int y = 0; y < bitmap.Height(); ++y) {
        uint8_t *p = bitmap.Row(y);
        for (int x = 0; x < bitmap.Width(); ++x, p += bytes) {
            p[0] = lut[p[0]];
            p[1] = lut[p[1]];
            p[2] = lut[p[2]];
        }
    }
}
