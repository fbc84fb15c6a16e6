// The counting report: the cash sheet of one stored counting as a PDF document (logo, header
// table, cash-sheet table) together with its CSV lines.
#pragma once

#include "data/CountingReportBuilder.h"
#include "data/Database.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
class LocaleFormat;
}

// One line of the cash sheet as stored in the counting's values dataset.
struct TCashSheetRow {
    // 0 coins, 1 bank notes, 2 packages, 3 others, 4 subtotal, 5 total, 6 the expected cash (when
    // given); 7 what the total is over (positive) or short (negative) of it, shown but not stored.
    int Kind = 0;
    std::string Text;
    std::int32_t Count = 0;
    std::int64_t Value = 0; // 1/10000 units
};

// The largest logo file read: a logo is a small picture, and a mistaken path (a disk image, a
// video) would otherwise be read whole into memory first.
inline constexpr std::uintmax_t MaxLogoFileBytes = 16u << 20;
// Throws EDataError unless `path` is a readable regular file of at most MaxLogoFileBytes
// ("<path> is not a regular file", "<path> is larger than 16 MB").
void CheckLogoFile(const std::string &path);

struct TCountingReportOptions {
    // The logo picture (the "LogoFile" setting); empty or unreadable: no logo.
    std::string LogoFile;
    // Number, date and time formats; nullptr = the user's locale.
    const platform::LocaleFormat *Locale = nullptr;
    // Where the report is drawn; unset = the virtual PDF printer.
    std::function<std::unique_ptr<TReportDevice>()> Device;
};

// The rows of a values dataset ("Type", "Name", "Count", "Total") in table order.
std::vector<TCashSheetRow> CashSheetRows(const IMemDataSetPtr &values);

// Fills a builder with the report of the counting and appends its CSV lines to `csvLines` (when
// given). Exposed so the layout can be checked without a database.
std::unique_ptr<TMyReportBuilder> BuildCountingReport(const TStoredCounting &counting,
                                                      std::vector<std::string> *csvLines,
                                                      const TCountingReportOptions &options = {});

// The report's CSV lines as the file the user saves: each line ended by CR LF, UTF-8 as given.
std::string ReportCsvText(const std::vector<std::string> &csvLines);

// Writes that file atomically (platform::WriteFileAtomically): complete or not at all.
void WriteReportCsv(const std::string &path, const std::vector<std::string> &csvLines);

// The report of a stored counting: a new stream positioned at 0 holding the PDF; the counting's CSV
// lines are appended to `csvLines` when given.
std::unique_ptr<std::stringstream> CountingReport(TdmDatabase &database, std::int32_t countingId,
                                                  std::vector<std::string> *csvLines,
                                                  const TCountingReportOptions &options = {});

// One CSV field: quoted (quotes doubled) when it holds ";", a quote or a line break.
std::string CsvField(const std::string &text);
// Text shown exactly as it is inside report mark-up ("<" and "&" as character references).
std::string MarkupText(const std::string &text);
// An amount of 1/10000 units with thousands separators and two decimals in the locale's form.
std::string FormatReportAmount(std::int64_t units10000, const platform::LocaleFormat &locale);
// The long time form of the locale (hours, minutes and seconds).
std::string FormatReportLongTime(double dateTime, const platform::LocaleFormat &locale);
