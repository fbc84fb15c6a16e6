#include "data/DataSetCsv.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Reads one record (one line, or several when a quoted cell holds line breaks); false at the end.
bool readRecord(std::istream &in, std::vector<std::string> &cells, int &lineNo, const std::string &source)
{
    cells.clear();
    std::string line;
    if (!std::getline(in, line))
        return false;
    ++lineNo;
    std::string cell;
    bool quoted = false;
    for (;;) {
        if (!line.empty() && line.back() == '\r' && !quoted)
            line.pop_back();
        for (size_t i = 0; i < line.size(); ++i) {
            char c = line[i];
            if (quoted) {
                if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                    cell += '"';
                    ++i;
                } else if (c == '"') {
                    quoted = false;
                } else {
                    cell += c;
                }
            } else if (c == '"' && cell.empty()) {
                quoted = true;
            } else if (c == ',') {
                cells.push_back(std::move(cell));
                cell.clear();
            } else {
                cell += c;
            }
        }
        if (!quoted)
            break;
        if (!std::getline(in, line))
            throw EDataSetCsvError(source + ":" + std::to_string(lineNo) + ": unterminated quoted cell");
        ++lineNo;
        cell += '\n';
    }
    cells.push_back(std::move(cell));
    return true;
}

long long parseInteger(const std::string &text, long long min, long long max, const std::string &where)
{
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || errno || *end || v < min || v > max || text.find_first_of(" \t") != std::string::npos)
        throw EDataSetCsvError(where + ": not a whole number in range: \"" + text + "\"");
    return v;
}

} // namespace

bool ParseAmount(std::string_view text, std::int64_t &units10000)
{
    bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.remove_prefix(1);
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 14 || fraction.size() > 4 || (dot != std::string_view::npos && fraction.empty()))
        return false;
    for (char c : whole)
        if (c < '0' || c > '9')
            return false;
    for (char c : fraction)
        if (c < '0' || c > '9')
            return false;
    std::int64_t v = 0;
    for (char c : whole)
        v = v * 10 + (c - '0');
    std::int64_t f = 0;
    for (size_t i = 0; i < 4; ++i)
        f = f * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    v = v * 10000 + f;
    units10000 = negative ? -v : v;
    return true;
}

IMemDataSetPtr ReadDataSetCsv(std::istream &in, const std::string &source)
{
    IMemDataSetPtr ds = NewMemDataSet();
    std::vector<std::string> cells;
    int lineNo = 0;
    if (!readRecord(in, cells, lineNo, source))
        throw EDataSetCsvError(source + ": no header line");
    std::vector<TMemFieldType> types;
    std::vector<bool> optional;
    for (const std::string &head : cells) {
        const std::string where = source + ":1";
        std::vector<std::string> parts;
        std::stringstream ss(head);
        for (std::string p; std::getline(ss, p, ':');)
            parts.push_back(p);
        TMemAnyType type;
        if (parts.size() < 2 || parts.size() > 3 || !MemTypeFromName(parts[1], type))
            throw EDataSetCsvError(where + ": bad field header \"" + head + "\" (expected NAME:TYPE[:FLAGS])");
        auto flags = static_cast<std::uint8_t>(parts.size() == 3 ? parseInteger(parts[2], 0, 255, where) : 0);
        try {
            ds->AddField(type, parts[0], flags);
        } catch (const std::exception &e) {
            throw EDataSetCsvError(where + ": field \"" + parts[0] + "\": " + e.what());
        }
        types.push_back(type);
        optional.push_back(flags & mffOptional);
    }
    while (readRecord(in, cells, lineNo, source)) {
        const std::string where = source + ":" + std::to_string(lineNo);
        if (cells.size() == 1 && cells[0].empty())
            continue; // blank line
        if (cells.size() != types.size())
            throw EDataSetCsvError(where + ": " + std::to_string(cells.size()) + " cells, expected " +
                                   std::to_string(types.size()));
        TMemRecord *r = ds->Append();
        try {
            for (size_t i = 0; i < cells.size(); ++i) {
                const std::string &c = cells[i];
                const int f = static_cast<int>(i);
                if (c.empty() && types[i] != mftAnsiString) {
                    if (!optional[i])
                        throw EDataSetCsvError(where + ": field " + ds->FieldName(f) + " must not be empty");
                    continue;
                }
                switch (types[i]) {
                case mftInteger:
                    r->SetInteger(f, static_cast<std::int32_t>(parseInteger(c, INT32_MIN, INT32_MAX, where)));
                    break;
                case mftInt64:
                    r->SetInt64(f, parseInteger(c, LLONG_MIN, LLONG_MAX, where));
                    break;
                case mftAnsiString:
                    r->SetAnsiString(f, c);
                    break;
                case mftDouble: {
                    char *end = nullptr;
                    double v = std::strtod(c.c_str(), &end);
                    if (*end)
                        throw EDataSetCsvError(where + ": not a number: \"" + c + "\"");
                    r->SetDouble(f, v);
                    break;
                }
                case mftCurrency: {
                    std::int64_t v;
                    if (!ParseAmount(c, v))
                        throw EDataSetCsvError(where + ": not an amount with up to four decimals: \"" + c + "\"");
                    r->SetCurrency(f, v);
                    break;
                }
                default:
                    throw EDataSetCsvError(where + ": field type " + MemTypeName(types[i]) +
                                           " cannot be stored in a dataset file");
                }
            }
        } catch (...) {
            delete r;
            throw;
        }
    }
    return ds;
}

IMemDataSetPtr ReadDataSetCsvFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EDataSetCsvError("Cannot open " + path);
    return ReadDataSetCsv(in, path);
}
