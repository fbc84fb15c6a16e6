// PDF object model: serialisation, copying, diagnostics and encryption of values.
#include "pdf/PDFObjects.h"

#include "base/Assert.h"
#include "pdf/PDFCrypto.h"
#include "pdf/PDFStreams.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <stdexcept>

namespace {

// Unit name passed with every assertion in this file.
const char *const kUnit = "UnitPDFParser";

// Fixed notation with the given decimals and never an exponent. 400 bytes hold the largest
// double's 309 integer digits with 10 decimals, sign and point.
std::string FixedText(double value, int decimals)
{
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    TW_ASSERT(result.ec == std::errc(), kUnit);
    return std::string(buffer, result.ptr);
}

// Only text with a point is trimmed, so "100" keeps its zeros. "1.500000" becomes "1.5", "2.000"
// becomes "2", and "-0.000" becomes "0".
void StripZeros(std::string &text)
{
    if (text.find('.') == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    if (text == "-0")
        text = "0";
}

// The last separator of a serialised value becomes "\n" inside dictionaries.
void ReplaceSeparator(std::string &stream, size_t from)
{
    // Each WriteTo ends with a separator byte; if the value wrote anything past `from`, that last
    // byte is overwritten.
    if (stream.size() > from)
        stream.back() = '\n';
}

} // namespace

std::string PDFRealText(long double value)
{
    const double x = static_cast<double>(value);
    if (!std::isfinite(x))
        return "0"; // a NaN or infinity has no PDF form; 0 keeps the file readable
    std::string text;
    if (x == 0) {
        text = "0";
    } else {
        // The digit count is taken in single precision, as the number text has always been made.
        // A value beyond float range has more than six digits; one that underflows to zero as a
        // float is below every precision shown. Both are caught before a conversion that would be
        // undefined (double to float out of range, or an infinite logarithm to int).
        int d;
        if (std::fabs(x) > std::numeric_limits<float>::max()) {
            d = 6;
        } else {
            const float magnitude = std::fabs(static_cast<float>(x));
            d = magnitude == 0 ? -1 : static_cast<int>(std::trunc(std::log10(magnitude))) + 1;
        }
        // d is the count of integer digits, which gives about six significant digits and at most
        // ten decimals. 123.456 gives d = 3 and "123.456". 0.5 gives d = 1 and "0.50000", trimmed
        // to "0.5". 0.05 gives d = 0 and six decimals, "0.05". 0.005 gives d = -1 and ten
        // decimals. 1234567.8 gives d = 7 and "1234568".
        if (d >= 6)
            text = FixedText(x, 0);
        else if (d < 0)
            text = FixedText(x, 10); // small numbers: plain decimals, never an exponent
        else
            text = FixedText(x, 6 - d);
    }
    StripZeros(text);
    return text;
}

std::string PDFEscapeName(std::string_view name)
{
    // Escapes as '#' plus two upper-case hex digits: bytes below 0x20, the bracket, brace and
    // parenthesis delimiters, and '#' itself, which ReadName would otherwise take as the start of
    // an escape. "a(b" becomes "a#28b". '/' and '%' are written as they are.
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        bool escape = c < 0x20;
        switch (c) {
        case '#':
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            escape = true;
            break;
        default:
            break;
        }
        if (escape) {
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Backslash-escapes the five control characters that have short forms, the parentheses, '<', '>'
// and the backslash. All other bytes, NUL included, are copied raw; ReadLiteralString takes them
// as they are.
std::string PDFEscapeString(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + 8);
    for (char c : bytes) {
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
        case ')':
        case '<':
        case '>':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// Two upper-case hex digits per byte with no separators, the form ReadHexString reads back.
std::string PDFHexText(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

// Escapes the four characters that matter in HTML text and quoted attributes; everything else
// passes through.
std::string PDFHtmlEscape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

// ---- TPDFObject ----

void TPDFObject::Encrypt(int32_t, int32_t, const TPDFCrypto &) {}
// Default no-ops. In this file only strings, arrays and dictionaries override Encrypt and Decrypt.
void TPDFObject::Decrypt(int32_t, int32_t, const TPDFCrypto &) {}

// Serialises into a fresh string through the type's WriteTo, trailing separator included.
std::string TPDFObject::ToString(const TPDFCollection *collection) const
{
    std::string s;
    WriteTo(s, collection);
    return s;
}

// ---- scalars ----

void TPDFBoolean::WriteTo(std::string &stream, const TPDFCollection *) const { stream += Value ? "true " : "false "; }
TPDFObjectPtr TPDFBoolean::Clone(TPDFLinker *) const { return std::make_unique<TPDFBoolean>(Value); }
void TPDFBoolean::ToHTML(std::string &out) const
{
    out += "<span class=\"PDFKeyword\">";
    out += Value ? "true" : "false";
    out += "</span> ";
}

void TPDFInteger::WriteTo(std::string &stream, const TPDFCollection *) const
{
    // Every scalar writes its text followed by one space; arrays and dictionaries rely on that
    // byte when they trim or replace it.
    stream += std::to_string(Value);
    stream += ' ';
}
TPDFObjectPtr TPDFInteger::Clone(TPDFLinker *) const { return std::make_unique<TPDFInteger>(Value); }
void TPDFInteger::ToHTML(std::string &out) const { out += std::to_string(Value) + " "; }

void TPDFReal::WriteTo(std::string &stream, const TPDFCollection *) const
{
    // Reals go through PDFRealText, so NaN and infinities are written as 0.
    stream += PDFRealText(Value);
    stream += ' ';
}
TPDFObjectPtr TPDFReal::Clone(TPDFLinker *) const { return std::make_unique<TPDFReal>(Value); }
void TPDFReal::ToHTML(std::string &out) const { out += PDFRealText(Value) + " "; }

void TPDFReference::WriteTo(std::string &stream, const TPDFCollection *) const
{
    stream += std::to_string(Number);
    stream += ' ';
    stream += std::to_string(Generation);
    stream += " R ";
}
// The copy's number and generation are handed to the linker, so a cloned tree can be made to point
// into another numbering; without a linker the reference is copied as is.
TPDFObjectPtr TPDFReference::Clone(TPDFLinker *linker) const
{
    auto copy = std::make_unique<TPDFReference>(Number, Generation);
    if (linker)
        linker->Relink(copy->Number, copy->Generation);
    return copy;
}
void TPDFReference::ToHTML(std::string &out) const
{
    out += std::to_string(Number) + " " + std::to_string(Generation) + " <span class=\"PDFKeyword\">R</span> ";
}

void TPDFString::WriteTo(std::string &stream, const TPDFCollection *) const
{
    stream += '(';
    stream += PDFEscapeString(Value);
    stream += ") ";
}
TPDFObjectPtr TPDFString::Clone(TPDFLinker *) const { return std::make_unique<TPDFString>(Value); }
// PDF escaping comes first and HTML escaping of its result second, so the view shows the string as
// the file would.
void TPDFString::ToHTML(std::string &out) const { out += "(" + PDFHtmlEscape(PDFEscapeString(Value)) + ") "; }
void TPDFString::Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto)
{
    // Keyed by the number and generation of the object that holds the string.
    crypto.EncryptBytes(number, generation, Value);
}
void TPDFString::Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto)
{
    crypto.DecryptBytes(number, generation, Value);
}

void TPDFHexString::WriteTo(std::string &stream, const TPDFCollection *) const
{
    stream += '<';
    stream += PDFHexText(Value);
    stream += "> ";
}
TPDFObjectPtr TPDFHexString::Clone(TPDFLinker *) const { return std::make_unique<TPDFHexString>(Value); }
void TPDFHexString::ToHTML(std::string &out) const { out += "&lt;" + PDFHexText(Value) + "&gt; "; }

// ---- dates ----

TPDFDateTime::TPDFDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                           int biasMinutes)
    : Year(static_cast<uint16_t>(year)), Month(static_cast<uint16_t>(month)), Day(static_cast<uint16_t>(day)),
      Hour(static_cast<uint16_t>(hour)), Minute(static_cast<uint16_t>(minute)), Second(static_cast<uint16_t>(second)),
      Millisecond(static_cast<uint16_t>(millisecond)), Bias(biasMinutes)
{
    // Value is computed from the fields here and is refreshed only by UpdateText.
    UpdateText();
}

void TPDFDateTime::UpdateText()
{
    char buffer[64];
    const int offset = Bias < 0 ? -Bias : Bias;
    // "D:" followed by year, month, day, hour, minute and second, then the offset as sign, hours
    // and minutes with apostrophes: Bias -330 ends in "-05'30'" and Bias 0 in "+00'00'".
    // Milliseconds are not written.
    std::snprintf(buffer, sizeof buffer, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", Year, Month, Day, Hour, Minute,
                  Second, Bias >= 0 ? '+' : '-', offset / 60, offset % 60);
    Value = buffer;
}

TPDFDateTime TPDFDateTime::Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    if (!localtime_r(&now.tv_sec, &local))
        throw EPDFError("UNKNOWN TIMEZONE");
    // tm_gmtoff is in seconds east of UTC, so 3600 gives Bias 60 and "+01'00'".
    const long offsetSeconds = local.tm_gmtoff;
    return TPDFDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, static_cast<int>(now.tv_nsec / 1000000), static_cast<int>(offsetSeconds / 60));
}

