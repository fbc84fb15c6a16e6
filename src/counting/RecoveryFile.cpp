/*
 * Writes an open counting as the line-based text format described in the header and reads it back,
 * and manages that file on disk. EncodeRecovery writes records with text, number and escape
 * helpers and appends a SHA-1 checksum of everything before it. DecodeRecovery first verifies the
 * checksum, then parses each record, turning any defect into ERecoveryDamaged. RecoveryFile ties
 * both to one path: Save writes atomically, and Load converts a damaged or unreadable file into a
 * Damaged status instead of an exception. SetAside renames the file, and Remove deletes it
 * together with any leftover temporary files.
 */
#include "counting/RecoveryFile.h"

#include "counting/SheetEntries.h"

#include "crypto/SHA1.h"
#include "platform/AtomicFile.h"
#include "platform/UserFolders.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace counting {

namespace {

// The header line is this text, one blank and the version number; DecodeRecovery compares it byte
// for byte.
constexpr std::string_view Header = "Tallywise open counting";
// Version 2 adds the Expected record; a counting without an expected amount is still written as
// version 1, so an older program can reopen it.
constexpr int FormatVersion = 1;
constexpr int ExpectedFormatVersion = 2;
// The last line of the file is this tag followed by the hex digest of the body.
constexpr std::string_view ChecksumTag = "Checksum ";

// Every byte up to and including the blank, DEL and "%" becomes "%" plus two uppercase hex digits,
// so "A B" is written as "'A%20B" and a text can never contain the word separator. The leading
// quote keeps an empty text as a non-empty word ("'").
std::string text(std::string_view value)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "'";
    for (unsigned char c : value) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// std::to_chars gives the shortest form that reads back to the same value, so a When of 45000.5 is
// written as "45000.5" and decodes exactly.
template <typename T> std::string number(T value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

[[noreturn]] void damaged(const std::string &what) { throw ERecoveryDamaged(what); }

// Splits on single blanks only, and the loop condition also emits the piece after the last blank:
// "Till 'x " gives three words, the last one empty. A stray blank therefore fails the word count
// in expectWords instead of being ignored.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos)
            end = line.size();
        out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The whole word must be consumed: "12x" and "" are refused, as is any value outside T's range
// (from_chars reports result_out_of_range). A leading "-" is accepted for signed types, which is
// how Employee -1 reads back.
template <typename T> T parseNumber(std::string_view word, const char *what)
{
    T value{};
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec != std::errc() || end != word.data() + word.size() || word.empty())
        damaged(std::string("bad ") + what + " \"" + std::string(word) + "\"");
    return value;
}

// The word is parsed as long long first, so a value such as flags 256 is refused with a range
// message instead of wrapping into uint8_t.
template <typename T> T parseRanged(std::string_view word, const char *what, long long low, long long high)
{
    long long value = parseNumber<long long>(word, what);
    if (value < low || value > high)
        damaged(std::string(what) + " out of range: " + std::string(word));
    return static_cast<T>(value);
}

// Only uppercase hex digits are accepted, matching what text writes; "%2a" is a damaged escape.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The reverse of text: the first character must be the quote and is dropped, and each "%XX"
// becomes one byte, so "'A%20B" gives "A B".
std::string parseText(std::string_view word, const char *what)
{
    if (word.empty() || word[0] != '\'')
        damaged(std::string("bad ") + what);
    std::string out;
    for (std::size_t k = 1; k < word.size(); ++k) {
        if (word[k] != '%') {
            out += word[k];
            continue;
        }
        // A "%" needs two more characters after it: at k = size - 2 only one is left, and the word
        // is refused.
        if (k + 2 >= word.size() + 0 || hexDigit(word[k + 1]) < 0 || hexDigit(word[k + 2]) < 0)
            damaged(std::string("bad escape in ") + what);
        out += static_cast<char>(hexDigit(word[k + 1]) * 16 + hexDigit(word[k + 2]));
        k += 2;
    }
    return out;
}

// Each record kind has a fixed number of words, tag included, because texts never contain blanks.
void expectWords(const std::vector<std::string_view> &w, std::size_t n, std::string_view record)
{
    if (w.size() != n)
        damaged("malformed " + std::string(record) + " record");
}

} // namespace

