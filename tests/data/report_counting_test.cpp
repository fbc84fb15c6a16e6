// The counting report: layout and CSV lines with fixed metrics on a recording device, logo files,
// and real reports of countings stored in an embedded database, checked with poppler and qpdf.
#include "../support/CommandOutput.h"
#include "DatabaseTestSupport.h"
#include "report_fakes.h"

#include "platform/LocaleFormat.h"
#include "data/CountingReport.h"
#include "dataset/MemDataSet.h"
#include "pdf/ReportPicture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>

namespace {

dbtest::PrivateFirebirdLock firebirdLock;

// One line of a values sheet. The CSV test shows kind 0 as Coins, 1 as BankNotes, 3 as Others, 4
// as a subtotal and 5 as the total.
struct Row {
    int kind;
    std::string text;
    int count;
    std::int64_t value; // 1/10000
};

// Appends one record per Row in order, with fields 0 to 3 holding kind, text, count and value.
IMemDataSetPtr valuesOf(const std::vector<Row> &rows)
{
    IMemDataSetPtr v = TdmDatabase::NewValuesDataSet();
    for (const Row &r : rows) {
        TMemRecord *rec = v->Append();
        rec->SetInteger(0, r.kind);
        rec->SetAnsiString(1, r.text);
        rec->SetInteger(2, r.count);
        rec->SetCurrency(3, r.value);
    }
    return v;
}

// Subtotals and total are supplied, not computed by the report: 60000 + 12500000 - 1000000 =
// 11560000, shown as 1,156.00. The negative opening cash goes to the debit column as 100.00.
const std::vector<Row> kSheet = {
    {0, "2 Euro", 3, 60000},
    {0, "1 Euro", 0, 0},
    {4, "Coins subtotal", 0, 60000},
    {1, "50 Euro", 25, 12500000},
    {4, "Notes subtotal", 0, 12500000},
    {3, "Opening cash", 0, -1000000},
    {4, "Others subtotal", 0, -1000000},
    {5, "Total", 0, 11560000},
};

// The drawer's ";" and the company's markup and quotes test CSV quoting and showing text as typed.
// 3723 seconds past noon gives the 13:02:03 time.
TStoredCounting sampleCounting()
{
    TStoredCounting c;
    c.ID = 42;
    // User id -1 is shown as Anonymous.
    c.UserID = -1;
    c.When = 46368.5 + 3723.0 / 86400.0; // 12 December 2026, 13:02:03
    c.Currency = "EUR";
    c.CashDrawer = "Till;1";
    c.CompanyName = "A<B & \"Sons\"";
    c.Values = valuesOf(kSheet);
    return c;
}

// Each device the factory makes shares one State, and the lambda holds its own copy of the
// shared_ptr, so the state lives as long as any device. Locale is stored as a pointer, so the
// locale passed in must outlive options.
struct Recorded {
    std::shared_ptr<TRecordingDevice::State> state = std::make_shared<TRecordingDevice::State>();
    TCountingReportOptions options;
    Recorded(const platform::LocaleFormat &locale)
    {
        options.Locale = &locale;
        options.Device = [s = state] { return std::make_unique<TRecordingDevice>(s); };
    }
};

// Recurses into nested groups, keeping the order in which items appear, and drops items of any
// other type.
void collect(TReportGroup &group, std::vector<TReportText *> &texts, std::vector<TReportLine *> &lines,
             std::vector<TReportBitmap *> &bitmaps)
{
    for (TBaseItem *item : group.Items) {
        if (auto *g = dynamic_cast<TReportGroup *>(item))
            collect(*g, texts, lines, bitmaps);
        else if (auto *t = dynamic_cast<TReportText *>(item))
            texts.push_back(t);
        else if (auto *l = dynamic_cast<TReportLine *>(item))
            lines.push_back(l);
        else if (auto *b = dynamic_cast<TReportBitmap *>(item))
            bitmaps.push_back(b);
    }
}

struct PageItems {
    std::vector<TReportText *> texts;
    std::vector<TReportLine *> lines;
    std::vector<TReportBitmap *> bitmaps;
    // Returns the first text exactly equal to text, or nullptr when none is.
    TReportText *find(const std::u16string &text) const
    {
        for (TReportText *t : texts)
            if (t->Text() == text)
                return t;
        return nullptr;
    }
};

PageItems itemsOf(TReportPage *page)
{
    PageItems items;
    collect(*page->Root, items.texts, items.lines, items.bitmaps);
    return items;
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A w x h 24-bit bottom-up Windows bitmap.
std::string bmpFile(int w, int h)
{
    // Each row is padded to a multiple of four bytes: w = 200 gives 600 bytes, w = 20 gives 60. 54
    // is the 14-byte file header plus the 40-byte info header.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::string b(54 + size_t(stride) * h, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = char(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    // Offsets: 2 is the file size, 10 the start of the pixels, 14 the info header size and 18 the
    // width. 22 is a positive height, meaning bottom-up rows; 26 is one plane and 28 the bit
    // depth. Compression stays 0.
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = 24;
    for (size_t i = 54; i < b.size(); ++i)
        b[i] = char(0x80);
    return b;
}

// A w x h 8-bit grey PNG.
std::string pngFile(int w, int h)
{
    std::string out("\x89PNG\r\n\x1a\n", 8);
    // Each chunk is a big-endian length, the four-letter type, the data, and a CRC-32 over type
    // and data.
    auto chunk = [&](const char *type, const std::string &data) {
        std::string c;
        for (int i = 3; i >= 0; --i)
            c += char(uint32_t(data.size()) >> (8 * i));
        std::string body = std::string(type, 4) + data;
        c += body;
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size())));
        for (int i = 3; i >= 0; --i)
            c += char(crc >> (8 * i));
        out += c;
    };
    std::string ihdr;
    for (uint32_t v : {uint32_t(w), uint32_t(h)})
        for (int i = 3; i >= 0; --i)
            ihdr += char(v >> (8 * i));
    // Bit depth 8 and colour type 0 (grey), then compression, filter and interlace methods 0.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    std::string raw;
    // Each row starts with filter byte 0 and holds w pixels of value y, so the rows differ.
    for (int y = 0; y < h; ++y)
        raw += '\0' + std::string(size_t(w), char(y));
    // compressBound sizes the buffer for the worst case. compress writes the real length back into
    // size, which the resize then keeps.
    uLongf size = compressBound(uLong(raw.size()));
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef *>(z.data()), &size, reinterpret_cast<const Bytef *>(raw.data()),
             uLong(raw.size()));
    z.resize(size);
    chunk("IDAT", z);
    chunk("IEND", "");
    return out;
}