bool TPDFDateTime::Parse(std::string_view text, TPDFDateTime &result)
{
    // Takes an optional "D:" and a required four-digit year. Month, day, hour, minute and second
    // follow as two-digit pairs, stopping at the first one that does not start with a digit.
    // Missing fields keep month 1, day 1 and zero time. Text after the offset is ignored.
    if (text.substr(0, 2) == "D:")
        text.remove_prefix(2);
    auto digits = [&](size_t pos, size_t count, int &value) {
        if (pos + count > text.size())
            return false;
        value = 0;
        for (size_t i = pos; i < pos + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (!digits(0, 4, year))
        return false;
    size_t pos = 4;
    int *fields[] = {&month, &day, &hour, &minute, &second};
    for (int *field : fields) {
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9')
            break;
        // A field that starts with a digit but has only one digit fails rather than stops.
        if (!digits(pos, 2, *field))
            return false;
        pos += 2;
    }
    // The day is checked against 31 only, not against its month.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    int bias = 0;
    if (pos < text.size()) {
        // After the time may come 'Z', '+' or '-'; any other byte fails. "+05'30'" gives Bias 330.
        // The apostrophe and the minutes are optional, so "+05" gives 300.
        const char sign = text[pos++];
        if (sign == '+' || sign == '-') {
            int hours = 0, minutes = 0;
            if (!digits(pos, 2, hours))
                return false;
            pos += 2;
            if (pos < text.size() && text[pos] == '\'')
                ++pos;
            if (digits(pos, 2, minutes))
                pos += 2;
            bias = (hours * 60 + minutes) * (sign == '-' ? -1 : 1);
        } else if (sign != 'Z') {
            return false;
        }
    }
    result = TPDFDateTime(year, month, day, hour, minute, second, 0, bias);
    return true;
}

TPDFObjectPtr TPDFDateTime::Clone(TPDFLinker *) const
{
    // A plain copy, prepared Value text included.
    auto copy = std::make_unique<TPDFDateTime>(*this);
    return copy;
}

// ---- names, null, commands ----

void TPDFName::WriteTo(std::string &stream, const TPDFCollection *) const
{
    stream += '/';
    stream += PDFEscapeName(Value);
    stream += ' ';
}
TPDFObjectPtr TPDFName::Clone(TPDFLinker *) const { return std::make_unique<TPDFName>(Value); }
void TPDFName::ToHTML(std::string &out) const
{
    out += "<span class=\"PDFName\">/" + PDFHtmlEscape(PDFEscapeName(Value)) + "</span> ";
}

void TPDFNull::WriteTo(std::string &stream, const TPDFCollection *) const { stream += "null "; }
TPDFObjectPtr TPDFNull::Clone(TPDFLinker *) const { return std::make_unique<TPDFNull>(); }
void TPDFNull::ToHTML(std::string &out) const { out += "<span class=\"PDFKeyword\">null</span> "; }

void TPDFCommand::WriteTo(std::string &stream, const TPDFCollection *) const
{
    // Commands are written verbatim, with no escaping.
    stream += Value;
    stream += ' ';
}
TPDFObjectPtr TPDFCommand::Clone(TPDFLinker *) const { return std::make_unique<TPDFCommand>(Value); }
void TPDFCommand::ToHTML(std::string &out) const
{
    out += "<span class=\"PDFKeyword\">" + PDFHtmlEscape(Value) + "</span> ";
}

// ---- arrays ----

TPDFObject *TPDFArray::Item(int index) const
{
    // An index out of range gives nullptr rather than failing.
    if (index < 0 || index >= Count())
        return nullptr;
    return Items[static_cast<size_t>(index)].get();
}

TPDFObject *TPDFArray::Add(TPDFObjectPtr value)
{
    // The array owns each item; the returned pointer stays valid while that item stays in the
    // array.
    TW_ASSERT(value != nullptr, kUnit);
    Items.push_back(std::move(value));
    return Items.back().get();
}

bool TPDFArray::HasName(std::string_view name) const
{
    // Only TPDFName items count; a string with the same bytes does not.
    for (const auto &item : Items)
        if (auto *n = dynamic_cast<const TPDFName *>(item.get()); n && n->Value == name)
            return true;
    return false;
}

void TPDFArray::WriteTo(std::string &stream, const TPDFCollection *collection) const
{
    stream += "[ ";
    for (const auto &item : Items)
        item->WriteTo(stream, collection);
    // Each item ends with a space, and the last one is dropped before " ] ". [1 2] is written "[ 1
    // 2 ] " and an empty array "[  ] ".
    if (!Items.empty())
        stream.pop_back();
    stream += " ] ";
}

TPDFObjectPtr TPDFArray::Clone(TPDFLinker *linker) const
{
    auto copy = std::make_unique<TPDFArray>();
    copy->Items.reserve(Items.size());
    // Deep copy; the linker is passed down so that every nested reference is relinked.
    for (const auto &item : Items)
        copy->Items.push_back(item->Clone(linker));
    return copy;
}

void TPDFArray::ToHTML(std::string &out) const
{
    out += "[ ";
    for (const auto &item : Items)
        item->ToHTML(out);
    out += "] ";
}

void TPDFArray::Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto)
{
    // Every item is encrypted with the enclosing object's number and generation.
    for (auto &item : Items)
        item->Encrypt(number, generation, crypto);
}
void TPDFArray::Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto)
{
    for (auto &item : Items)
        item->Decrypt(number, generation, crypto);
}

