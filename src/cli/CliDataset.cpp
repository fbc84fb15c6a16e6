// tallywise-cli dataset dump|build: dataset stream files to and from CSV.
//
// CSV form: separator ";", cells quoted as RFC 4180 asks (a cell holding ";", a double quote, CR
// or LF is quoted, quotes doubled). The first line has one cell per field, NAME:TYPE:FLAGS (TYPE
// without prefix, FLAGS the decimal flags byte). Each further line is one record. An empty
// unquoted cell is a null value; "" (quoted) is the empty string. The file format keeps no null
// state, so a null is stored as zero or the empty string and dumps back as such.
#include "cli/CliCommand.h"

#include "platform/LocaleFormat.h"
#include "shell/Csv.h"
#include "dataset/MemDataSet.h"
#include "dataset/DataSetStream.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace {

std::string keyOption(const cli::Args &a)
{
    const std::string key = a.value("--key", "");
    if (a.has("--key") && (key.empty() || key.size() > 256))
        throw cli::UsageError("--key must be 1 to 256 bytes");
    return key;
}

struct Cell {
    std::string text;
    bool quoted = false;
};

// The empty string is always quoted: an empty unquoted cell is a null value.
std::string quote(const std::string &text) { return CsvCell(text, ';', true); }

std::string currencyText(std::int64_t units)
{
    const bool negative = units < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 10000), static_cast<unsigned long long>(magnitude % 10000));
    return buffer;
}