// Records are written in a fixed order. The decoder accepts them in any order and lets a later
// duplicate overwrite an earlier one, except for Item records.
std::string EncodeRecovery(const OpenCounting &counting)
{
    std::ostringstream out;
    // A counting without an expected text is written as version 1 and never carries an Expected
    // record.
    out << Header << ' ' << (counting.ExpectedText.empty() ? FormatVersion : ExpectedFormatVersion) << '\n';
    out << "When " << number(counting.When) << '\n';
    out << "Currency " << text(counting.Currency) << '\n';
    out << "Till " << text(counting.Till) << '\n';
    out << "Employee " << counting.EmployeeID << '\n';
    if (!counting.ExpectedText.empty())
        out << "Expected " << text(counting.ExpectedText) << '\n';
    const TBrenmarkResult &r = counting.Result;
    // The flag and variant bytes are widened to int in the Item and Line records so the stream
    // writes them as numbers and not as characters.
    out << "Result " << text(r.Currency) << ' ' << r.Total << ' ' << r.InfoWord1 << ' ' << r.InfoWord2 << '\n';
    for (int i = 1; i <= kestrel::MaxItems; ++i) {
        // An item whose six fields are all zero is skipped; on decoding it keeps the value a fresh
        // OpenCounting gives it.
        if (!r.Value[i] && !r.Flags[i] && !r.Weight[i] && !r.Count[i] && !r.GroupSize[i] && !r.Variant[i])
            continue;
        out << "Item " << i << ' ' << r.Value[i] << ' ' << int{r.Flags[i]} << ' ' << r.Weight[i] << ' ' << r.Count[i]
            << ' ' << r.GroupSize[i] << ' ' << int{r.Variant[i]} << '\n';
    }
    for (const TCountInfo &l : counting.Lines)
        out << "Line " << int{l.Section} << ' ' << l.Number << ' ' << int{l.LineFlags} << ' ' << l.UnitValue << ' '
            << l.Quantity << ' ' << l.LineTotal << ' ' << l.PieceValue << ' ' << int{l.PieceSection} << ' ' << l.Top
            << ' ' << text(l.Caption) << ' ' << text(l.QuantityText) << ' ' << text(l.AmountText) << '\n';
    // The checksum covers every byte of the body, header line included, and the checksum line
    // itself is appended after it.
    std::string body = out.str();
    return body + std::string(ChecksumTag) + TSHA1::HexDigest(body) + "\n";
}