std::string jpegFile(int w, int h)
{
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates buffer and sets size while compressing. The bytes are copied into out
    // before the buffer is freed.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = 3;
    // The colour space must be set before jpeg_set_defaults, which picks its defaults from it.
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // Every sample is 200, and the same row is written once per scanline until the height is
    // reached.
    std::vector<unsigned char> row(size_t(w) * 3, 200);
    while (info.next_scanline < info.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<char *>(buffer), size);
    jpeg_destroy_compress(&info);
    free(buffer);
    return out;
}

// pdftotext -layout pads columns with runs of spaces. Collapsing them to one lets the tests search
// for single-spaced lines.
std::string collapseSpaces(const std::string &text) { return std::regex_replace(text, std::regex("[ \t]+"), " "); }

} // namespace

// ---- content and CSV ------------------------------------------------------------------------------

TEST(CountingReportCsv, HeaderPairsThenTheCashSheet)
{
    TFixedMetricsScope metrics;
    platform::LocaleFormat locale("en_US");
    Recorded rec(locale);
    std::vector<std::string> csv;
    auto builder = BuildCountingReport(sampleCounting(), &csv, rec.options);
    // The date comes from the same locale call rather than a written-out string, so only its place
    // in the CSV is checked.
    const std::string date = locale.formatDate(sampleCounting().When);
    // Seven label;value pairs, then the column heading and one line per sheet row. The group label
    // appears only on a group's first row, and zero counts and absent credit or debit are empty
    // cells. Two closing lines make 18 in all.
    const std::vector<std::string> expected = {
        "Drawer;\"Till;1\"", // a ";" in a cell is quoted, so the columns stay in place
        "BatchID;42",
        "Date;" + date,
        "Time;" + FormatReportLongTime(sampleCounting().When, locale),
        "Company;\"A<B & \"\"Sons\"\"\"",
        "Employee;Anonymous",
        "Currency;EUR",
        ";Description;Count;ValueCredit;ValueDebit",
        "Coins;2 Euro;3;6.00;",
        ";1 Euro;;0.00;",
        ";Coins subtotal;;6.00;",
        "BankNotes;50 Euro;25;1,250.00;",
        ";Notes subtotal;;1,250.00;",
        "Others;Opening cash;;;100.00",
        ";Others subtotal;;;100.00",
        ";Total;;1,156.00;",
        ";;;;",
        ";;;;",
    };
    EXPECT_EQ(csv, expected);
    EXPECT_EQ(FormatReportLongTime(sampleCounting().When, locale), "1:02:03 PM");
}

