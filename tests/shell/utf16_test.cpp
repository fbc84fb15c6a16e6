/*
 * Runs Utf16BEToUtf8 over a table of byte strings, each read as big-endian UTF-16 (high byte
 * first), and compares the UTF-8 result. The cases cover one- to four-byte outputs, a surrogate
 * pair, unpaired surrogates, an odd trailing byte and empty input.
 */
#include "shell/Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf16Case {
    const char *name;
    std::string bytes;
    std::string expected;
};

class Utf16BETest : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16BETest, ConvertsToValidUtf8)
{
    const Utf16Case &c = GetParam();
    EXPECT_EQ(Utf16BEToUtf8(c.bytes), c.expected);
}

// The three bytes that each unpaired surrogate becomes in the expected output; as
// high_before_non_low shows, the unit that follows is still converted.
const std::string kReplacement = "\xEF\xBF\xBD";

// Building the strings with an explicit length keeps their embedded zero bytes, which a plain
// literal would end at. The lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Strings, Utf16BETest,
    testing::Values(Utf16Case{"empty", "", ""}, Utf16Case{"ascii", std::string("\0A\0r\0i\0a\0l", 10), "Arial"},
                    Utf16Case{"two_byte", std::string("\0\xE9", 2), "\xC3\xA9"},
                    Utf16Case{"three_byte_euro", "\x20\xAC", "\xE2\x82\xAC"},
                    Utf16Case{"surrogate_pair", std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},
                    Utf16Case{"lone_high_at_end", std::string("\0A\xD8\x3D", 4), "A" + kReplacement},
                    Utf16Case{"high_before_non_low", std::string("\xD8\x3D\0B", 4), kReplacement + "B"},
                    Utf16Case{"lone_low", std::string("\xDE\x00\0C", 4), kReplacement + "C"},
                    Utf16Case{"odd_trailing_byte_dropped", std::string("\0A\0", 3), "A"},
                    Utf16Case{"single_byte", std::string("\0", 1), ""}),
    [](const testing::TestParamInfo<Utf16Case> &info) { return std::string(info.param.name); });

} // namespace