// ---- dictionaries ----

std::unique_ptr<TPDFDictionary> TPDFDictionary::FromData(std::string plainData)
{
    // A stream in the plain state. SetStreamState(pssEncoded) will encode it through the filter
    // chain read from its entries at that time.
    auto d = std::make_unique<TPDFDictionary>();
    d->StreamData = std::move(plainData);
    d->StreamState = pssPlain;
    return d;
}

TPDFObject *TPDFDictionary::Add(std::string key, TPDFObjectPtr value)
{
    TW_ASSERT(value != nullptr, kUnit);
    Keys.push_back(std::move(key));
    Values.push_back(std::move(value));
    return Values.back().get();
}

TPDFObject *TPDFDictionary::Set(const std::string &key, TPDFObjectPtr value)
{
    TW_ASSERT(value != nullptr, kUnit);
    // Replaces the value of the first matching key in place, keeping its position; an absent key
    // is appended.
    const int index = IndexOf(key);
    if (index < 0)
        return Add(key, std::move(value));
    Values[static_cast<size_t>(index)] = std::move(value);
    return Values[static_cast<size_t>(index)].get();
}

bool TPDFDictionary::Remove(std::string_view key)
{
    // Removes only the first match.
    const int index = IndexOf(key);
    if (index < 0)
        return false;
    Keys.erase(Keys.begin() + index);
    Values.erase(Values.begin() + index);
    return true;
}

