/*
 * Implements the block format the header describes. Compress feeds literals and matches into a
 * BlockWriter, which holds back the matches of one block because the control byte that leads the
 * block needs both counts before either part is written. A block closes when it holds seven
 * matches, when a literal follows a match, or at the end of input. Its literals are the bytes from
 * the previous block's end up to its first match. Decompress reads the same blocks back and checks
 * every count against the remaining input and output before copying.
 */
#include "pdf/cache/PageCompression.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace pagecache {
namespace {

// Collects one block (literals, then up to seven matches) and writes it out.
class BlockWriter {
public:
    BlockWriter(const std::uint8_t *input, std::vector<std::uint8_t> &out) : m_in(input), m_out(out) {}

    bool HasMatches() const { return m_matchCount > 0; }

    // The literals of the block end where its first match starts.
    void EndLiterals(std::size_t pos) { m_litEnd = pos; }

    // Writes literals [start, end) and the matches collected; the next block's literals start at next.
    void Flush(std::size_t next)
    {
        // A block without matches takes every byte up to next as literals. A block with matches
        // already had its literal end fixed by EndLiterals.
        if (m_matchCount == 0)
            m_litEnd = next;
        std::size_t count = m_litEnd - m_litStart;
        // Runs too long for one control byte go out as full 286-byte literal blocks first.
        while (count > kMaxLiterals) {
            // 0x1F followed by 0xFF encodes 31 + 255 = 286 literals and no matches.
            m_out.push_back(0x1F);
            m_out.push_back(0xFF);
            m_out.insert(m_out.end(), m_in + m_litStart, m_in + m_litStart + kMaxLiterals);
            m_litStart += kMaxLiterals;
            count -= kMaxLiterals;
        }
        // A block with neither literals nor matches writes nothing, so a final Flush on exhausted
        // input adds no byte.
        if (count > 0 || m_matchCount > 0) {
            const auto matchBits = static_cast<std::uint8_t>(m_matchCount << 5);
            // 31 in the low bits signals an extra count byte. For example, 40 literals are written
            // as 31 and then 9, while 30 literals fit in the control byte alone.
            if (count >= 31) {
                m_out.push_back(static_cast<std::uint8_t>(matchBits | 31));
                m_out.push_back(static_cast<std::uint8_t>(count - 31));
            } else {
                m_out.push_back(static_cast<std::uint8_t>(matchBits | count));
            }
            m_out.insert(m_out.end(), m_in + m_litStart, m_in + m_litStart + count);
            m_out.insert(m_out.end(), m_matches.begin(), m_matches.begin() + static_cast<std::ptrdiff_t>(m_matchBytes));
        }
        // The next block's literals start right after the last match or literal written.
        m_litStart = m_litEnd = next;
        m_matchCount = 0;
        m_matchBytes = 0;
    }

    // Returns true when the block holds the most matches a control byte can count.
    bool AddMatch(std::size_t distance, std::size_t length)
    {
        // distance - 1 fills the low 12 bits, so the caller keeps distance within 1..4096.
        std::uint16_t w = static_cast<std::uint16_t>(distance - 1);
        if (length <= kMaxShortMatch) {
            // Example: distance 3 and length 6 give w = 2 | 2 << 12 = 0x2002, stored low byte
            // first as 02 20.
            w = static_cast<std::uint16_t>(w | (length - kMinMatch) << 12);
            m_matches[m_matchBytes++] = static_cast<std::uint8_t>(w);
            m_matches[m_matchBytes++] = static_cast<std::uint8_t>(w >> 8);
        } else {
            // A top nibble of 0xF marks a long match. The extra byte holds length - 19, so lengths
            // 19..274 fit in one byte.
            w = static_cast<std::uint16_t>(w | 0xF000);
            m_matches[m_matchBytes++] = static_cast<std::uint8_t>(w);
            m_matches[m_matchBytes++] = static_cast<std::uint8_t>(w >> 8);
            m_matches[m_matchBytes++] = static_cast<std::uint8_t>(length - 19);
        }
        // The control byte's top three bits count at most 7 matches, so reaching 7 tells the
        // caller to flush.
        return ++m_matchCount == kMaxMatchesPerBlock;
    }

private:
    const std::uint8_t *m_in;
    std::vector<std::uint8_t> &m_out;
    std::size_t m_litStart = 0, m_litEnd = 0;
    std::size_t m_matchCount = 0;
    std::size_t m_matchBytes = 0;
    // Room for seven matches of up to three bytes each.
    std::array<std::uint8_t, 3 * kMaxMatchesPerBlock> m_matches{};
};

[[noreturn]] void Fail(const char *what) { throw ECompressionError(std::string("Page cache: ") + what); }

} // namespace

