// The Kestrel scale's wire protocol, shared by the driver and the scale simulator: 9-byte frames
// (report ID 0, command, five parameter bytes, CRC high, CRC low), the CRC, the letter codes and
// the fixed standard table of a first-generation scale.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kestrel {

using Frame = std::array<std::uint8_t, 9>;

constexpr std::uint16_t VendorID = 0x0FFF;
constexpr int ExtendedFirmware = 4; // firmware level from which items 32..63, groups and variants exist
constexpr int MaxItems = 63;
constexpr int OlderFirmwareMaxItems = 31;
constexpr std::int32_t MaxWeight = 0x7FFFFF; // piece weights are 23-bit numbers

// What kind of scale the driver talks to: the product identifier, corrected by the probe at
// opening (a product-1 device that answers 0xF8 is a second-generation scale).
enum class ScaleKind : int {
    None = 0,             // no scale
    FirstGeneration = 1,  // a fixed table of 20 standard denominations; no version query
    SecondGeneration = 2, // a free denomination list; its firmware version can be read
};

// The parameter bytes a command does not use carry a fixed filler that depends on their place in
// the frame: 0x55 at the odd positions (3, 5), 0xAA at the even ones (2, 4, 6).
constexpr std::uint8_t FillerOdd = 0x55;
constexpr std::uint8_t FillerEven = 0xAA;

enum Command : std::uint8_t {
    cmdReadGroupSize = 0xE6,
    cmdWriteGroupSizeDefault = 0xE7,
    cmdWriteGroupSize = 0xE8,
    cmdReadVersion = 0xE9,
    cmdWriteWeightDefault = 0xED,
    cmdWriteValueDefault = 0xEE,
    cmdWriteLetterDefault = 0xEF,
    cmdRelease = 0xF6,
    cmdReadInfo = 0xF7,
    cmdReadTotal = 0xF8,
    cmdReadCount = 0xF9,
    cmdReadWeight = 0xFA,
    cmdReadValue = 0xFB,
    cmdReadLetter = 0xFC,
    cmdWriteWeight = 0xFD,
    cmdWriteValue = 0xFE, // also a kind-1 scale's standard-table weight write
    cmdWriteLetter = 0xFF,
};

// CRC-16/XMODEM (polynomial 0x1021, initial 0, MSB first, no reflection, no final XOR).
std::uint16_t Crc16(const std::uint8_t *data, std::size_t size);
// Stores the CRC of bytes 1..6 in bytes 7 (high) and 8 (low).
void SealFrame(Frame &frame);
bool FrameCrcValid(const Frame &frame);
// A frame with the command, the five parameter bytes and its CRC.
Frame MakeFrame(std::uint8_t command, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4, std::uint8_t p5,
                std::uint8_t p6);

// Slot (0..3) in the top two bits, item (1..63) in the low six.
constexpr std::uint8_t ItemAddress(int slot, int item)
{
    return static_cast<std::uint8_t>((slot << 6) | (item & 0x3F));
}

// The code pair of a letter 'A'..'Z'; nullopt for any other character.
std::optional<std::array<std::uint8_t, 2>> LetterCode(char letter);
// The letter of a code pair; '?' for a pair that matches no letter.
char LetterOfCode(std::uint8_t first, std::uint8_t second);

// Values (hundredths; banknotes negative) of the 20 positions of a kind-1 scale's fixed table.
extern const std::array<std::int32_t, 20> StandardDenominations;

// "00 01 ..." for traces.
std::string FrameHex(const Frame &frame);

} // namespace kestrel