int TPDFDictionary::IndexOf(std::string_view key) const
{
    // Linear search in insertion order; the first match wins.
    for (size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == key)
            return static_cast<int>(i);
    return -1;
}

TPDFObject *TPDFDictionary::Find(std::string_view key) const
{
    const int index = IndexOf(key);
    return index < 0 ? nullptr : Values[static_cast<size_t>(index)].get();
}

std::string TPDFDictionary::NameOf(std::string_view key) const
{
    // Empty when the key is missing or its value is not a name; callers cannot tell this from an
    // empty name.
    auto *name = FindAs<TPDFName>(key);
    return name ? name->Value : std::string();
}

void TPDFDictionary::SetStreamState(TPDFStreamState state)
{
    // Both the current and the requested state must be stream states; pssNone can be neither set
    // nor left here.
    if (StreamState == pssNone || state == pssNone)
        throw EPDFError("No stream present.");
    if (state == StreamState)
        return;
    if (state == pssEncoded) {
        // Encoding walks the chain from its last step back to its first, the reverse of the order
        // in which the steps are listed. Length is then set to the encoded size.
        const auto steps = PDFFilterChain(*this);
        std::string data = std::move(StreamData);
        for (auto it = steps.rbegin(); it != steps.rend(); ++it)
            data = PDFEncode(it->Name, data);
        StreamData = std::move(data);
        StreamState = pssEncoded;
        Set("Length", std::make_unique<TPDFInteger>(static_cast<int32_t>(StreamData.size())));
    } else {
        // Decoding runs the chain with TPDFTruncatedData::Fail; Length is not touched on this
        // path.
        StreamData = PDFDecodeChain(PDFFilterChain(*this), std::move(StreamData), TPDFTruncatedData::Fail);
        StreamState = pssPlain;
    }
}