std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> input)
{
    const std::uint8_t *in = input.data();
    const std::size_t n = input.size();
    std::vector<std::uint8_t> out;
    out.reserve(CompressBound(n));
    // Positions + 1, so that 0 means "never seen".
    std::array<std::size_t, kHashSize> table{};
    BlockWriter block(in, out);

    std::size_t pos = 0;
    while (pos < n) {
        std::size_t length = 0, distance = 0;
        if (n - pos >= kMinMatch) {
            // Each position with at least four bytes left is hashed before it is matched. The
            // table keeps only the latest position per hash, and positions inside a match are
            // skipped rather than inserted.
            const std::uint32_t h = Hash4(in + pos);
            const std::size_t candidate = table[h];
            table[h] = pos + 1;
            // The memcmp rules out hash collisions, and the distance limit keeps distance - 1
            // within 12 bits.
            if (candidate != 0 && pos - (candidate - 1) <= kMaxDistance &&
                std::memcmp(in + candidate - 1, in + pos, kMinMatch) == 0) {
                const std::size_t from = candidate - 1;
                const std::size_t limit = std::min(kMaxMatch, n - pos);
                length = kMinMatch;
                // The bytes being compared may run into the region being matched (from + length
                // can pass pos). The decoder's byte-by-byte copy reproduces such overlaps.
                while (length < limit && in[from + length] == in[pos + length])
                    ++length;
                distance = pos - from;
            }
        }
        if (length > 0) {
            // The first match of a block fixes where the block's literals end.
            if (!block.HasMatches())
                block.EndLiterals(pos);
            pos += length;
            if (block.AddMatch(distance, length))
                block.Flush(pos);
        } else {
            // A literal after a match cannot join this block, because a block's literals come
            // before its matches. So the block is written, and pos starts the next block's
            // literals.
            if (block.HasMatches())
                block.Flush(pos);
            ++pos;
        }
    }
    // Writes whatever literals and matches are still pending at the end of input.
    block.Flush(pos);
    return out;
}

std::size_t Decompress(std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    const std::uint8_t *in = input.data();
    const std::size_t inSize = input.size();
    std::uint8_t *out = output.data();
    const std::size_t outSize = output.size();
    std::size_t ip = 0, op = 0;
    while (ip < inSize) {
        const std::uint8_t c = in[ip++];
        std::size_t literals = c & 0x1F;
        // A count of 31 means a second count byte follows, giving 31..286 literals.
        if (literals == 31) {
            if (ip >= inSize)
                Fail("compressed data overrun");
            literals += in[ip++];
        }
        // These checks subtract from the remaining sizes instead of adding to positions, so large
        // counts cannot wrap around.
        if (literals > inSize - ip)
            Fail("compressed data overrun");
        if (literals > outSize - op)
            Fail("output overflow");
        std::memcpy(out + op, in + ip, literals);
        ip += literals;
        op += literals;
        for (unsigned m = c >> 5; m > 0; --m) {
            if (inSize - ip < 2)
                Fail("compressed data overrun");
            const unsigned w = static_cast<unsigned>(in[ip]) | static_cast<unsigned>(in[ip + 1]) << 8;
            ip += 2;
            const std::size_t distance = (w & 0xFFF) + 1;
            std::size_t length;
            if (w >= 0xF000) {
                if (ip >= inSize)
                    Fail("compressed data overrun");
                length = static_cast<std::size_t>(in[ip++]) + 19;
            } else {
                length = (w >> 12) + kMinMatch;
            }
            // A distance larger than op would read before the start of the output.
            if (distance > op)
                Fail("match distance before the start of the output");
            if (length > outSize - op)
                Fail("output overflow");
            // Byte by byte: an overlapping match repeats what it has just written.
            const std::uint8_t *from = out + op - distance;
            for (std::size_t i = 0; i < length; ++i)
                out[op + i] = from[i];
            op += length;
        }
    }
    return op;
}

} // namespace pagecache
