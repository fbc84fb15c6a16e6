/*
 * Implements the Kestrel wire helpers: a table-driven CRC-16 over the command and parameter bytes
 * of a frame, sealing and checking frames with it, converting between letters and their two-byte
 * codes, and hex text for traces. The CRC table is built at compile time, so Crc16, SealFrame,
 * FrameCrcValid and MakeFrame need no setup call.
 */
#include "devices/KestrelProtocol.h"

#include <cstdio>

namespace kestrel {

namespace {

// Entry i is the CRC of the single byte i: the byte starts in the high half and is shifted out MSB
// first through eight rounds of the 0x1021 polynomial.
constexpr std::array<std::uint16_t, 256> MakeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

constexpr std::array<std::array<std::uint8_t, 2>, 26> kLetterCodes = {{
    {0x15, 0xA2}, {0x15, 0x8B}, {0x15, 0x08}, {0x04, 0xAA}, {0x15, 0x0A}, {0x15, 0x02}, {0x15, 0x48},
    {0x05, 0xA2}, {0x05, 0x00}, {0x40, 0xA8}, {0x05, 0x43}, {0x05, 0x08}, {0x07, 0xA1}, {0x07, 0xE0},
    {0x15, 0xA8}, {0x15, 0x22}, {0x15, 0xE8}, {0x15, 0x62}, {0x11, 0x8A}, {0x30, 0x04}, {0x05, 0xA8},
    {0x02, 0xE0}, {0x65, 0xE0}, {0x42, 0x41}, {0x02, 0x05}, {0x50, 0x09},
}};

} // namespace

const std::array<std::int32_t, 20> StandardDenominations = {
    1, 2, 5, 10, 20, 25, 50, 100, 200, 500, -100, -200, -500, -1000, -2000, -5000, -10000, -20000, -50000, -100000,
};

std::uint16_t Crc16(const std::uint8_t *data, std::size_t size)
{
    std::uint16_t crc = 0;
    // Table step: the byte leaving the top of the register, XORed with the next data byte, selects
    // the entry, and the register moves left one byte.
    for (std::size_t i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

void SealFrame(Frame &frame)
{
    // Byte 0 is the report ID and is left out, so the CRC covers exactly the command and the five
    // parameter bytes.
    const std::uint16_t crc = Crc16(frame.data() + 1, 6);
    frame[7] = static_cast<std::uint8_t>(crc >> 8);
    frame[8] = static_cast<std::uint8_t>(crc & 0xFF);
}

bool FrameCrcValid(const Frame &frame)
{
    const std::uint16_t crc = Crc16(frame.data() + 1, 6);
    return frame[7] == static_cast<std::uint8_t>(crc >> 8) && frame[8] == static_cast<std::uint8_t>(crc & 0xFF);
}

Frame MakeFrame(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4, std::uint8_t p5,
                std::uint8_t p6)
{
    Frame frame{0, command, p2, p3, p4, p5, p6, 0, 0};
    SealFrame(frame);
    return frame;
}

std::optional<std::array<std::uint8_t, 2>> LetterCode(char letter)
{
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    return kLetterCodes[static_cast<std::size_t>(letter - 'A')];
}

char LetterOfCode(std::uint8_t first, std::uint8_t second)
{
    // Linear search; a pair is turned back into the letter at its table index.
    for (std::size_t i = 0; i < kLetterCodes.size(); ++i)
        if (kLetterCodes[i][0] == first && kLetterCodes[i][1] == second)
            return static_cast<char>('A' + i);
    return '?';
}

std::string FrameHex(const Frame &frame)
{
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Four bytes hold a space, two hex digits and the terminator; only the first byte gets no
        // leading space.
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", frame[i]);
        text += buffer;
    }
    return text;
}

} // namespace kestrel