void TPDFDictionary::SetStreamData(std::string data, TPDFStreamState state)
{
    // Stores the data as given, without encoding or decoding it, and leaves Length as it is; the
    // caller states which form it is in.
    if (state == pssNone)
        throw EPDFError("No stream present.");
    StreamData = std::move(data);
    StreamState = state;
}

// Leaves the dictionary unchanged; an encoded stream is decoded into a copy on each call.
std::string TPDFDictionary::DecodedStreamData() const
{
    if (StreamState == pssNone)
        throw EPDFError("No stream present.");
    if (StreamState == pssPlain)
        return StreamData;
    return PDFDecodeChain(PDFFilterChain(*this), StreamData, TPDFTruncatedData::Fail);
}

void TPDFDictionary::WriteTo(std::string &stream, const TPDFCollection *collection) const
{
    // Plain data must be encoded first; SetStreamState(pssEncoded) also sets Length to match.
    if (StreamState == pssPlain)
        throw EPDFError("Stream not encoded before serializing");
    stream += "<<\n";
    for (size_t i = 0; i < Keys.size(); ++i) {
        stream += '/';
        stream += PDFEscapeName(Keys[i]);
        // A name value needs no space because its '/' separates it; other values do. This gives
        // "/Type/Page" but "/Count 3".
        if (!dynamic_cast<const TPDFName *>(Values[i].get()))
            stream += ' ';
        const size_t before = stream.size();
        Values[i]->WriteTo(stream, collection);
        // This puts each entry on its own line.
        ReplaceSeparator(stream, before);
    }
    stream += ">>\n";
    if (StreamState == pssEncoded) {
        // Stream bytes follow the dictionary between "stream" and "endstream" lines.
        stream += "stream\n";
        stream += StreamData;
        stream += "\nendstream\n";
    }
}