// The checksum is checked before any record is parsed, so a truncated or edited file is refused as
// a whole. The header must then be the first line, and every other line is one record.
OpenCounting DecodeRecovery(std::string_view bytes)
{
    // The checksum line comes last; everything before it is what it covers.
    if (bytes.empty() || bytes.back() != '\n')
        damaged("the file is incomplete");
    // The search starts before the final newline, so it finds the newline that ends the body.
    // Without one, the whole file is the checksum line and the body is empty.
    std::size_t lastStart = bytes.rfind('\n', bytes.size() - 2);
    lastStart = lastStart == std::string_view::npos ? 0 : lastStart + 1;
    std::string_view body = bytes.substr(0, lastStart);
    // The checksum line without its final newline; the digest must match exactly, including the
    // case of its hex digits.
    std::string_view last = bytes.substr(lastStart, bytes.size() - 1 - lastStart);
    if (last.substr(0, ChecksumTag.size()) != ChecksumTag)
        damaged("the checksum is missing");
    if (last.substr(ChecksumTag.size()) != TSHA1::HexDigest(body))
        damaged("the checksum does not match");

    OpenCounting c;
    bool sawHeader = false;
    // Indexed 1 to MaxItems (slot 0 unused), so the same item number cannot appear twice.
    std::vector<bool> itemSeen(kestrel::MaxItems + 1, false);
    std::size_t pos = 0;
    // The body always ends with a newline, so find never fails here and every line is complete.
    while (pos < body.size()) {
        std::size_t end = body.find('\n', pos);
        std::string_view line = body.substr(pos, end - pos);
        pos = end + 1;
        if (!sawHeader) {
            std::string expected = std::string(Header) + ' ';
            if (line.substr(0, expected.size()) != expected)
                damaged("not a recovery file");
            // The rest of the header line must be just the number; "1 x" fails parseNumber.
            int version = parseNumber<int>(line.substr(expected.size()), "version");
            if (version != FormatVersion && version != ExpectedFormatVersion)
                damaged("unknown format version " + std::to_string(version));
            sawHeader = true;
            continue;
        }
        std::vector<std::string_view> w = words(line);
        // words always returns at least one element, so w[0] exists even for an empty line, which
        // then falls through to "unknown record".
        std::string_view tag = w[0];
        if (tag == "When") {
            expectWords(w, 2, tag);
            c.When = parseNumber<double>(w[1], "date");
            // Years 100 to 9999, the dates the program's calendar functions take.
            if (!(c.When >= -657434.0 && c.When < 2958466.0))
                damaged("date out of range: " + std::string(w[1]));
        } else if (tag == "Currency") {
            expectWords(w, 2, tag);
            c.Currency = parseText(w[1], "currency");
        } else if (tag == "Till") {
            expectWords(w, 2, tag);
            c.Till = parseText(w[1], "till");
        } else if (tag == "Employee") {
            expectWords(w, 2, tag);
            c.EmployeeID = parseNumber<std::int32_t>(w[1], "employee");
        } else if (tag == "Expected") {
            expectWords(w, 2, tag);
            c.ExpectedText = parseText(w[1], "expected cash");
        } else if (tag == "Result") {
            expectWords(w, 5, tag);
            c.Result.Currency = parseText(w[1], "result currency");
            c.Result.Total = parseNumber<std::int64_t>(w[2], "total");
            c.Result.InfoWord1 = parseNumber<std::int32_t>(w[3], "info word");
            c.Result.InfoWord2 = parseNumber<std::int32_t>(w[4], "info word");
        } else if (tag == "Item") {
            expectWords(w, 8, tag);
            // Item numbers outside 1 to MaxItems are refused before they are used as an index.
            int i = parseRanged<int>(w[1], "item", 1, kestrel::MaxItems);
            if (itemSeen[i])
                damaged("item " + std::to_string(i) + " twice");
            itemSeen[i] = true;
            TBrenmarkResult &r = c.Result;
            r.Value[i] = parseNumber<std::int32_t>(w[2], "value");
            r.Flags[i] = parseRanged<std::uint8_t>(w[3], "flags", 0, 255);
            r.Weight[i] = parseNumber<std::int32_t>(w[4], "weight");
            r.Count[i] = parseNumber<std::int32_t>(w[5], "count");
            r.GroupSize[i] = parseRanged<std::uint16_t>(w[6], "group size", 0, 65535);
            r.Variant[i] = parseRanged<std::uint8_t>(w[7], "variant", 0, 255);
        } else if (tag == "Line") {
            expectWords(w, 13, tag);
            TCountInfo l;
            // Sections, flags, quantities and line totals are range-checked so a decoded line
            // stays within the limits the sheet code uses; the other numbers only need to fit
            // their type.
            l.Section = parseRanged<std::uint8_t>(w[1], "section", 0, SectionCount - 1);
            l.Number = parseNumber<std::int32_t>(w[2], "number");
            l.LineFlags = parseRanged<std::uint8_t>(w[3], "line flags", 0, 15);
            l.UnitValue = parseNumber<std::int64_t>(w[4], "unit value");
            l.Quantity = parseRanged<std::int32_t>(w[5], "quantity", -MaxQuantity, MaxQuantity);
            l.LineTotal = parseRanged<std::int64_t>(w[6], "line total", -MaxLineAmount, MaxLineAmount);
            l.PieceValue = parseNumber<std::int64_t>(w[7], "piece value");
            l.PieceSection = parseRanged<std::uint8_t>(w[8], "piece section", 0, SectionCount - 1);
            l.Top = parseNumber<std::int32_t>(w[9], "top");
            l.Caption = parseText(w[10], "caption");
            l.QuantityText = parseText(w[11], "quantity text");
            l.AmountText = parseText(w[12], "amount text");
            c.Lines.push_back(std::move(l));
        } else {
            damaged("unknown record \"" + std::string(tag) + "\"");
        }
    }
    // Reached when the body is empty, for instance a file that holds only a checksum line.
    if (!sawHeader)
        damaged("not a recovery file");
    return c;
}

