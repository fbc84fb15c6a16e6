/*
 * Builds a counting's printed report, and optionally its CSV lines, from a stored counting.
 * BuildCountingReport lays out a logo, a two-column header table and the cash sheet table, with a
 * difference row added after the expected cash. CountingReport loads the counting from the
 * database, saves the built report into a binary stream rewound for reading, and appends the CSV
 * lines only after that succeeds. The other functions escape and format text and amounts, check
 * the logo file and write the CSV with CRLF line ends.
 */
#include "data/CountingReport.h"
#include "data/DataError.h"
#include "data/Database.h"

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"

#include "platform/LocaleFormat.h"
#include "base/Assert.h"
#include "shell/Csv.h"
#include "dataset/MemDataSet.h"
#include "pdf/ReportPicture.h"
#include "shell/Translations.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace {

// Translates the key, escapes it for the report's markup and makes it bold.
std::string bold(const std::string &key) { return "<b>" + MarkupText(Translate(key)) + "</b>"; }

const char *kindCaption(int kind)
{
    // Kinds 0 to 3 are the sheet's sections and get a caption; subtotal, total and other kinds get
    // none.
    switch (kind) {
    case 0:
        return "Coins";
    case 1:
        return "BankNotes";
    case 2:
        return "Packages";
    case 3:
        return "Others";
    default:
        return nullptr;
    }
}

} // namespace

std::string CsvField(const std::string &text) { return CsvTextCell(text, ';'); }

// Only '<' and '&' are replaced, by numeric character references; every other byte is copied
// unchanged.
std::string MarkupText(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "&#60;";
        else if (c == '&')
            out += "&#38;";
        else
            out += c;
    }
    return out;
}

std::string FormatReportAmount(std::int64_t units10000, const platform::LocaleFormat &locale)
{
    // The rule by which the total is stored, so the report and the listing show the same cents.
    return locale.formatHundredths(TdmDatabase::TotalToHundredths(units10000));
}

std::string FormatReportLongTime(double dateTime, const platform::LocaleFormat &locale)
{
    return locale.formatLongTime(dateTime);
}

std::vector<TCashSheetRow> CashSheetRows(const IMemDataSetPtr &values)
{
    std::vector<TCashSheetRow> rows;
    if (!values)
        return rows;
    // Field positions are looked up once and then used for every record; a null dataset yields no
    // rows.
    const int type = values->FieldByName("Type"), name = values->FieldByName("Name"),
              count = values->FieldByName("Count"), total = values->FieldByName("Total");
    for (TMemRecord *r = values->First(); r; r = r->Next())
        rows.push_back({r->GetInteger(type), r->GetAnsiString(name), r->GetInteger(count), r->GetCurrency(total)});
    return rows;
}

namespace {

// With the expected cash given, what the counting is over or short of it follows the expected row.
void addDifferenceRow(std::vector<TCashSheetRow> &rows)
{
    // Only the first total row and the first expected row are used; without both, no difference
    // row is added.
    constexpr int totalKind = 5, expectedKind = 6, differenceKind = 7;
    auto total = std::find_if(rows.begin(), rows.end(), [](const TCashSheetRow &r) { return r.Kind == totalKind; });
    auto expected =
        std::find_if(rows.begin(), rows.end(), [](const TCashSheetRow &r) { return r.Kind == expectedKind; });
    if (total == rows.end() || expected == rows.end())
        return;
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(total->Value, expected->Value, &difference))
        return; // a stored counting no sheet could have made: shown as stored, without a difference
    // A positive difference means the counting is over the expected cash, a negative one short of
    // it.
    const char *key = difference > 0 ? "Over" : difference < 0 ? "Short" : "Difference";
    // The new row has count 0, so its count cell stays empty.
    rows.insert(expected + 1, TCashSheetRow{differenceKind, Translate(key), 0, difference});
}

} // namespace