TPDFObjectPtr TPDFDictionary::Clone(TPDFLinker *linker) const
{
    auto copy = std::make_unique<TPDFDictionary>();
    copy->Keys = Keys;
    copy->Values.reserve(Values.size());
    for (const auto &value : Values)
        copy->Values.push_back(value->Clone(linker));
    copy->StreamData = StreamData;
    copy->StreamState = StreamState;
    // Stream data and state are copied as they are, encoded or plain.
    copy->Attached = Attached;
    return copy;
}

void TPDFDictionary::ToHTML(std::string &out) const
{
    out += "<table class=\"PDFDictionary\">";
    for (size_t i = 0; i < Keys.size(); ++i) {
        out += "<tr><td><span class=\"PDFName\">/" + PDFHtmlEscape(PDFEscapeName(Keys[i])) + "</span></td><td>";
        Values[i]->ToHTML(out);
        out += "</td></tr>";
    }
    out += "</table>";
    // Stream bytes are shown only by their count.
    if (StreamState != pssNone)
        out += "<span class=\"PDFKeyword\">stream</span> (" + std::to_string(StreamData.size()) +
               " bytes) <span class=\"PDFKeyword\">endstream</span>";
}

void TPDFDictionary::Encrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto)
{
    for (auto &value : Values)
        value->Encrypt(number, generation, crypto);
    // Stream bytes are encrypted after the dictionary's own values.
    if (StreamState != pssNone)
        crypto.EncryptBytes(number, generation, StreamData);
}

void TPDFDictionary::Decrypt(int32_t number, int32_t generation, const TPDFCrypto &crypto)
{
    for (auto &value : Values)
        value->Decrypt(number, generation, crypto);
    // Stream data goes through DecryptStream, while strings go through DecryptBytes.
    if (StreamState != pssNone)
        crypto.DecryptStream(number, generation, StreamData);
}

// ---- collections ----

int32_t TPDFCollection::PageObject(int) { return 0; }
// Base defaults: page object 0, page -1 and no known number for an object.
int TPDFCollection::PageOfObject(int32_t) { return -1; }
bool TPDFCollection::NumberOf(const TPDFObject *, int32_t &, int32_t &) { return false; }

TPDFObject *TPDFCollection::Resolve(TPDFObject *object)
{
    // Follows up to 32 references in a row; a longer chain, a cycle such as an object referring to
    // itself included, throws. A non-reference is returned as it is, and so is nullptr from
    // Objects.
    for (int depth = 0; depth < 32; ++depth) {
        auto *reference = dynamic_cast<TPDFReference *>(object);
        if (!reference)
            return object;
        object = Objects(reference->Number, reference->Generation);
    }
    throw EPDFError("PDF reference chain too long");
}

void TPDFCollection::SetDocumentID(const std::string &first, const std::string &second)
{
    TPDFDictionary &trailer = Trailer();
    // An existing ID is replaced only when it is a pair of strings; anything else is an error.
    if (TPDFObject *existing = trailer.Find("ID")) {
        auto *array = dynamic_cast<TPDFArray *>(existing);
        if (!array || array->Count() != 2 || !dynamic_cast<TPDFString *>(array->Item(0)) ||
            !dynamic_cast<TPDFString *>(array->Item(1)))
            throw EPDFError("The document ID is not a pair of strings");
    }
    auto id = std::make_unique<TPDFArray>();
    // Both parts are stored as hex strings.
    id->AddNew<TPDFHexString>(first);
    id->AddNew<TPDFHexString>(second);
    trailer.Set("ID", std::move(id));
}