template <class F> std::string shortest(F value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string valueText(const TMemRecord *record, int field, TMemAnyType type)
{
    switch (type) {
    case mftInteger: return std::to_string(record->GetInteger(field));
    case mftInt64: return std::to_string(record->GetInt64(field));
    case mftAnsiString: return record->GetAnsiString(field);
    case mftUnicodeString: return platform::utf16ToUtf8(record->GetUnicodeString(field));
    case mftSingle: return shortest(record->GetSingle(field));
    case mftDouble: return shortest(record->GetDouble(field));
    case mftCurrency: return currencyText(record->GetCurrency(field));
    case mftBoolean: return record->GetBoolean(field) ? "True" : "False";
    case mftGUID: return record->GetGUID(field).ToString();
    case mftWord: return std::to_string(record->GetWord(field));
    case mftByte: return std::to_string(record->GetByte(field));
    default: return {};
    }
}

int runDatasetDump(const std::vector<std::string> &args)
{
    cli::Args a(args, {"--key"});
    a.expectPositional(1, "one dataset file");
    IMemDataSetPtr ds;
    LoadDatasetFromFile(a.positional()[0], keyOption(a), ds);
    std::string out;
    const int fields = ds->FieldCount();
    for (int f = 0; f < fields; ++f) {
        if (f)
            out += ';';
        out += quote(ds->FieldName(f) + ":" + MemTypeName(ds->FieldType(f)) + ":" + std::to_string(ds->FieldFlags(f)));
    }
    out += '\n';
    for (TMemRecord *r = ds->First(); r; r = r->Next()) {
        for (int f = 0; f < fields; ++f) {
            if (f)
                out += ';';
            if (r->IsNull(f))
                continue; // null: empty unquoted cell
            const std::string text = valueText(r, f, ds->FieldType(f));
            out += quote(text);
        }
        out += '\n';
    }
    std::cout << out << std::flush;
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    return 0;
}

// RFC 4180 reader with ";" as separator; CRLF or LF line ends.
std::vector<std::vector<Cell>> parseCsv(const std::string &text)
{
    std::vector<std::vector<Cell>> rows;
    std::vector<Cell> row;
    Cell cell;
    std::size_t i = 0;
    int line = 1;
    bool rowStarted = false;
    auto endCell = [&] {
        row.push_back(std::move(cell));
        cell = Cell{};
    };
    auto endRow = [&] {
        endCell();
        rows.push_back(std::move(row));
        row.clear();
        rowStarted = false;
    };
    while (i < text.size()) {
        char c = text[i];
        if (!rowStarted)
            rowStarted = true;
        if (c == '"' && cell.text.empty() && !cell.quoted) {
            cell.quoted = true;
            const int startLine = line;
            ++i;
            for (;;) {
                if (i >= text.size())
                    throw std::runtime_error("CSV line " + std::to_string(startLine) + ": quoted cell is not closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        cell.text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == '\n')
                    ++line;
                cell.text += text[i++];
            }
            if (i < text.size() && text[i] != ';' && text[i] != '\n' && text[i] != '\r')
                throw std::runtime_error("CSV line " + std::to_string(line) + ": text after a closing quote");
            continue;
        }
        if (c == ';') {
            endCell();
            ++i;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            endRow();
            i += 2;
            ++line;
        } else if (c == '\n') {
            endRow();
            ++i;
            ++line;
        } else {
            if (cell.quoted)
                throw std::runtime_error("CSV line " + std::to_string(line) + ": text after a closing quote");
            if (c == '"')
                throw std::runtime_error("CSV line " + std::to_string(line) + ": quote inside an unquoted cell");
            cell.text += c;
            ++i;
        }
    }
    if (rowStarted || !row.empty() || !cell.text.empty() || cell.quoted)
        endRow();
    return rows;
}

template <class T> bool parseInteger(const std::string &text, T &value)
{
    const char *end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

bool parseCurrency(const std::string &text, std::int64_t &value)
{
    // Exact decimal with at most four decimals; nothing is rounded away.
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+'))
        pos = 1;
    const std::size_t dot = text.find('.', pos);
    const std::string whole = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (whole.empty() || fraction.size() > 4 || (dot != std::string::npos && fraction.empty()))
        return false;
    for (char c : whole + fraction)
        if (c < '0' || c > '9')
            return false;
    fraction.resize(4, '0');
    std::uint64_t w = 0, f = 0;
    if (!parseInteger(whole, w) || !parseInteger(fraction, f))
        return false;
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    if (w > (limit - f) / 10000)
        return false;
    const std::uint64_t units = w * 10000 + f;
    value = negative ? static_cast<std::int64_t>(0 - units) : static_cast<std::int64_t>(units);
    return true;
}

template <class F> bool parseFloat(const std::string &text, F &value)
{
    const char *end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

void setCell(TMemRecord *record, int field, TMemAnyType type, const Cell &cell, int line, const std::string &name)
{
    if (!cell.quoted && cell.text.empty())
        return; // null
    const std::string &t = cell.text;
    auto bad = [&]() -> std::runtime_error {
        return std::runtime_error("CSV line " + std::to_string(line) + ", field \"" + name + "\": \"" + t +
                                  "\" is not a valid " + MemTypeName(type));
    };
    switch (type) {
    case mftInteger: {
        std::int32_t v;
        if (!parseInteger(t, v))
            throw bad();
        record->SetInteger(field, v);
        break;
    }
    case mftInt64: {
        std::int64_t v;
        if (!parseInteger(t, v))
            throw bad();
        record->SetInt64(field, v);
        break;
    }
    case mftAnsiString: record->SetAnsiString(field, t); break;
    case mftUnicodeString: record->SetUnicodeString(field, platform::utf8ToUtf16(t)); break;
    case mftSingle: {
        float v;
        if (!parseFloat(t, v))
            throw bad();
        record->SetSingle(field, v);
        break;
    }
    case mftDouble: {
        double v;
        if (!parseFloat(t, v))
            throw bad();
        record->SetDouble(field, v);
        break;
    }
    case mftCurrency: {
        std::int64_t v;
        if (!parseCurrency(t, v))
            throw bad();
        record->SetCurrency(field, v);
        break;
    }
    default: throw bad();
    }
}

int runDatasetBuild(const std::vector<std::string> &args)
{
    cli::Args a(args, {"-o", "--output", "--key"});
    a.expectPositional(1, "one CSV file (\"-\" for standard input)");
    const std::string output = a.value("-o").value_or(a.value("--output", ""));
    if (output.empty())
        throw cli::UsageError("option -o FILE is required");
    const std::string key = keyOption(a);
    const std::string input = a.positional()[0];
    std::string text;
    if (input == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in(input, std::ios::binary);
        if (!in)
            throw std::runtime_error("cannot open \"" + input + "\"");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad())
            throw std::runtime_error("cannot read \"" + input + "\"");
    }
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3); // a byte-order mark from spreadsheet exports
    const auto rows = parseCsv(text);
    if (rows.empty())
        throw std::runtime_error("CSV has no header line");

    auto ds = NewMemDataSet();
    std::vector<TMemAnyType> types;
    std::vector<std::string> names;
    const auto &header = rows.front();
    const bool noFields = header.size() == 1 && header[0].text.empty() && !header[0].quoted;
    for (std::size_t c = 0; !noFields && c < header.size(); ++c) {
        const std::string &spec = header[c].text;
        const auto second = spec.rfind(':');
        const auto first = second == std::string::npos || second == 0 ? std::string::npos : spec.rfind(':', second - 1);
        if (first == std::string::npos)
            throw std::runtime_error("CSV header cell " + std::to_string(c + 1) + " \"" + spec + "\" is not NAME:TYPE:FLAGS");
        const std::string name = spec.substr(0, first);
        const std::string typeName = spec.substr(first + 1, second - first - 1);
        TMemAnyType type;
        if (!MemTypeFromName(typeName, type) || type == mftNone)
            throw std::runtime_error("CSV header cell " + std::to_string(c + 1) + ": unknown type \"" + typeName + "\"");
        if (type == mftBoolean || type == mftGUID || type == mftWord || type == mftByte)
            throw std::runtime_error("field \"" + name + "\": type " + typeName + " cannot be stored in a dataset file");
        unsigned flags = 0;
        if (!parseInteger(spec.substr(second + 1), flags) || flags > 255)
            throw std::runtime_error("CSV header cell " + std::to_string(c + 1) + ": flags must be a number 0-255");
        try {
            ds->AddField(static_cast<TMemFieldType>(type), name, static_cast<std::uint8_t>(flags));
        } catch (const EDatasetException &e) {
            throw std::runtime_error("field \"" + name + "\": " + e.what());
        }
        types.push_back(type);
        names.push_back(name);
    }
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const auto &row = rows[r];
        const int line = static_cast<int>(r + 1);
        if (types.empty() && row.size() == 1 && row[0].text.empty() && !row[0].quoted) {
            ds->Append();
            continue;
        }
        if (row.size() != types.size())
            throw std::runtime_error("CSV line " + std::to_string(line) + " has " + std::to_string(row.size()) +
                                     " cells, the header has " + std::to_string(types.size()));
        TMemRecord *record = ds->Append();
        for (std::size_t f = 0; f < types.size(); ++f)
            setCell(record, static_cast<int>(f), types[f], row[f], line, names[f]);
    }
    SaveDatasetToFile(output, ds, key);
    return 0;
}

const char *const kDumpUsage =
    "usage: tallywise-cli dataset dump FILE [--key K]\n"
    "Writes the dataset file as CSV to standard output.\n"
    "  --key K   the RC4 key the file is enciphered with (none for Denominations.dat and\n"
    "            Currencies.dat)\n"
    "CSV: separator \";\", cells quoted where needed (RFC 4180). First line: one cell per field,\n"
    "NAME:TYPE:FLAGS. Then one line per record: integers in decimal, Double and Single in the\n"
    "shortest form that reads back exactly, Currency with four decimals (12.3456). An empty\n"
    "unquoted cell is null, \"\" is the empty string.\n";

const char *const kBuildUsage =
    "usage: tallywise-cli dataset build CSV -o FILE [--key K]\n"
    "Reads CSV in the form `dataset dump` writes (\"-\" reads standard input) and writes the\n"
    "dataset file; an existing file is replaced only once the new one is complete.\n"
    "  -o FILE   the dataset file to write\n"
    "  --key K   encipher the file with this RC4 key (1 to 256 bytes)\n"
    "Types that can be stored: Integer, Int64, AnsiString, UnicodeString, Single, Double, Currency.\n"
    "A null cell (empty, unquoted) is stored as 0 or the empty string: the file keeps no null state.\n";

} // namespace

TW_CLI_COMMAND({"dataset dump", "write a dataset file as CSV", kDumpUsage, &runDatasetDump});
TW_CLI_COMMAND({"dataset build", "write a dataset file from CSV", kBuildUsage, &runDatasetBuild});