std::unique_ptr<TMyReportBuilder> BuildCountingReport(const TStoredCounting &counting,
                                                      std::vector<std::string> *csvLines,
                                                      const TCountingReportOptions &options)
{
    // Without a locale in the options the user's locale is used.
    const platform::LocaleFormat &locale = options.Locale ? *options.Locale : platform::LocaleFormat::user();
    auto builder = std::make_unique<TMyReportBuilder>(std::string(), options.Device ? options.Device() : nullptr);
    TMyReportBuilder &b = *builder;
    b.NewPage(true, true, true);
    const int pageWidth = b.PageWidth();

    // Logo, outside the flow; any failure leaves the report without one.
    if (!options.LogoFile.empty()) {
        try {
            CheckLogoFile(options.LogoFile);
            {
                TDIBitmap picture = LoadReportPicture(options.LogoFile);
                if (!picture.Empty()) {
                    const TFittedSize size = FitPicture(picture.Width(), picture.Height(), 7200);
                    auto logo = std::make_unique<TReportBitmap>();
                    logo->X = pageWidth - 9600;
                    logo->Y = 2400;
                    logo->Width = size.Width;
                    logo->Height = size.Height;
                    logo->Picture = std::move(picture);
                    b.Page->Add(std::move(logo));
                }
            }
        } catch (const std::exception &) {
            // no logo
        }
    }

    const std::string employee = counting.EmployeeText(Translate("Anonymous"));
    const std::pair<const char *, std::string> header[] = {
        {"Drawer", counting.CashDrawer},
        {"BatchID", std::to_string(counting.ID)},
        {"Date", locale.formatDate(counting.When)},
        {"Time", FormatReportLongTime(counting.When, locale)},
        {"Company", counting.CompanyName},
        {"Employee", employee},
        {"Currency", counting.Currency},
    };
    std::vector<int> headerEdges;
    // Five edges cut the width inside the two margins into four equal columns, so each table row
    // holds two key and value pairs.
    for (int k = 0; k <= 4; ++k)
        headerEdges.push_back(7200 + MulDiv(pageWidth - 14400, k, 4));
    std::vector<std::string> headerCells;
    for (const auto &[key, value] : header) {
        headerCells.push_back(bold(key));
        headerCells.push_back(MarkupText(value));
        // The CSV gets one "key;value" line per header item, with the key translated.
        if (csvLines)
            csvLines->push_back(CsvField(Translate(key)) + ";" + CsvField(value));
    }
    b.AddSimpleTable(headerEdges, headerCells, false, 25, 0);
    b.AddSpace(200);

    // The cash sheet.
    std::vector<TCashSheetRow> rows = CashSheetRows(counting.Values);
    addDifferenceRow(rows);
    std::vector<int> edges;
    // Five equal columns: section caption, description, count, credit and debit.
    for (int k = 0; k <= 5; ++k)
        edges.push_back(7200 + MulDiv(pageWidth - 14400, k, 5));
    std::vector<std::string> cells;
    cells.reserve(5 * (rows.size() + 3));
    std::vector<std::string> csvTable;
    const char *headings[] = {"Description", "Count", "ValueCredit", "ValueDebit"};
    // The first heading cell is left empty for the caption column; the CSV heading likewise starts
    // with a separator.
    cells.emplace_back();
    std::string csvHeading;
    for (const char *key : headings) {
        cells.push_back(bold(key));
        csvHeading += ";" + CsvField(Translate(key));
    }
    csvTable.push_back(csvHeading);

    // One rule flag per edge: the top, under the heading, under each row and under the two blank
    // rows, rows.size() + 4 in all.
    std::vector<bool> rowRules(rows.size() + 4, false);
    // A rule is drawn under the heading when the first row is a subtotal or total.
    rowRules[1] = !rows.empty() && (rows[0].Kind == 4 || rows[0].Kind == 5);
    for (size_t i = 0; i < rows.size(); ++i) {
        const TCashSheetRow &row = rows[i];
        std::string caption;
        // The section caption appears only on the first row of each run of one kind.
        if (i == 0 || row.Kind != rows[i - 1].Kind)
            if (const char *key = kindCaption(row.Kind))
                caption = Translate(key);
        std::string text = MarkupText(row.Text);
        if (row.Kind == 4)
            text = "<b>" + text + "</b><br>";
        else if (row.Kind == 5)
            text = "<b>" + text + "</b>";
        const std::string count = row.Count != 0 ? std::to_string(row.Count) : std::string();
        // Amounts are printed as magnitudes: a value of -1,250,000 (125.00) goes to the debit
        // column, any value of 0 or more to the credit column.
        const std::string amount = FormatReportAmount(row.Value >= 0 ? row.Value : -row.Value, locale);
        const std::string credit = row.Value >= 0 ? amount : std::string();
        const std::string debit = row.Value < 0 ? amount : std::string();
        cells.push_back(MarkupText(caption));
        cells.push_back(text);
        cells.push_back(count);
        cells.push_back(credit);
        cells.push_back(debit);
        csvTable.push_back(CsvField(caption) + ";" + CsvField(row.Text) + ";" + count + ";" + CsvField(credit) + ";" +
                           CsvField(debit));
        // Row edge i + 1 lies under this row (edge 0 is the top, edge 1 under the heading).
        const bool nextIsTotal = i + 1 < rows.size() && (rows[i + 1].Kind == 4 || rows[i + 1].Kind == 5);
        // A rule is drawn under a row followed by a subtotal or total, and under the last row.
        rowRules[i + 2] = nextIsTotal || i + 1 == rows.size();
    }
    // Two blank rows close the table and the CSV alike.
    for (int empty = 0; empty < 2; ++empty) {
        for (int k = 0; k < 5; ++k)
            cells.emplace_back();
        csvTable.push_back(";;;;");
    }
    b.AddTable(edges, cells, &TMyReportBuilder::CellHook, std::vector<bool>(edges.size(), false), rowRules, 50, 100, 20,
               0);
    if (csvLines)
        csvLines->insert(csvLines->end(), csvTable.begin(), csvTable.end());
    return builder;
}

