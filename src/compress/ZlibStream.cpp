/*
 * Runs zlib's inflate and deflate in loops that pass their output, through a 64 KB scratch buffer
 * owned by each object, to a caller's sink. An Inflater keeps its status across Feed calls and
 * only works while that status is Truncated. A Deflater takes any number of Feed calls and then
 * one Finish, and both go through run. Inflate and Deflate each wrap one object for data held in
 * memory and collect the sink's pieces into a string.
 */
#include "compress/ZlibStream.h"

#include <zlib.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace compression {

namespace {

// Output space given to each inflate or deflate call, so each sink call receives at most this many
// bytes.
constexpr std::size_t kBufferSize = 65536;
// zlib counts in 32-bit units: larger inputs are handed over in pieces of this size.
constexpr std::size_t kMaxPiece = std::size_t(1) << 30;

} // namespace

Inflater::Inflater(std::size_t maxOutput)
    : m_z(std::make_unique<z_stream_s>()), m_maxOutput(maxOutput),
      m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize))
{
    *m_z = z_stream_s{};
    // The zeroed stream leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    // Every failing return code is raised as std::bad_alloc, and because the constructor then
    // throws, the destructor never ends a stream that was not set up.
    if (inflateInit(m_z.get()) != Z_OK)
        throw std::bad_alloc();
}

Inflater::~Inflater() { inflateEnd(m_z.get()); }

InflateStatus Inflater::Feed(const void *data, std::size_t size, const Sink &sink)
{
    const auto *in = static_cast<const Bytef *>(data);
    // Nothing happens once the status has left Truncated, and an empty input just returns the
    // current status, so callers may keep feeding after the end.
    while (m_status == InflateStatus::Truncated && size > 0) {
        const std::size_t piece = std::min(size, kMaxPiece);
        m_z->next_in = const_cast<Bytef *>(in);
        m_z->avail_in = static_cast<uInt>(piece);
        for (;;) {
            m_z->next_out = m_buffer.get();
            m_z->avail_out = static_cast<uInt>(kBufferSize);
            const int rc = inflate(m_z.get(), Z_NO_FLUSH);
            // Z_BUF_ERROR is not a fault: it only means inflate could not move with the space and
            // input it had.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                m_status = InflateStatus::Corrupt;
                return m_status;
            }
            const std::size_t produced = kBufferSize - m_z->avail_out;
            // Subtracting from the cap cannot overflow, because m_totalOut never exceeds
            // m_maxOutput. With a cap of 100, 90 bytes already out and 20 produced, 20 > 10 gives
            // TooLarge, and none of the 20 bytes reach the sink.
            if (produced > m_maxOutput - m_totalOut) {
                m_status = InflateStatus::TooLarge;
                return m_status;
            }
            m_totalOut += produced;
            if (produced)
                sink(m_buffer.get(), produced);
            // Any input left after the stream's end stays unread and is dropped with the rest of
            // the piece.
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

// For Corrupt, the bytes decoded before the fault stay in Data; only TooLarge empties it.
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

Deflater::Deflater(int level, Sink sink)
    : m_z(std::make_unique<z_stream_s>()), m_sink(std::move(sink)),
      m_buffer(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize))
{
    *m_z = z_stream_s{};
    // When deflateInit fails, m_open stays false so the destructor skips deflateEnd, and the
    // InitFailed status makes every run return at once.
    m_open = deflateInit(m_z.get(), level) == Z_OK;
    if (!m_open)
        m_status = DeflateStatus::InitFailed;
}

Deflater::~Deflater()
{
    if (m_open)
        deflateEnd(m_z.get());
}

DeflateStatus Deflater::Feed(const void *data, std::size_t size) { return run(data, size, false); }

DeflateStatus Deflater::Finish()
{
    // A failed finish leaves m_open set, so the destructor still releases zlib's state. After a
    // successful one, m_open is cleared before deflateEnd, so the stream is ended only here.
    if (run(nullptr, 0, true) != DeflateStatus::Ok)
        return m_status;
    m_open = false;
    if (deflateEnd(m_z.get()) != Z_OK)
        m_status = DeflateStatus::EndFailed;
    return m_status;
}

DeflateStatus Deflater::run(const void *data, std::size_t size, bool finish)
{
    // This is checked before the status: once a finish has started, every later Feed or Finish
    // raises, even if that finish failed.
    if (m_finished)
        throw std::logic_error("Deflater: input after the end of the stream");
    if (m_status != DeflateStatus::Ok)
        return m_status;
    m_finished = finish;
    const auto *in = static_cast<const Bytef *>(data);
    // zlib counts in 32-bit units: larger inputs are handed over in pieces; the last piece of a
    // finished stream carries Z_FINISH.
    do {
        // The do-while lets an empty call still reach deflate once, which Finish needs to emit the
        // stream's end. For 2^30 + 5 bytes with finish, the first piece of 2^30 goes under
        // Z_NO_FLUSH, then 5 bytes under Z_FINISH.
        const std::size_t piece = std::min(size, kMaxPiece);
        size -= piece;
        const int flush = finish && size == 0 ? Z_FINISH : Z_NO_FLUSH;
        m_z->next_in = const_cast<Bytef *>(in);
        m_z->avail_in = static_cast<uInt>(piece);
        in += piece;
        for (;;) {
            m_z->next_out = m_buffer.get();
            m_z->avail_out = static_cast<uInt>(kBufferSize);
            const int rc = deflate(m_z.get(), flush);
            const std::size_t produced = kBufferSize - m_z->avail_out;
            if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && flush == Z_FINISH && produced == 0)) {
                m_status = DeflateStatus::Unfinished; // no progress possible: never expected
                return m_status;
            }
            m_totalOut += produced;
            if (produced)
                m_sink(m_buffer.get(), produced);
            // Under Z_NO_FLUSH, spare output space means deflate took the whole piece. Under
            // Z_FINISH, the loop keeps calling until Z_STREAM_END, even with space to spare.
            if (flush == Z_FINISH ? rc == Z_STREAM_END : m_z->avail_out != 0)
                break; // the stream is complete, or all input is taken and the output drained
        }
    } while (size > 0);
    return m_status;
}

DeflateResult Deflate(std::string_view data, int level)
{
    DeflateResult result;
    Deflater deflater(level, [&result](const std::uint8_t *bytes, std::size_t n) {
        result.Data.append(reinterpret_cast<const char *>(bytes), n);
    });
    // Finish runs only when Feed succeeded; on any failure the partial output is dropped and the
    // Deflater's status is reported.
    if (deflater.Feed(data.data(), data.size()) != DeflateStatus::Ok || deflater.Finish() != DeflateStatus::Ok) {
        result.Status = deflater.Status();
        result.Data.clear();
    }
    return result;
}

} // namespace compression
