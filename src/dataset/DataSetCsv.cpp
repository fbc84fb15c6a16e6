/*
 * Converts between CSV text and in-memory datasets in both directions. Reading is one pass: Reader
 * drops a leading byte-order mark and lets ReadCsvRecords split the text. ReadHeader turns the
 * first record into fields and fills FTypes and FNames, and ReadRecord and SetCell use those two
 * vectors to turn every later record into a dataset record. Writing goes the other way through
 * valueText: each header cell gets its flags, and each null value becomes an empty unquoted cell,
 * which the reader takes for null again. Every reading error is raised as EDataSetCsvError with
 * the source prefix in front.
 */
#include "dataset/DataSetCsv.h"

#include "dataset/Amount.h"
#include "dataset/DataSetStream.h"
#include "platform/InputFile.h"
#include "platform/LocaleFormat.h"
#include "shell/Csv.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr char kSeparator = ';';

// Parses the whole of `text` as a T, so empty text and text with anything left after the number
// both fail ("12x", ""). "+5" becomes "5". "+-5" keeps its "+", so from_chars fails on it. A lone
// "+" becomes empty text and fails too. Values outside T's range fail, because from_chars reports
// result_out_of_range.
template <class T> bool parseNumber(std::string_view text, T &value)
{
    // A leading "+" is accepted as for amounts; from_chars knows only "-".
    if (!text.empty() && text[0] == '+' && (text.size() < 2 || text[1] != '-'))
        text.remove_prefix(1);
    const char *end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// to_chars with no format writes the shortest text that reads back to the same float or double,
// and 64 bytes hold any such text.
template <class F> std::string shortest(F value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

class Reader {
public:
    // An empty source gives no prefix; "values.csv" puts "values.csv: " in front of every message.
    explicit Reader(const std::string &source) : FPrefix(source.empty() ? std::string() : source + ": ") {}

    IMemDataSetPtr Read(std::string_view text)
    {
        // The mark is dropped before splitting, so the first header name does not start with it.
        // Only one mark at the very start is removed.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3); // a byte-order mark from spreadsheet exports
        std::vector<CsvRecord> rows;
        try {
            rows = ReadCsvRecords(text, kSeparator);
        } catch (const ECsvError &e) {
            Fail(e.what());
        }
        if (rows.empty())
            Fail("CSV has no header line");
        IMemDataSetPtr ds = NewMemDataSet();
        // The header has to be read first: it fills FTypes and FNames, which ReadRecord and
        // SetCell index by field number.
        ReadHeader(*ds, rows.front().Cells);
        for (std::size_t r = 1; r < rows.size(); ++r)
            ReadRecord(*ds, rows[r]);
        return ds;
    }

private:
    [[noreturn]] void Fail(const std::string &message) const { throw EDataSetCsvError(FPrefix + message); }

    void ReadHeader(IMemDataSet &ds, const std::vector<CsvReadCell> &header)
    {
        // With this header FTypes stays empty, and ReadRecord then turns each later line of one
        // empty cell into an empty record.
        if (header.size() == 1 && header[0].Text.empty() && !header[0].Quoted)
            return; // no fields
        for (std::size_t c = 0; c < header.size(); ++c) {
            const std::string &spec = header[c].Text;
            const std::string cellName = "CSV header cell " + std::to_string(c + 1);
            // NAME:TYPE:FLAGS when the part before the last ":" is a type or the last part is a number,
            // NAME:TYPE otherwise (a name may itself hold ":").
            const auto last = spec.rfind(':');
            // A spec with no ":" or with ":" only at its start is refused here, which also keeps
            // `last - 1` below from going under zero.
            if (last == std::string::npos || last == 0)
                Fail(cellName + " \"" + spec + "\" is not NAME:TYPE[:FLAGS]");
            const auto middle = spec.rfind(':', last - 1);
            const std::string tail = spec.substr(last + 1);
            TMemAnyType type;
            bool withFlags = false;
            // Worked cases: "Amount:Currency:1" has the tail "1", all digits, so it gives name
            // "Amount", type Currency and flags 1. "a:b:Integer" has the tail "Integer", and "b"
            // is no type name, so withFlags stays false and the field is "a:b" of type Integer.
            if (middle != std::string::npos) {
                const std::string typeName = spec.substr(middle + 1, last - middle - 1);
                const bool digits = !tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos;
                withFlags = digits || MemTypeFromName(typeName, type);
            }
            // Without flags, everything before the last ":" is the name, colons included.
            const std::size_t nameEnd = withFlags ? middle : last;
            const std::string name = spec.substr(0, nameEnd);
            const std::string typeName = withFlags ? spec.substr(middle + 1, last - middle - 1) : tail;
            if (name.empty())
                Fail(cellName + " \"" + spec + "\" is not NAME:TYPE[:FLAGS]");
            // MemTypeFromName writes the type it finds into `type`. None is refused even though
            // its name is known.
            if (!MemTypeFromName(typeName, type) || type == mftNone)
                Fail(cellName + ": unknown type \"" + typeName + "\"");
            if (!StreamHoldsType(type))
                Fail("field \"" + name + "\": type " + typeName + " cannot be stored in a dataset file");
            unsigned flags = 0;
            // When the type name alone made withFlags true, the tail can be any text. "+5" passes
            // parseNumber once its "+" is stripped, so the tail[0] test refuses it. "300" parses
            // but is above 255.
            if (withFlags && (!parseNumber(std::string_view(tail), flags) || flags > 255 || tail[0] == '+'))
                Fail(cellName + ": flags must be a number 0-255");
            try {
                ds.AddField(static_cast<TMemFieldType>(type), name, static_cast<std::uint8_t>(flags));
            } catch (const EDatasetException &e) {
                Fail("field \"" + name + "\": " + e.what());
            }
            // FTypes and FNames stay index-aligned with the dataset's fields, because a field is
            // pushed only after AddField succeeded.
            FTypes.push_back(type);
            FNames.push_back(name);
        }
    }

    void ReadRecord(IMemDataSet &ds, const CsvRecord &row)
    {
        const auto &cells = row.Cells;
        // With no fields, a line of one empty unquoted cell is the only line that makes a record.
        // Any other line then fails the count check below against a header of 0.
        if (FTypes.empty() && cells.size() == 1 && cells[0].Text.empty() && !cells[0].Quoted) {
            ds.Append();
            return;
        }
        // Each line needs exactly one cell per header field. A missing or extra cell is an error,
        // not a null.
        if (cells.size() != FTypes.size())
            Fail("CSV line " + std::to_string(row.Line) + " has " + std::to_string(cells.size()) +
                 " cells, the header has " + std::to_string(FTypes.size()));
        // The record is appended before its cells are parsed. A bad cell still ends the read by
        // exception, so the whole dataset is discarded.
        TMemRecord *record = ds.Append();
        for (std::size_t f = 0; f < FTypes.size(); ++f)
            SetCell(record, static_cast<int>(f), cells[f], row.Line);
    }

    void SetCell(TMemRecord *record, int field, const CsvReadCell &cell, int line) const
    {
        // Only an empty unquoted cell is null: nothing is set, and WriteDataSetCsv writes a null
        // the same way. A quoted "" goes on, stores the empty string in a string field and fails
        // as invalid in a number field.
        if (!cell.Quoted && cell.Text.empty())
            return; // null
        const std::string &t = cell.Text;
        const TMemAnyType type = FTypes[static_cast<std::size_t>(field)];
        // bad never returns, because Fail is [[noreturn]], so no Set call below it ever sees an
        // unparsed v.
        auto bad = [&] {
            Fail("CSV line " + std::to_string(line) + ", field \"" + FNames[static_cast<std::size_t>(field)] +
                 "\": \"" + t + "\" is not a valid " + MemTypeName(type));
        };
        switch (type) {
        case mftInteger: {
            std::int32_t v = 0;
            // An int32 field refuses "3000000000" as invalid instead of wrapping it.
            if (!parseNumber(std::string_view(t), v))
                bad();
            record->SetInteger(field, v);
            break;
        }
        case mftInt64: {
            std::int64_t v = 0;
            if (!parseNumber(std::string_view(t), v))
                bad();
            record->SetInt64(field, v);
            break;
        }
        case mftAnsiString:
            record->SetAnsiString(field, t);
            break;
        case mftUnicodeString:
            // Cell text is taken as UTF-8 and converted to UTF-16 for the field.
            record->SetUnicodeString(field, platform::utf8ToUtf16(t));
            break;
        case mftSingle: {
            float v = 0;
            if (!parseNumber(std::string_view(t), v))
                bad();
            record->SetSingle(field, v);
            break;
        }
        case mftDouble: {
            double v = 0;
            if (!parseNumber(std::string_view(t), v))
                bad();
            record->SetDouble(field, v);
            break;
        }
        case mftCurrency: {
            amount::ParseError why{};
            // Currency keeps four decimals, so "12.5" becomes 125000 and "-0.0001" becomes -1.
            // "1.23456" has five decimals and is no amount.
            const auto v = amount::Parse(t, 4, why);
            // An amount that is well formed but too large gets its own message with the accepted
            // range. Every other failure falls to bad.
            if (!v && why == amount::ParseError::OutOfRange)
                Fail("CSV line " + std::to_string(line) + ", field \"" + FNames[static_cast<std::size_t>(field)] +
                     "\": \"" + t + "\" is out of range for a Currency (" + amount::RangeText() + ")");
            if (!v)
                bad();
            record->SetCurrency(field, *v);
            break;
        }
        // ReadHeader admits only types that StreamHoldsType accepts, and all of them have a case
        // above, so any other type is reported as invalid.
        default:
            bad();
        }
    }

    std::string FPrefix;
    std::vector<TMemAnyType> FTypes;
    std::vector<std::string> FNames;
};

// Writes a non-null value as the text SetCell reads back: integers in decimal, floats in their
// shortest exact form, Currency with four decimals. A type without a case gives an empty string.
std::string valueText(const TMemRecord *record, int field, TMemAnyType type)
{
    switch (type) {
    case mftInteger:
        return std::to_string(record->GetInteger(field));
    case mftInt64:
        return std::to_string(record->GetInt64(field));
    case mftAnsiString:
        return record->GetAnsiString(field);
    case mftUnicodeString:
        return platform::utf16ToUtf8(record->GetUnicodeString(field));
    case mftSingle:
        return shortest(record->GetSingle(field));
    case mftDouble:
        return shortest(record->GetDouble(field));
    case mftCurrency:
        return amount::Format(record->GetCurrency(field));
    case mftBoolean:
        return record->GetBoolean(field) ? "True" : "False";
    case mftGUID:
        return record->GetGUID(field).ToString();
    case mftWord:
        return std::to_string(record->GetWord(field));
    case mftByte:
        return std::to_string(record->GetByte(field));
    default:
        return {};
    }
}

} // namespace

IMemDataSetPtr ReadDataSetCsv(std::string_view text, const std::string &sourceName)
{
    return Reader(sourceName).Read(text);
}

// The whole file is read into memory before parsing, and its path becomes the prefix of every
// parse error. A read that fails partway raises "Cannot read" rather than parsing the part that
// arrived.
IMemDataSetPtr ReadDataSetCsvFile(const std::string &path)
{
    std::ifstream in = platform::OpenInputFile(path);
    if (!in)
        throw EDataSetCsvError("Cannot open " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw EDataSetCsvError("Cannot read " + path);
    return ReadDataSetCsv(text, path);
}

// Header cells always carry their flags, so a name holding ":" reads back whole: field "a:b" of
// type Integer is written "a:b:Integer:0", and its all-digit tail makes ReadHeader take "a:b" as
// the name.
std::string WriteDataSetCsv(const IMemDataSetPtr &ds)
{
    // The empty string is always quoted: an empty unquoted cell is a null value.
    auto quote = [](const std::string &text) { return CsvCell(text, kSeparator, true); };
    std::string out;
    const int fields = ds->FieldCount();
    for (int f = 0; f < fields; ++f) {
        if (f)
            out += kSeparator;
        std::string cell =
            quote(ds->FieldName(f) + ":" + MemTypeName(ds->FieldType(f)) + ":" + std::to_string(ds->FieldFlags(f)));
        // A first name that starts with a byte-order mark is quoted, or reading would take the mark
        // for the file's own and drop it. Unquoted, the cell holds no '"' to double.
        if (f == 0 && cell.starts_with("\xEF\xBB\xBF"))
            cell = '"' + cell + '"';
        out += cell;
    }
    out += '\n';
    for (TMemRecord *r = ds->First(); r; r = r->Next()) {
        for (int f = 0; f < fields; ++f) {
            if (f)
                out += kSeparator;
            // A null value leaves nothing between the separators. Every other value, even an empty
            // string, goes through quote.
            if (!r->IsNull(f))
                out += quote(valueText(r, f, ds->FieldType(f)));
        }
        out += '\n';
    }
    return out;
}
