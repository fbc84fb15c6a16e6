// CSV text as RFC 4180 describes it, with a chosen separator: the cells the program writes
// (countings lists, report exports, dataset files) and the records it reads back.
#pragma once

#include "shell/ShellError.h"

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// `text` as one CSV cell for the given separator: quoted when it holds the separator, a double
// quote, CR or LF, with its quotes doubled (RFC 4180). `quoteEmpty` also quotes the empty string,
// for formats where an empty unquoted cell means "no value".
std::string CsvCell(const std::string &text, char separator, bool quoteEmpty = false);

// A text cell of a CSV meant for spreadsheets (countings lists, report exports): CsvCell, but a text
// that a spreadsheet would run as a formula (it begins with "=", "+", "-", "@", a tab or a CR) gets a
// leading apostrophe first, which spreadsheets take as "this is text" and do not show. The stored
// text is not changed; only its export is.
std::string CsvTextCell(const std::string &text, char separator);

// One cell as read: its text and whether it was quoted (so "" and an empty cell differ).
struct CsvReadCell {
    std::string Text;
    bool Quoted = false;
};
struct CsvRecord {
    int Line = 0; // where the record starts (a quoted cell may span lines)
    std::vector<CsvReadCell> Cells;
};

// Malformed CSV text; the message names the line ("CSV line 3: ...").
class ECsvError : public EShellError {
public:
    using EShellError::EShellError;
};

// Splits the text into records (CRLF or LF line ends; a quoted cell may span lines). A final line
// end does not start another record; an empty line is a record of one empty cell.
std::vector<CsvRecord> ReadCsvRecords(std::string_view text, char separator);
