// TTextSearchTrie: a serialised search trie from text keys to lists of 32-bit values, the format of
// the "PDFDATA" tables (GLYPHS: glyph name -> Unicode code points; HELVETICA, TIMESROMAN, ...:
// glyph name -> advance width in 1/1000 em of the standard PDF fonts).
//
// A node starts with a byte b; its count n is (b & 0x3F) + 1, or, when b & 0x3F = 0x3F, a 32-bit
// little-endian count follows. The two top bits give the kind: 00 branch (n entries of one key
// byte and the 32-bit offset of the child node from the table start), 01 n literal key bytes that
// must match, followed by the next node, 10 n 32-bit values of the key read so far, followed by
// further nodes, 11 n 32-bit values that end the path. All numbers are little-endian.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TTextSearchTrie {
public:
    // Over the plain (uncompressed) table bytes.
    explicit TTextSearchTrie(std::string table);
    // Over zlib-compressed table bytes, as stored in the data folder; a damaged, truncated or
    // oversized (beyond 64 MiB) stream fails with "PDFDATA table corrupt".
    static TTextSearchTrie FromCompressed(std::string_view data);

    // The values stored for the key; false when the key is not in the table. A damaged table
    // fails with "PDFDATA table corrupt".
    bool Lookup(std::string_view key, std::vector<uint32_t> &values) const;
    // The first value of a key.
    std::optional<uint32_t> Find(std::string_view key) const;
    const std::string &Table() const { return m_table; }

    // Serialises entries (keys need not be sorted; each key once, with at least one value).
    static std::string Build(const std::vector<std::pair<std::string, std::vector<uint32_t>>> &entries);

    // The PDFDATA table of this name ("GLYPHS", "HELVETICA", "HELVETICABOLD", "HELVETICAOBLIQUE",
    // "HELVETICABOLDOBLIQUE", "TIMESROMAN", "TIMESBOLD", "TIMESITALIC", "TIMESBOLDITALIC",
    // "SYMBOL", "ZAPFDINGBATS"), loaded once from the "pdfdata" folder beside the program or in
    // share/tallywise (TALLYWISE_PDFDATA may name the folder). Fails with
    // "PDFDATA table not found: NAME" when the file is missing.
    static std::shared_ptr<const TTextSearchTrie> PDFData(const std::string &name);
    static std::string PDFDataFolder();

private:
    std::string m_table;
};