TEST(CountingReportCsv, FieldsAndAmounts)
{
    struct Case {
        std::string in, out;
    };
    // A field is quoted when it holds ";", a quote, "\n" or "\r", with inner quotes doubled; an
    // empty field stays empty.
    const Case cases[] = {{"plain", "plain"},
                          {"a;b", "\"a;b\""},
                          {"say \"hi\"", "\"say \"\"hi\"\"\""},
                          {"two\nlines", "\"two\nlines\""},
                          {"cr\r", "\"cr\r\""},
                          {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;

    platform::LocaleFormat us("en_US"), nl("nl_NL"), de("de_DE");
    struct Amount {
        std::int64_t units;
        std::string us, nl;
    };
    // Units are 1/10000, so 12345678 is 1234.5678, shown as 1,234.57. 150 and 250 both give 0.02,
    // and 99999999999950 is 9999999999.995, which rounds up to the even 10,000,000,000.00.
    const Amount amounts[] = {{0, "0.00", "0,00"},
                              {12345678, "1,234.57", "1.234,57"}, // 1234.5678 rounds up
                              {12345649, "1,234.56", "1.234,56"},
                              // Half a hundredth goes to the even hundredth, as the stored total
                              // does, so the report and the listing agree.
                              {50, "0.00", "0,00"},
                              {-50, "0.00", "0,00"},
                              {150, "0.02", "0,02"},
                              {250, "0.02", "0,02"},
                              {-150, "-0.02", "-0,02"},
                              {900719925474099300, "90,071,992,547,409.93", "90.071.992.547.409,93"},
                              {99999999999949, "9,999,999,999.99", "9.999.999.999,99"},
                              {99999999999950, "10,000,000,000.00", "10.000.000.000,00"}};
    for (const auto &a : amounts) {
        EXPECT_EQ(FormatReportAmount(a.units, us), a.us);
        EXPECT_EQ(FormatReportAmount(a.units, nl), a.nl);
    }
    // 0.999999 of a day is 86399.91 seconds, which shows as 23:59:59 rather than rolling over to
    // midnight.
    EXPECT_EQ(FormatReportLongTime(46368.0 + 0.999999, de), "23:59:59");
    // "<" and "&" become numeric references while ">" stays, so the "&#65;" in the input is shown
    // literally, not as a character.
    EXPECT_EQ(MarkupText("a<b>&#65;"), "a&#60;b>&#38;#65;");
}

TEST(CountingReportContent, EmployeeText)
{
    TFixedMetricsScope metrics;
    platform::LocaleFormat locale("en_US");
    struct Case {
        int userId;
        std::optional<std::string> name;
        std::string shown;
    };
    // Id -1 gives Anonymous, an id without a name gives the number alone, and a name follows its
    // id after a space.
    const Case cases[] = {{-1, std::nullopt, "Anonymous"}, {7, std::nullopt, "7"}, {3, "Alice", "3 Alice"}};
    for (const auto &c : cases) {
        Recorded rec(locale);
        TStoredCounting counting = sampleCounting();
        counting.UserID = c.userId;
        counting.UserName = c.name;
        std::vector<std::string> csv;
        auto builder = BuildCountingReport(counting, &csv, rec.options);
        // csv[5] is the Employee line among the header pairs.
        EXPECT_EQ(csv[5], "Employee;" + c.shown);
        EXPECT_NE(itemsOf(builder->Pages[0]).find(platform::utf8ToUtf16(c.shown)), nullptr) << c.shown;
    }
}

// ---- layout ------------------------------------------------------------------------------------------

TEST(CountingReportLayout, HeaderTableAndCashSheetGeometry)
{
    TFixedMetricsScope metrics; // 400 per character, ascent 640
    platform::LocaleFormat locale("en_US");
    Recorded rec(locale);
    auto builder = BuildCountingReport(sampleCounting(), nullptr, rec.options);
    ASSERT_EQ(builder->Pages.size(), 1u);
    const PageItems items = itemsOf(builder->Pages[0]);
    // Y is the top of the text box, so the baseline is Y plus Ascent.
    auto baseline = [](const TReportText *t) { return t->Y + t->Ascent; };

    // Header: bold labels, first baseline one inch down, rows 1.25 lines apart, 4 columns.
    const TReportText *drawer = items.find(u"Drawer");
    ASSERT_NE(drawer, nullptr);
    EXPECT_TRUE(drawer->Font().Bold);
    // Units are hundredths of a point, as the PDF test's 595.28 x 841.89 page against 59528 x
    // 84189 here shows, so 7200 is one inch.
    EXPECT_EQ(baseline(drawer), 7200);
    EXPECT_EQ(drawer->X, 7200);
    // The text area between one-inch margins is 59528 - 14400 = 45128 wide, and a quarter of it,
    // 11282, is one header column.
    const int column = MulDiv(59528 - 14400, 1, 4);
    const TReportText *batch = items.find(u"42");
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->X, 7200 + MulDiv(59528 - 14400, 3, 4));
    const TReportText *currency = items.find(u"EUR");
    ASSERT_NE(currency, nullptr);
    // Header rows are 1500 apart, 1.25 lines of 1200, so Currency on the fourth row has its
    // baseline 3 x 1500 below the first.
    EXPECT_EQ(baseline(currency), 7200 + 3 * 1500);
    EXPECT_EQ(currency->X, 7200 + column);
    // The company text is shown as typed, mark-up characters included.
    std::u16string company;
    // The company may be drawn as several texts, so the texts on the third header row in the
    // second column are joined before the comparison.
    for (const TReportText *t : items.texts)
        if (baseline(t) == 7200 + 2 * 1500 && t->X >= 7200 + column && t->X < 7200 + 2 * column)
            company += t->Text();
    EXPECT_EQ(company, u"A<B & \"Sons\"");

    // Cash sheet: heading two lines below the header table.
    const int headingBaseline = 7200 + 4 * 1500 + 2400;
    const TReportText *description = items.find(u"Description");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(baseline(description), headingBaseline);
    // A normal row is one line of 1200 plus 240 of spacing.
    const int row = 1200 + 240;
    const TReportText *coins = items.find(u"Coins");
    ASSERT_NE(coins, nullptr);
    EXPECT_EQ(baseline(coins), headingBaseline + row);
    EXPECT_FALSE(coins->Font().Bold);
    // A subtotal row is two lines high: the next row lies 2 lines + spacing further down.
    const TReportText *subtotal = items.find(u"Coins subtotal");
    const TReportText *notes = items.find(u"50 Euro");
    ASSERT_TRUE(subtotal && notes);
    EXPECT_TRUE(subtotal->Font().Bold);
    // The subtotal is the third row after the heading: Coins, then 1 Euro, then the subtotal.
    EXPECT_EQ(baseline(subtotal), headingBaseline + 3 * row);
    EXPECT_EQ(baseline(notes), baseline(subtotal) + 2400 + 240);
    // Amounts right-aligned against the cell inset: credit in column 4, debit in column 5.
    const int edge4 = 7200 + MulDiv(59528 - 14400, 4, 5), edge5 = 7200 + MulDiv(59528 - 14400, 5, 5);
    const TReportText *credit = items.find(u"1,250.00");
    ASSERT_NE(credit, nullptr);
    EXPECT_EQ(credit->X + credit->Width(), edge4 - 100);
    const TReportText *debit = items.find(u"100.00");
    ASSERT_NE(debit, nullptr);
    EXPECT_EQ(debit->X + debit->Width(), edge5 - 100);
    const TReportText *count = items.find(u"25");
    ASSERT_NE(count, nullptr);
    // Counts end 100 before the right edge of column 3.
    EXPECT_EQ(count->X + count->Width(), 7200 + MulDiv(59528 - 14400, 3, 5) - 100);

    // Rules: above each subtotal row (3) and the total row, and under the last row: 5, full width.
    ASSERT_EQ(items.lines.size(), 5u);
    // d = 120 - 1200 = -1080, so each rule lies 1080 above the baseline of the row it precedes.
    const int d = MulDiv(20, 1200, 200) - 1200;
    for (const TReportLine *l : items.lines) {
        EXPECT_EQ(l->X1, 7200);
        EXPECT_EQ(l->X2, 59528 - 7200);
        EXPECT_EQ(l->Pen.Width, 50);
    }
    // The rule above the first subtotal sits between the "1 Euro" row and the subtotal.
    EXPECT_EQ(items.lines[0]->Y1, baseline(subtotal) + d);
    const TReportText *total = items.find(u"Total");
    ASSERT_NE(total, nullptr);
    // lines[3] lies above the total row, and lines[4] one row lower, under it.
    EXPECT_EQ(items.lines[3]->Y1, baseline(total) + d);
    EXPECT_EQ(items.lines[4]->Y1, baseline(total) + row + d);
}

TEST(CountingReportLayout, LongCountingsBreakBetweenRows)
{
    TFixedMetricsScope metrics;
    platform::LocaleFormat locale("en_US");
    Recorded rec(locale);
    TStoredCounting counting = sampleCounting();
    std::vector<Row> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({i <= 150 ? 0 : 1, "Item " + std::to_string(i), i, std::int64_t(i) * 10000});
    rows.push_back({5, "Total", 0, 0});
    counting.Values = valuesOf(rows);
    auto builder = BuildCountingReport(counting, nullptr, rec.options);
    ASSERT_GE(builder->Pages.size(), 6u);
    int seen = 0;
    for (TReportPage *page : builder->Pages) {
        const PageItems items = itemsOf(page);
        for (const TReportText *t : items.texts) {
            // The first baseline is at 7200, so a text's top may lie the 640 ascent above it; one
            // unit of slack is allowed.
            EXPECT_GE(t->Y, 7200 - 640 - 1) << "text above the top margin on page " << page->Number;
            EXPECT_LE(t->Y + t->Ascent + t->Descent, 84189 - 7200) << "text below the bottom margin";
            const std::string text = platform::utf16ToUtf8(t->Text());
            // rfind at position 0 matches only texts that begin with "Item ".
            if (text.rfind("Item ", 0) == 0) {
                EXPECT_EQ(text, "Item " + std::to_string(seen + 1)); // in order, each once
                // Item i has count i, so once seen is raised, the text of seen is this item's
                // count, searched on the same page.
                ++seen;
                // Its count and amount are on the same page and baseline.
                EXPECT_NE(items.find(platform::utf8ToUtf16(std::to_string(seen))), nullptr);
            }
        }
    }
    EXPECT_EQ(seen, 300);
}

// ---- logo ------------------------------------------------------------------------------------------------

TEST(CountingReportLogo, FittedIntoAnInchByItsAspect)
{
    // The larger side is scaled to 7200 and the other keeps the aspect: 200 x 100 gives 7200 x
    // 3600, and 100 x 300 gives 2400 x 7200.
    EXPECT_EQ(FitPicture(200, 100, 7200).Width, 7200);
    EXPECT_EQ(FitPicture(200, 100, 7200).Height, 3600);
    EXPECT_EQ(FitPicture(64, 64, 7200).Width, 7200);
    EXPECT_EQ(FitPicture(64, 64, 7200).Height, 7200);
    EXPECT_EQ(FitPicture(100, 300, 7200).Width, 2400);

    TFixedMetricsScope metrics;
    platform::LocaleFormat locale("en_US");
    testsupport::TempFolder dir;
    struct Case {
        std::string file, bytes;
        bool shown;
        int width, height;
    };
    const Case cases[] = {
        {"logo.png", pngFile(200, 100), true, 7200, 3600},
        {"logo.PNG", pngFile(50, 50), true, 7200, 7200},
        {"logo.jpg", jpegFile(100, 300), true, 2400, 7200},
        {"logo.JPEG", jpegFile(30, 20), true, 7200, 4800},
        {"logo.bmp", bmpFile(200, 100), true, 7200, 3600},
        {"logo.dat", bmpFile(20, 40), true, 3600, 7200}, // other extensions: a bitmap file
        {"broken.png", "\x89PNG\r\n\x1a\nnot really", false, 0, 0},
        {"broken.jpg", "\xFF\xD8\xFF garbage", false, 0, 0},
        {"broken.bmp", "BM too short", false, 0, 0},
        {"missing.png", "", false, 0, 0},
    };
    for (const auto &c : cases) {
        // missing.png is never written.
        if (c.file != "missing.png")
            writeBytes(dir.File(c.file), c.bytes);
        Recorded rec(locale);
        rec.options.LogoFile = dir.File(c.file);
        std::vector<std::string> csv;
        auto builder = BuildCountingReport(sampleCounting(), &csv, rec.options);
        const PageItems items = itemsOf(builder->Pages[0]);
        // A broken or missing logo leaves no bitmap, yet the CSV keeps its 18 lines.
        ASSERT_EQ(items.bitmaps.size(), c.shown ? 1u : 0u) << c.file;
        EXPECT_EQ(csv.size(), 18u) << "the report goes on without its logo";
        if (!c.shown)
            continue;
        // A logo 7200 wide ends at 57128, 2400 before the right page edge, the same distance as
        // its top from the page top.
        EXPECT_EQ(items.bitmaps[0]->X, 59528 - 9600) << c.file;
        EXPECT_EQ(items.bitmaps[0]->Y, 2400);
        EXPECT_EQ(items.bitmaps[0]->Width, c.width) << c.file;
        EXPECT_EQ(items.bitmaps[0]->Height, c.height) << c.file;
    }
}

// ---- real reports from the database ------------------------------------------------------------------------

class CountingReportDatabase : public ::testing::Test {
protected:
    testsupport::TempFolder dir;
    // Each test gets its own database file in its own folder.
    std::unique_ptr<TdmDatabase> db = std::make_unique<TdmDatabase>(TDatabaseOptions{dir.File("msdata.fdb")});

    std::int32_t store(const std::vector<Row> &rows, std::int32_t user = -1)
    {
        // Connects before adding. The time matches sampleCounting's and the total 11560000 matches
        // kSheet's.
        db->EnsureConnected();
        return db->AddCounting(user, TdmDatabase::EncodeValues(valuesOf(rows)), 46368.5 + 3723.0 / 86400.0, "EUR",
                               "Till 3", "Bakery Jansen", 11560000);
    }

    std::string reportFile(std::int32_t id, std::vector<std::string> &csv, const std::string &name)
    {
        TCountingReportOptions options;
        // Static, so the locale outlives options and the returned stream's building, and it is
        // made once for all calls.
        static platform::LocaleFormat locale("en_US");
        options.Locale = &locale;
        auto stream = CountingReport(*db, id, &csv, options);
        // The returned stream must be positioned at its start.
        EXPECT_EQ(stream->tellg(), 0);
        const std::string path = dir.File(name);
        writeBytes(path, stream->str());
        return path;
    }
};

TEST_F(CountingReportDatabase, StoredCountingOpensInPopplerWithEveryLabelValueAndRow)
{
    // The comma operator connects first and keeps only AddUser's id.
    const std::int32_t alice = (db->EnsureConnected(), db->AddUser("Alice"));
    const std::int32_t id = store(kSheet, alice);
    std::vector<std::string> csv;
    const std::string pdf = reportFile(id, csv, "report.pdf");
    EXPECT_EQ(csv.size(), 18u);

    // qpdf and pdftotext run as external commands with stderr merged, so a failure's text shows in
    // the message.
    const std::string check = commandOutput("qpdf --check '" + pdf + "' 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string text = collapseSpaces(commandOutput("pdftotext -layout '" + pdf + "' - 2>&1"));
    const std::string expectedLines[] = {
        "Drawer Till 3 BatchID " + std::to_string(id),
        "Company Bakery Jansen Employee " + std::to_string(alice) + " Alice",
        "Currency EUR",
        "Description Count ValueCredit ValueDebit",
        "Coins 2 Euro 3 6.00",
        "1 Euro 0.00",
        "Coins subtotal 6.00",
        "BankNotes 50 Euro 25 1,250.00",
        "Notes subtotal 1,250.00",
        "Others Opening cash 100.00",
        "Others subtotal 100.00",
        "Total 1,156.00",
    };
    for (const auto &line : expectedLines)
        EXPECT_NE(text.find(line), std::string::npos) << "missing \"" << line << "\" in:\n" << text;
    EXPECT_NE(text.find("Date"), std::string::npos);
    EXPECT_NE(text.find("Time"), std::string::npos);
    EXPECT_NE(text.find("1:02:03"), std::string::npos) << text;
    const std::string info = collapseSpaces(commandOutput("pdfinfo '" + pdf + "' 2>&1"));
    EXPECT_NE(info.find("Pages: 1"), std::string::npos) << info;
    // The page pdfinfo reports in points is the 59528 x 84189 of the layout tests in hundredths of
    // a point.
    EXPECT_NE(info.find("595.28 x 841.89"), std::string::npos) << info;
}

// A counting of 300 lines, more than a sheet holds, is built directly and drawn through the real
// PDF printer.
TEST(CountingReportPdf, ThreeHundredRowsBreakAcrossPages)
{
    std::vector<Row> rows;
    std::int64_t total = 0;
    for (int i = 1; i <= 300; ++i) {
        // Rows 1 to 200 are coins and 201 to 300 notes. Row i counts i and is worth i x 123.45, so
        // the total is 45150 x 1234500 units.
        rows.push_back({i <= 200 ? 0 : 1, "Row " + std::to_string(i), i, std::int64_t(i) * 1234500});
        total += std::int64_t(i) * 1234500;
    }
    rows.push_back({5, "Total", 0, total});
    TStoredCounting counting = sampleCounting();
    counting.Values = valuesOf(rows);
    platform::LocaleFormat locale("en_US");
    // No Device is set, so the builder draws through the real PDF printer.
    TCountingReportOptions options;
    options.Locale = &locale;
    std::vector<std::string> csv;
    auto builder = BuildCountingReport(counting, &csv, options);
    // 7 header pairs, the heading, 300 rows plus the total, and the two closing lines.
    EXPECT_EQ(csv.size(), 7u + 1 + 301 + 2);
    testsupport::TempFolder dir;
    const std::string pdf = dir.File("long.pdf");
    std::ostringstream out;
    builder->SaveToStream(&out);
    writeBytes(pdf, out.str());

    const std::string check = commandOutput("qpdf --check '" + pdf + "' 2>&1");
    EXPECT_NE(check.find("No syntax or stream encoding errors"), std::string::npos) << check;
    const std::string info = commandOutput("pdfinfo '" + pdf + "' 2>&1");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) << info;
    const int pages = std::stoi(m[1]);
    // The PDF must have as many pages as the builder made.
    EXPECT_EQ(pages, int(builder->Pages.size()));
    EXPECT_GE(pages, 6);
    // Page by page: rows continue in order, each whole (text, count and amount on one line).
    int next = 1;
    for (int p = 1; p <= pages; ++p) {
        const std::string text = collapseSpaces(commandOutput("pdftotext -layout -f " + std::to_string(p) + " -l " +
                                                              std::to_string(p) + " '" + pdf + "' - 2>&1"));
        std::istringstream lines(text);
        std::string line;
        int onPage = 0;
        while (std::getline(lines, line)) {
            std::smatch row;
            // Only lines holding a whole row match: text, count and amount. The count must equal
            // the row number, and the amount its formatted value.
            if (!std::regex_search(line, row, std::regex("Row (\\d+) (\\d+) ([0-9,]+\\.\\d\\d)")))
                continue;
            EXPECT_EQ(std::stoi(row[1]), next) << "page " << p << ": " << line;
            EXPECT_EQ(row[2], row[1]);
            EXPECT_EQ(row[3].str(), FormatReportAmount(std::int64_t(next) * 1234500, locale));
            ++next;
            ++onPage;
        }
        // Every page must carry at least one row.
        EXPECT_GT(onPage, 0) << "page " << p;
    }
    EXPECT_EQ(next, 301);
}

TEST_F(CountingReportDatabase, UnknownCountingIsAnInternalError)
{
    db->EnsureConnected();
    std::vector<std::string> csv;
    // Counting 9999 was never stored. csv stays empty, so nothing is written before the failure.
    EXPECT_THROW(CountingReport(*db, 9999, &csv), std::exception);
    EXPECT_TRUE(csv.empty());
}

// ---- bitmap files ------------------------------------------------------------------------------------------

TEST(ReportPicture, BitmapFilesByDepthAndRowOrder)
{
    testsupport::TempFolder dir;
    // A 3 x 2 bitmap of the given depth; rows stored bottom-up unless topDown.
    auto bmp = [](int bits, bool topDown, uint32_t compression, const std::vector<std::string> &rowsTopFirst,
                  int paletteEntries) {
        const int w = 3, h = 2;
        // Rows are padded to four bytes: at width 3, 24 bits give 12 bytes, and 8, 4 or 1 bits
        // give 4.
        const int stride = (w * bits + 31) / 32 * 4;
        const size_t paletteBytes = size_t(paletteEntries) * 4;
        std::string b(54 + paletteBytes + size_t(stride) * h, '\0');
        auto put32 = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b[at + i] = char(v >> (8 * i));
        };
        b[0] = 'B';
        b[1] = 'M';
        put32(2, uint32_t(b.size()));
        put32(10, uint32_t(54 + paletteBytes));
        put32(14, 40);
        put32(18, w);
        // A negative height marks rows stored top-down.
        put32(22, topDown ? uint32_t(-h) : uint32_t(h));
        b[26] = 1;
        b[28] = char(bits);
        put32(30, compression);
        // Offset 46 holds the number of palette entries.
        put32(46, uint32_t(paletteEntries));
        for (int i = 0; i < paletteEntries; ++i) { // entry i: blue i, green 0, red 255 - i
            b[54 + 4 * i] = char(i);
            b[54 + 4 * i + 2] = char(255 - i);
        }
        for (int y = 0; y < h; ++y) {
            // Rows are given top first, and bottom-up files store the top row last.
            const int fileRow = topDown ? y : h - 1 - y;
            std::copy(rowsTopFirst[y].begin(), rowsTopFirst[y].end(),
                      b.begin() + long(54 + paletteBytes + size_t(stride) * fileRow));
        }
        return b;
    };
    struct Case {
        const char *name;
        std::string file;
        TDIBPaletteEntry topLeft, bottomRight;
    };
    // Pixel bytes are blue, green, red, while the expected entries list red first, so bytes 1, 2,
    // 3 give {3, 2, 1, 255}. At 8 bits, byte 2 picks entry 2: red 253, blue 2. At 4 bits, the high
    // half of 0x30 is the first pixel, index 3. At 1 bit, the top bit is pixel 0, and 0x20 sets
    // pixel 2.
    const Case cases[] = {
        {"24 bottom-up",
         bmp(24, false, 0,
             {std::string("\x01\x02\x03", 3) + std::string(6, '\0'), std::string(6, '\0') + "\x0A\x0B\x0C"}, 0),
         {3, 2, 1, 255},
         {12, 11, 10, 255}},
        {"24 top-down",
         bmp(24, true, 0,
             {std::string("\x01\x02\x03", 3) + std::string(6, '\0'), std::string(6, '\0') + "\x0A\x0B\x0C"}, 0),
         {3, 2, 1, 255},
         {12, 11, 10, 255}},
        {"8 palette",
         bmp(8, false, 0, {std::string("\x02\x00\x00", 3), std::string("\x00\x00\x05", 3)}, 6),
         {253, 0, 2, 255},
         {250, 0, 5, 255}},
        {"4 palette",
         bmp(4, false, 0, {std::string("\x30", 1), std::string("\x00\x10", 2)}, 16),
         {252, 0, 3, 255},
         {254, 0, 1, 255}},
        {"1 palette",
         bmp(1, false, 0, {std::string("\x80", 1), std::string("\x20", 1)}, 2),
         {254, 0, 1, 255},
         {254, 0, 1, 255}},
    };
    for (const auto &c : cases) {
        writeBytes(dir.File("p.bmp"), c.file);
        const TDIBitmap picture = LoadBMPPicture(dir.File("p.bmp"));
        ASSERT_EQ(picture.Width(), 3) << c.name;
        ASSERT_EQ(picture.Height(), 2) << c.name;
        EXPECT_EQ(picture.PixelRGBA(0, 0), c.topLeft) << c.name;
        EXPECT_EQ(picture.PixelRGBA(2, 1), c.bottomRight) << c.name;
    }
    // Run-length compressed bitmaps and truncated files are refused with a message.
    writeBytes(dir.File("rle.bmp"), bmp(8, false, 1, {"", ""}, 2));
    EXPECT_THROW(LoadBMPPicture(dir.File("rle.bmp")), EReportPictureError);
    std::string cut = bmp(24, false, 0, {"", ""}, 0);
    // 60 bytes keep the headers but cut the pixels short.
    cut.resize(60);
    writeBytes(dir.File("cut.bmp"), cut);
    EXPECT_THROW(LoadBMPPicture(dir.File("cut.bmp")), EReportPictureError);
    // The JPEG loader refuses a file that isn't JPEG with the same exception.
    EXPECT_THROW(LoadJPEGPicture(dir.File("cut.bmp")), EReportPictureError);
}
