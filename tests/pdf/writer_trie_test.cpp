// The PDFDATA search trie: its byte format, lookups, damaged tables and the bundled tables.
#include "../support/ThrowMessage.h"
#include "pdf/TextSearchTrie.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Entries = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

TEST(WriterTrie, ByteFormat)
{
    // A single key with one value serialises to exactly 7 bytes.
    EXPECT_EQ(TTextSearchTrie::Build({{"a", {1}}}), std::string("\x40"
                                                                "a"
                                                                "\xC0\x01\x00\x00\x00",
                                                                7));
    // The keys are given as "ac" before "ab", but the table has the b branch before the c branch,
    // so Build orders the keys itself.
    const std::string two = TTextSearchTrie::Build({{"ac", {2}}, {"ab", {1}}});
    EXPECT_EQ(two, std::string("\x40"
                               "a"
                               "\x01"
                               "b\x0D\x00\x00\x00"
                               "c\x12\x00\x00\x00"
                               "\xC0\x01\x00\x00\x00"
                               "\xC0\x02\x00\x00\x00",
                               23));
    // A key that is the prefix of another: its values come first (kind 10), then the rest.
    const std::string prefix = TTextSearchTrie::Build({{"a", {7}}, {"ab", {8}}});
    EXPECT_EQ(prefix, std::string("\x40"
                                  "a"
                                  "\x80\x07\x00\x00\x00"
                                  "\x40"
                                  "b"
                                  "\xC0\x08\x00\x00\x00",
                                  14));
    // 64 or more of anything: the count follows as 32 bits.
    const std::string longKey(70, 'k');
    const std::string big = TTextSearchTrie::Build({{longKey, {1}}});
    // A 70-character key exceeds the short count, so the long form is used and the first 5 bytes
    // are checked.
    EXPECT_EQ(big.substr(0, 5), std::string("\x7F\x46\x00\x00\x00", 5));
}

TEST(WriterTrie, Lookups)
{
    // The entries include the empty key and keys that are prefixes of other keys. Each must give
    // back exactly its own values.
    Entries entries{{"a", {1}}, {"ab", {2}}, {"abc", {3, 4, 5}}, {"b", {6}}, {"bcd", {7}}, {"", {9}}};
    std::vector<uint32_t> many;
    // 70 values, more than 64, make the value list use the long count as well.
    for (uint32_t i = 0; i < 70; ++i)
        many.push_back(i * 1000);
    entries.push_back({"many", many});
    const TTextSearchTrie trie(TTextSearchTrie::Build(entries));
    for (const auto &[key, values] : entries) {
        std::vector<uint32_t> found;
        ASSERT_TRUE(trie.Lookup(key, found)) << key;
        EXPECT_EQ(found, values) << key;
    }
    // The missing keys include proper prefixes of stored keys ("bc", "man"), extensions of them
    // ("abcd", "manyx") and a case change ("A"). Lookup returns false and Find returns no value
    // for each.
    for (const char *missing : {"c", "abcd", "bc", "ba", "man", "manyx", "A"}) {
        std::vector<uint32_t> found;
        EXPECT_FALSE(trie.Lookup(missing, found)) << missing;
        EXPECT_FALSE(trie.Find(missing).has_value()) << missing;
    }
    // Find gives only the first value: "abc" holds {3, 4, 5}, so it returns 3.
    EXPECT_EQ(trie.Find("abc"), 3u);
    // An empty entry list, a key with no values and a duplicate key are each rejected by Build.
    EXPECT_THROW(TTextSearchTrie::Build({}), std::invalid_argument);
    EXPECT_THROW(TTextSearchTrie::Build({{"x", {}}}), std::invalid_argument);
    EXPECT_THROW(TTextSearchTrie::Build({{"x", {1}}, {"x", {2}}}), std::invalid_argument);
}

TEST(WriterTrie, DamagedTablesFailClearly)
{
    const std::string good = TTextSearchTrie::Build({{"ab", {1}}, {"ac", {2}}, {"b", {3}}});
    struct Case {
        const char *what;
        std::string table;
    } cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, 8)},
        {"truncated value", good.substr(0, good.size() - 2)},
        {"offset past the end", std::string("\x01"
                                            "a\xFF\x00\x00\x00"
                                            "b\xFF\x00\x00\x00",
                                            11)},
        {"offset backwards", std::string("\x00"
                                         "a\x00\x00\x00\x00",
                                         6)},
        {"count past the end", std::string("\x7F\xFF\xFF\x00\x00"
                                           "ab",
                                           7)},
    };
    // Each damaged table is built without error, and the failure comes at lookup. Whichever of the
    // two lookups reaches the damage first must throw this message.
    for (const auto &c : cases) {
        TTextSearchTrie trie(c.table);
        std::vector<uint32_t> found;
        EXPECT_EQ(ThrowMessage([&] {
                      trie.Lookup("ab", found);
                      trie.Lookup("b", found);
                  }),
                  "PDFDATA table corrupt")
            << c.what;
    }
    // Input that does not inflate gives the same message as a damaged table.
    EXPECT_EQ(ThrowMessage([] { TTextSearchTrie::FromCompressed("not zlib"); }), "PDFDATA table corrupt");
}

TEST(WriterTrie, BundledTables)
{
    // The loader reads its tables from the folder named by this variable. The last argument
    // replaces any value already set.
    setenv("TALLYWISE_PDFDATA", TW_BIN_DIR "/pdfdata", 1);
    struct Case {
        const char *table, *key;
        uint32_t value;
    } cases[] = {
        {"GLYPHS", "A", 0x41},          {"GLYPHS", "Euro", 0x20AC},
        {"GLYPHS", "space", 0x20},      {"GLYPHS", "adieresis", 0xE4},
        {"GLYPHS", "Omega", 0x2126},    {"HELVETICA", "A", 667},
        {"HELVETICA", "space", 278},    {"HELVETICABOLD", "A", 722},
        {"HELVETICAOBLIQUE", "i", 222}, {"HELVETICABOLDOBLIQUE", "W", 944},
        {"TIMESROMAN", "space", 250},   {"TIMESBOLD", "A", 722},
        {"TIMESITALIC", "m", 722},      {"TIMESBOLDITALIC", "z", 389},
        {"SYMBOL", "alpha", 631},       {"ZAPFDINGBATS", "a1", 974},
    };
    for (const auto &c : cases) {
        auto trie = TTextSearchTrie::PDFData(c.table);
        EXPECT_EQ(trie->Find(c.key), c.value) << c.table << " " << c.key;
    }
    std::vector<uint32_t> sequence;
    ASSERT_TRUE(TTextSearchTrie::PDFData("GLYPHS")->Lookup("dalethatafpatah", sequence));
    // A key can map to a sequence of values, and Lookup returns all of them in order.
    EXPECT_EQ(sequence, (std::vector<uint32_t>{0x05D3, 0x05B2}));
    EXPECT_FALSE(TTextSearchTrie::PDFData("HELVETICA")->Find("nosuchglyph").has_value());
    // Two requests for the same table return the same object.
    EXPECT_EQ(TTextSearchTrie::PDFData("GLYPHS").get(), TTextSearchTrie::PDFData("GLYPHS").get());
    EXPECT_EQ(ThrowMessage([] { TTextSearchTrie::PDFData("COURIERX"); }), "PDFDATA table not found: COURIERX");
    // A name with path parts gets the same not-found message as an unknown name.
    EXPECT_EQ(ThrowMessage([] { TTextSearchTrie::PDFData("../etc"); }), "PDFDATA table not found: ../etc");
}

} // namespace
