#include "compress/ZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace compression {

namespace {

constexpr std::size_t kBufferSize = 65536;
// zlib counts in 32-bit units: larger inputs are handed over in pieces of this size.
constexpr std::size_t kMaxPiece = std::size_t(1) << 30;

} // namespace

Inflater::Inflater(std::size_t maxOutput)
    : m_z(std::make_unique<z_stream_s>()), m_maxOutput(maxOutput),
      m_buffer(std::make_unique<std::uint8_t[]>(kBufferSize))
{
    *m_z = z_stream_s{};
    if (inflateInit(m_z.get()) != Z_OK)
        throw std::bad_alloc();
}

Inflater::~Inflater() { inflateEnd(m_z.get()); }

InflateStatus Inflater::Feed(const void *data, std::size_t size, const Sink &sink)
{
    const auto *in = static_cast<const Bytef *>(data);
    while (m_status == InflateStatus::Truncated && size > 0) {
        const std::size_t piece = std::min(size, kMaxPiece);
        m_z->next_in = const_cast<Bytef *>(in);
        m_z->avail_in = static_cast<uInt>(piece);
        for (;;) {
            m_z->next_out = m_buffer.get();
            m_z->avail_out = static_cast<uInt>(kBufferSize);
            const int rc = inflate(m_z.get(), Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                m_status = InflateStatus::Corrupt;
                return m_status;
            }
            const std::size_t produced = kBufferSize - m_z->avail_out;
            if (produced > m_maxOutput - m_totalOut) {
                m_status = InflateStatus::TooLarge;
                return m_status;
            }
            m_totalOut += produced;
            if (produced)
                sink(m_buffer.get(), produced);
            if (rc == Z_STREAM_END) {
                m_status = InflateStatus::Complete;
                return m_status;
            }
            // Without a full output buffer and without input left, zlib waits for more input;
            // Z_BUF_ERROR says the same when the last call could not move at all.
            if (m_z->avail_out != 0 && (m_z->avail_in == 0 || rc == Z_BUF_ERROR))
                break;
        }
        in += piece;
        size -= piece;
    }
    return m_status;
}

InflateResult Inflate(std::string_view data, std::size_t maxOutput)
{
    InflateResult result;
    Inflater inflater(maxOutput);
    result.Status = inflater.Feed(data.data(), data.size(), [&result](const std::uint8_t *bytes, std::size_t n) {
        result.Data.append(reinterpret_cast<const char *>(bytes), n);
    });
    if (result.Status == InflateStatus::TooLarge)
        result.Data.clear();
    return result;
}

DeflateResult Deflate(std::string_view data, int level)
{
    DeflateResult result;
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) {
        result.Status = DeflateStatus::InitFailed;
        return result;
    }
    std::string &out = result.Data;
    out.resize(std::max<std::size_t>(deflateBound(&z, static_cast<uLong>(std::min(data.size(), kMaxPiece))), 64));
    std::size_t consumed = 0;
    int rc = Z_OK;
    while (rc == Z_OK || rc == Z_BUF_ERROR) {
        if (z.avail_in == 0 && consumed < data.size()) {
            const std::size_t piece = std::min(data.size() - consumed, kMaxPiece);
            z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data() + consumed));
            z.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        if (z.total_out == out.size())
            out.resize(out.size() * 2);
        const std::size_t room = std::min(out.size() - z.total_out, kMaxPiece);
        z.next_out = reinterpret_cast<Bytef *>(out.data() + z.total_out);
        z.avail_out = static_cast<uInt>(room);
        const int flush = consumed == data.size() ? Z_FINISH : Z_NO_FLUSH;
        rc = deflate(&z, flush);
        if (rc == Z_BUF_ERROR && flush == Z_FINISH && z.avail_out != 0)
            break; // no progress possible although there is room: never expected
    }
    if (rc != Z_STREAM_END) {
        deflateEnd(&z);
        result.Status = DeflateStatus::Unfinished;
        result.Data.clear();
        return result;
    }
    out.resize(z.total_out);
    if (deflateEnd(&z) != Z_OK) {
        result.Status = DeflateStatus::EndFailed;
        result.Data.clear();
    }
    return result;
}

} // namespace compression
