/*
 * Writes single CSV cells and splits CSV text back into records. CsvCell quotes a cell only when
 * its content needs it, and CsvTextCell first guards text that a spreadsheet would run as a
 * formula. ReadCsvRecords reads the text once, character by character: it collects characters into
 * the current cell, closes cells at separators and records at line ends, and keeps a line counter
 * for both the records and the error messages.
 */
#include "shell/Csv.h"

std::string CsvCell(const std::string &text, char separator, bool quoteEmpty)
{
    // The null terminator lets the array serve as the C string for find_first_of.
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    // An empty text stays unquoted unless quoteEmpty is set. A non-empty text stays as it is
    // unless it holds a special character: with ',' the text a,b becomes "a,b", and say "hi"
    // becomes "say ""hi""".
    if (text.empty() ? !quoteEmpty : text.find_first_of(special) == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string CsvTextCell(const std::string &text, char separator)
{
    // The apostrophe is added before quoting, so with ',' the text =1,2 comes out as "'=1,2".
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
    return CsvCell(formula ? "'" + text : text, separator);
}

std::vector<CsvRecord> ReadCsvRecords(std::string_view text, char separator)
{
    std::vector<CsvRecord> rows;
    CsvRecord row;
    CsvReadCell cell;
    std::size_t i = 0;
    // Counts every LF, including those inside quoted cells, so the records after a multi-line cell
    // still report their real line.
    int line = 1;
    bool rowStarted = false;
    auto lineText = [&](int n) { return "CSV line " + std::to_string(n) + ": "; };
    auto endCell = [&] {
        row.Cells.push_back(std::move(cell));
        cell = CsvReadCell{};
    };
    auto endRow = [&] {
        endCell();
        rows.push_back(std::move(row));
        row = CsvRecord{};
        rowStarted = false;
    };
    while (i < text.size()) {
        const char c = text[i];
        if (!rowStarted)
            row.Line = line;
        rowStarted = true;
        // A quote opens a quoted cell only as the cell's first character; a quote after other text
        // reaches the unquoted-quote error below.
        if (c == '"' && cell.Text.empty() && !cell.Quoted) {
            cell.Quoted = true;
            // The error for an unclosed cell names the line where the quote opened, not the line
            // where the text ran out.
            const int startLine = line;
            ++i;
            for (;;) {
                if (i >= text.size())
                    throw ECsvError(lineText(startLine) + "quoted cell is not closed");
                if (text[i] == '"') {
                    // Inside quotes a doubled quote stands for one literal quote; a single quote
                    // closes the cell.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell.Text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n')
                    ++line;
                cell.Text += text[i++];
            }
            // After the closing quote only a separator, a line end or the end of the text may
            // follow, so "a"b is refused.
            if (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r')
                throw ECsvError(lineText(line) + "text after a closing quote");
            continue;
        }
        if (c == separator) {
            endCell();
            ++i;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endRow();
            i += 2;
            ++line;
        } else if (c == '\n' || c == '\r') {
            // A lone CR ends a line as well: files saved with the classic Mac line ends read the
            // same (a CR inside a cell is always quoted).
            endRow();
            ++i;
            ++line;
        } else {
            if (cell.Quoted)
                throw ECsvError(lineText(line) + "text after a closing quote");
            if (c == '"')
                throw ECsvError(lineText(line) + "quote inside an unquoted cell");
            cell.Text += c;
            ++i;
        }
    }
    // A last record without a line end is still kept; for example "a," yields cells a and an empty
    // one. After a final line end nothing is pending, so no empty record is added, and an empty
    // text gives no records.
    if (rowStarted || !row.Cells.empty() || !cell.Text.empty() || cell.Quoted)
        endRow();
    return rows;
}