std::unique_ptr<std::stringstream> CountingReport(TdmDatabase &database, std::int32_t countingId,
                                                  std::vector<std::string> *csvLines,
                                                  const TCountingReportOptions &options)
{
    database.EnsureConnected();
    const TStoredCounting counting = database.GetCounting(countingId);
    std::vector<std::string> lines;
    // CSV lines are gathered in a local vector while the report is built.
    auto builder = BuildCountingReport(counting, csvLines ? &lines : nullptr, options);
    auto stream = std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    builder->SaveToStream(stream.get());
    // The stream is rewound so the caller reads the document from its start.
    stream->seekg(0);
    // Lines are handed over only with a finished document, so a failed report adds nothing.
    if (csvLines)
        csvLines->insert(csvLines->end(), lines.begin(), lines.end());
    return stream;
}

void CheckLogoFile(const std::string &path)
{
    // A logo must exist, be readable and not exceed MaxLogoFileBytes; the message gives the limit
    // in whole megabytes.
    if (!platform::CheckReadableFile(path))
        throw EDataError(path + " does not exist");
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec)
        throw EDataError(path + ": " + ec.message());
    if (size > MaxLogoFileBytes)
        throw EDataError(path + " is larger than " + std::to_string(MaxLogoFileBytes >> 20) +
                         " MB, too large for a logo");
}

std::string ReportCsvText(const std::vector<std::string> &csvLines)
{
    std::string text;
    // Every line, the last included, ends with CRLF; no lines give an empty text.
    for (const std::string &line : csvLines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void WriteReportCsv(const std::string &path, const std::vector<std::string> &csvLines)
{
    platform::WriteFileAtomically(path, ReportCsvText(csvLines));
}
