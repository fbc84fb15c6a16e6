#include "shell/Csv.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CellCase {
    const char *name;
    std::string text;
    char separator;
    bool quoteEmpty;
    std::string expected;
};

class CsvCellTest : public testing::TestWithParam<CellCase> {};

TEST_P(CsvCellTest, QuotesOnlyWhatNeedsIt)
{
    const CellCase &c = GetParam();
    EXPECT_EQ(CsvCell(c.text, c.separator, c.quoteEmpty), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cells, CsvCellTest,
                         testing::Values(CellCase{"plain", "Till 1", ',', false, "Till 1"},
                                         CellCase{"comma_separated", "Smith, J.", ',', false, "\"Smith, J.\""},
                                         CellCase{"other_separator_is_plain", "Smith, J.", ';', false, "Smith, J."},
                                         CellCase{"semicolon_separated", "a;b", ';', false, "\"a;b\""},
                                         CellCase{"semicolon_plain_with_commas", "a;b", ',', false, "a;b"},
                                         CellCase{"quotes_doubled", "say \"hi\"", ';', false, "\"say \"\"hi\"\"\""},
                                         CellCase{"lone_quote", "\"", ',', false, "\"\"\"\""},
                                         CellCase{"line_feed", "a\nb", ';', false, "\"a\nb\""},
                                         CellCase{"carriage_return", "a\rb", ',', false, "\"a\rb\""},
                                         CellCase{"tab_is_plain", "a\tb", ';', false, "a\tb"},
                                         CellCase{"empty_plain", "", ';', false, ""},
                                         CellCase{"empty_quoted", "", ';', true, "\"\""},
                                         CellCase{"quote_empty_leaves_plain_text", "abc", ';', true, "abc"},
                                         CellCase{"utf8_is_plain", "K\xC3\xB6ln", ',', false, "K\xC3\xB6ln"}),
                         [](const testing::TestParamInfo<CellCase> &info) { return std::string(info.param.name); });

// Text that a spreadsheet would run as a formula is exported as text; everything else as CsvCell.
TEST(CsvTextCell, FormulaStartsAreNeutralised)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=a;b", "\"'=a;b\""},
        {"Shop = Till", "Shop = Till"},
        {"'quoted", "'quoted"},
        {"", ""},
        {"K\xC3\xB6ln", "K\xC3\xB6ln"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CsvTextCell(c.text, ';'), c.expected) << c.text;
}

// Every common line end ends a record: LF, CR LF and the lone CR of classic Mac files; a CR or
// LF inside a quoted cell stays text.
TEST(CsvRead, LineEndsOfEveryKind)
{
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"LF", "a;b\n1;\"x\ry\"\n2;3\n"},      {"CR LF", "a;b\r\n1;\"x\ry\"\r\n2;3\r\n"},
        {"CR", "a;b\r1;\"x\ry\"\r2;3\r"},      {"CR without a last line end", "a;b\r1;\"x\ry\"\r2;3"},
        {"mixed", "a;b\r\n1;\"x\ry\"\r2;3\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CsvRecord> rows = ReadCsvRecords(c.text, ';');
        ASSERT_EQ(rows.size(), 3u);
        const std::vector<std::vector<std::string>> expected = {{"a", "b"}, {"1", "x\ry"}, {"2", "3"}};
        for (std::size_t r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(rows[r].Line, static_cast<int>(r + 1));
            ASSERT_EQ(rows[r].Cells.size(), expected[r].size());
            for (std::size_t k = 0; k < expected[r].size(); ++k)
                EXPECT_EQ(rows[r].Cells[k].Text, expected[r][k]) << "row " << r << " cell " << k;
        }
    }
}

} // namespace
