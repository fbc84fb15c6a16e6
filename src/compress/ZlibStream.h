// zlib streams (RFC 1950): the one inflate loop and the one deflate loop of the program.
//
// Inflating reports how the stream ended instead of raising, because the callers word their own
// errors: a truncated stream hands over what was decoded, and every stream has an output cap so a
// few hostile bytes cannot expand into gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

struct z_stream_s;

namespace compression {

// No output cap; for callers whose sink bounds the output itself.
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

enum class InflateStatus {
    Complete,  // the end of the zlib stream was reached; bytes after it are ignored
    Truncated, // the input ended before the stream did (empty input included)
    Corrupt,   // the data is not a valid zlib stream
    TooLarge,  // the output would exceed the cap
};

// An incremental inflater: compressed bytes go in piece by piece, decoded bytes come out through a
// sink. Once the status is Complete, Corrupt or TooLarge, further input is ignored.
class Inflater {
public:
    using Sink = std::function<void(const std::uint8_t *data, std::size_t size)>;

    // Raises std::bad_alloc when zlib cannot get its state.
    explicit Inflater(std::size_t maxOutput = kUnlimited);
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Decodes as much of the input as possible; the status after the call (Truncated = more input
    // is needed). Output beyond the cap is not handed to the sink.
    InflateStatus Feed(const void *data, std::size_t size, const Sink &sink);
    InflateStatus Status() const { return m_status; }
    std::size_t TotalOut() const { return m_totalOut; }

private:
    std::unique_ptr<z_stream_s> m_z;
    std::size_t m_maxOutput;
    std::size_t m_totalOut = 0;
    InflateStatus m_status = InflateStatus::Truncated;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

struct InflateResult {
    InflateStatus Status = InflateStatus::Truncated;
    // Everything decoded (for Truncated: up to where the input ended); empty for TooLarge.
    std::string Data;
};

// Inflates a whole zlib stream held in memory.
InflateResult Inflate(std::string_view data, std::size_t maxOutput);

enum class DeflateStatus {
    Ok,
    InitFailed, // zlib could not set up the compressor
    Unfinished, // compression did not reach the end of the stream
    EndFailed,  // clean-up reported an error
};

// An incremental deflater: bytes go in piece by piece and the compressed stream comes out through
// the sink as zlib produces it, in pieces of at most 64 KB, so the caller never holds a buffer sized
// for the whole output. At levels 1 to 9 the stream is zlib's one-call compress2() output byte for
// byte however the input is cut; at level 0 the stored blocks end where input or output pieces do.
class Deflater {
public:
    using Sink = std::function<void(const std::uint8_t *data, std::size_t size)>;

    // level from 0 (store) to 9 (smallest); Status() is InitFailed when zlib cannot set up.
    Deflater(int level, Sink sink);
    ~Deflater();
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    // Compresses the bytes; the status after the call (Ok, or Unfinished when zlib fails).
    DeflateStatus Feed(const void *data, std::size_t size);
    // Ends the stream and hands over its last bytes; Feed after Finish raises std::logic_error.
    DeflateStatus Finish();
    DeflateStatus Status() const { return m_status; }
    std::size_t TotalOut() const { return m_totalOut; }

private:
    DeflateStatus run(const void *data, std::size_t size, bool finish);

    std::unique_ptr<z_stream_s> m_z;
    Sink m_sink;
    DeflateStatus m_status = DeflateStatus::Ok;
    bool m_open = false, m_finished = false;
    std::size_t m_totalOut = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};

struct DeflateResult {
    DeflateStatus Status = DeflateStatus::Ok;
    std::string Data;
};

// A complete zlib stream of the data at a level from 0 (store) to 9 (smallest), grown as it is
// produced.
DeflateResult Deflate(std::string_view data, int level);

} // namespace compression