RecoveryFile::RecoveryFile(std::string path) : m_path(std::move(path)) {}

std::string RecoveryFile::DefaultPath()
{
    // The user's state folder ($XDG_STATE_HOME, else ~/.local/state); throws when there is none.
    const std::filesystem::path root = platform::UserFolder(platform::UserFolderKind::State);
    return (root / "Tallywise" / "OpenCounting.recovery").string();
}

// Any error while creating the folder is ignored here; if the folder is still missing, the atomic
// write fails and reports it.
void RecoveryFile::Save(const OpenCounting &counting) const
{
    std::filesystem::path folder = std::filesystem::path(m_path).parent_path();
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::create_directories(folder, ec);
    // Not readable by others: it names the employee and the money counted.
    platform::WriteFileAtomically(m_path, EncodeRecovery(counting), 0600);
}

RecoveryFile::LoadResult RecoveryFile::Load() const
{
    LoadResult result;
    std::error_code ec;
    // A path whose existence cannot be determined is also treated as absent and gives None.
    if (!std::filesystem::exists(m_path, ec))
        return result;
    std::ifstream in(m_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that exists but cannot be opened or read is reported as Damaged, with a fixed problem
    // text.
    if (!in) {
        result.State = Status::Damaged;
        result.Problem = "the file cannot be read";
        return result;
    }
    // Only ERecoveryDamaged is turned into a status; any other exception from decoding passes on
    // to the caller.
    try {
        result.Counting = DecodeRecovery(bytes.str());
        result.State = Status::Loaded;
    } catch (const ERecoveryDamaged &e) {
        result.State = Status::Damaged;
        result.Problem = e.what();
    }
    return result;
}

std::string RecoveryFile::SetAside() const
{
    std::error_code ec;
    // Tries "<path>.damaged", then "-2", "-3" and so on, until a name is free, so earlier damaged
    // files are never overwritten.
    for (int n = 1;; ++n) {
        std::string target = m_path + ".damaged" + (n == 1 ? std::string() : "-" + std::to_string(n));
        if (std::filesystem::exists(target, ec))
            continue;
        // Any rename failure, such as a missing source or a read-only folder, ends the search with
        // ECountingError rather than trying the next name.
        std::filesystem::rename(m_path, target, ec);
        if (ec)
            throw ECountingError("Cannot move " + m_path + " aside: " + ec.message());
        return target;
    }
}

// All errors are swallowed: removing a file that does not exist, or a folder that cannot be
// listed, leaves nothing to do.
void RecoveryFile::Remove() const
{
    std::error_code ec;
    std::filesystem::remove(m_path, ec);
    // A write cut short by a crash leaves its temporary file ("<path>.tmp.XXXXXX") behind.
    std::filesystem::path path(m_path);
    const std::string prefix = path.filename().string() + ".tmp.";
    if (path.parent_path().empty() || !std::filesystem::is_directory(path.parent_path(), ec))
        return;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            std::filesystem::remove(entry.path(), ec);
}

bool RecoveryFile::Exists() const
{
    std::error_code ec;
    return std::filesystem::exists(m_path, ec);
}

} // namespace counting
