/*
 * Turns PDF bytes into tokens and tokens into TPDFObject values. TPDFLexer::Next skips white space
 * and comments and recognises single and doubled delimiters. It reads strings and names with their
 * escapes resolved, and classifies any other run of bytes as a number or a keyword.
 * TPDFObjectParser pulls tokens one at a time and recurses into arrays and dictionaries with a
 * depth count. When references are enabled, it looks two tokens ahead after a non-negative integer
 * for "n g R" and seeks back when it finds none.
 */
#include "pdf/PDFLexer.h"

#include "base/AsciiText.h"

#include <cmath>
#include <limits>

// The six PDF white-space bytes: NUL, tab, line feed, form feed, carriage return and space.
bool PDFIsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

// Bytes that end a name, number or keyword; '{' and '}' count for PostScript calculator functions.
bool PDFIsDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}

namespace {

// A number token: optional sign, digits, at most one point. Anything else is a keyword.
bool parseNumber(std::string_view word, TPDFToken &token)
{
    // Examples: "-3.25" builds 3, then 3.2, then 3.25 as scale falls to 0.01, and gives Real
    // -3.25. "42" gives Integer 42. "5." and "." give Real 5 and 0. "+" and "1e5" are keywords.
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
        negative = word[i] == '-';
        ++i;
    }
    bool digits = false, point = false;
    long double value = 0, scale = 1;
    for (; i < word.size(); ++i) {
        const char c = word[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (point) {
                scale /= 10;
                value += (c - '0') * scale;
            } else {
                value = value * 10 + (c - '0');
            }
        } else if (c == '.' && !point) {
            point = true;
        } else if (c == '-' && point) {
            // "0.-5" and "--5" occur in broken producers' output; read what came before
            break;
        } else {
            return false;
        }
    }
    // A lone sign has neither digits nor a point and is left as a keyword.
    if (!digits && !point)
        return false;
    if (negative)
        value = -value;
    token.Number = value;
    // Integer only without a point and below about 9.2e18 in magnitude, so the int64 cast stays in
    // range; larger whole numbers stay Real.
    if (!point && std::fabs(value) < 9.2e18L) {
        token.Kind = TPDFTokenKind::Integer;
        token.Integer = static_cast<int64_t>(value);
    } else {
        token.Kind = TPDFTokenKind::Real;
    }
    return true;
}

} // namespace

void TPDFLexer::SkipWhite()
{
    while (m_pos < m_data.size()) {
        const unsigned char c = m_data[m_pos];
        if (PDFIsWhite(c)) {
            ++m_pos;
        } else if (c == '%') {
            // A comment runs up to the line end but not over it; the end-of-line byte is then
            // taken as white space on the next pass.
            while (m_pos < m_data.size() && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
                ++m_pos;
        } else {
            break;
        }
    }
}

// Tokenises in full and restores the position, so a peeked string or name is read twice.
TPDFToken TPDFLexer::Peek()
{
    const std::size_t saved = m_pos;
    TPDFToken t = Next();
    m_pos = saved;
    return t;
}

TPDFToken TPDFLexer::Next()
{
    SkipWhite();
    TPDFToken t;
    // Start is taken after white space, so it points at the token itself. At the end of data the
    // token keeps its End kind.
    t.Start = m_pos;
    if (m_pos >= m_data.size())
        return t;
    const unsigned char c = m_data[m_pos];
    switch (c) {
    case '[':
        ++m_pos;
        t.Kind = TPDFTokenKind::ArrayOpen;
        return t;
    case ']':
        ++m_pos;
        t.Kind = TPDFTokenKind::ArrayClose;
        return t;
    case '{':
        ++m_pos;
        t.Kind = TPDFTokenKind::ProcOpen;
        return t;
    case '}':
        ++m_pos;
        t.Kind = TPDFTokenKind::ProcClose;
        return t;
    case '(':
        ++m_pos;
        t.Kind = TPDFTokenKind::String;
        t.Text = ReadLiteralString();
        return t;
    case '/':
        ++m_pos;
        t.Kind = TPDFTokenKind::Name;
        t.Text = ReadName();
        return t;
    // "<<" opens a dictionary and a single "<" a hex string; ">>" and ">" are told apart the same
    // way.
    case '<':
        if (m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '<') {
            m_pos += 2;
            t.Kind = TPDFTokenKind::DictOpen;
            return t;
        }
        ++m_pos;
        t.Kind = TPDFTokenKind::HexString;
        t.Text = ReadHexString();
        return t;
    case '>':
        if (m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '>') {
            m_pos += 2;
            t.Kind = TPDFTokenKind::DictClose;
            return t;
        }
        ++m_pos; // a stray ">" is a keyword that nobody understands
        t.Kind = TPDFTokenKind::Keyword;
        t.Text = ">";
        return t;
    // An unmatched ")" comes back as a keyword rather than an error.
    case ')':
        ++m_pos;
        t.Kind = TPDFTokenKind::Keyword;
        t.Text = ")";
        return t;
    default:
        break;
    }
    // The run cannot be empty: the only delimiter the switch leaves out is '%', and SkipWhite has
    // already consumed it.
    const std::size_t start = m_pos;
    while (m_pos < m_data.size() && !PDFIsWhite(m_data[m_pos]) && !PDFIsDelimiter(m_data[m_pos]))
        ++m_pos;
    const std::string_view word = m_data.substr(start, m_pos - start);
    if (!parseNumber(word, t)) {
        t.Kind = TPDFTokenKind::Keyword;
        t.Text = std::string(word);
    }
    return t;
}

std::string TPDFLexer::ReadName()
{
    std::string name;
    while (m_pos < m_data.size() && !PDFIsWhite(m_data[m_pos]) && !PDFIsDelimiter(m_data[m_pos])) {
        const char c = m_data[m_pos++];
        // #xx gives one byte, so "A#20B" reads as "A B". A '#' not followed by two hex digits, or
        // too close to the end, is kept as is.
        if (c == '#' && m_pos + 1 < m_data.size()) {
            const int h = HexDigitValue(static_cast<unsigned char>(m_data[m_pos])),
                      l = HexDigitValue(static_cast<unsigned char>(m_data[m_pos + 1]));
            if (h >= 0 && l >= 0) {
                name.push_back(static_cast<char>(h << 4 | l));
                m_pos += 2;
                continue;
            }
        }
        name.push_back(c);
    }
    return name;
}

std::string TPDFLexer::ReadLiteralString()
{
    std::string s;
    // Balanced parentheses nest without escapes: "(a(b)c)" gives "a(b)c". The string ends when
    // depth reaches 0.
    int depth = 1;
    while (m_pos < m_data.size()) {
        const char c = m_data[m_pos++];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                return s;
        } else if (c == '\\') {
            // A backslash as the last byte leaves the string unterminated.
            if (m_pos >= m_data.size())
                break;
            const char e = m_data[m_pos++];
            switch (e) {
            case 'n':
                s.push_back('\n');
                continue;
            case 'r':
                s.push_back('\r');
                continue;
            case 't':
                s.push_back('\t');
                continue;
            case 'b':
                s.push_back('\b');
                continue;
            case 'f':
                s.push_back('\f');
                continue;
            // A backslash before an end of line (CR, LF or CR LF) joins the lines and adds
            // nothing.
            case '\r':
                if (m_pos < m_data.size() && m_data[m_pos] == '\n')
                    ++m_pos;
                continue;
            case '\n':
                continue;
            default:
                // Up to three octal digits: "\101" is 65, and "\777" is 511, of which the low byte
                // 255 is kept.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && m_pos < m_data.size() && m_data[m_pos] >= '0' && m_data[m_pos] <= '7'; ++k)
                        v = v * 8 + (m_data[m_pos++] - '0');
                    s.push_back(static_cast<char>(v & 0xFF));
                } else {
                    // Any other escaped byte stands for itself, so "\(" gives '(' and "\8" gives
                    // '8'.
                    s.push_back(e);
                }
                continue;
            }
        }
        s.push_back(c);
    }
    throw EPDFSyntaxError("PDF syntax error: unterminated string");
}

std::string TPDFLexer::ReadHexString()
{
    std::string s;
    // A pending first digit of a pair, or -1 when none is pending.
    int high = -1;
    while (m_pos < m_data.size()) {
        const unsigned char c = m_data[m_pos++];
        if (c == '>') {
            // An odd count of digits is completed with 0: "<ABC>" gives the bytes AB and C0.
            if (high >= 0)
                s.push_back(static_cast<char>(high << 4));
            return s;
        }
        // White space between digits is ignored; any other non-hex byte is an error.
        if (PDFIsWhite(c))
            continue;
        const int v = HexDigitValue(c);
        if (v < 0)
            throw EPDFSyntaxError("PDF syntax error: invalid hexadecimal string");
        if (high < 0) {
            high = v;
        } else {
            s.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    throw EPDFSyntaxError("PDF syntax error: unterminated hexadecimal string");
}

TPDFObjectPtr TPDFObjectParser::Parse()
{
    TPDFToken t = m_lexer.Next();
    // End of data is the only case that returns nullptr; ParseFrom throws on End.
    if (t.Kind == TPDFTokenKind::End)
        return nullptr;
    return ParseFrom(std::move(t), 0);
}

TPDFObjectPtr TPDFObjectParser::ParseFrom(TPDFToken t, int depth)
{
    // Each array or dictionary level adds one, so deep nesting stops with an error once depth
    // passes kMaxDepth instead of recursing further.
    if (depth > kMaxDepth)
        throw EPDFSyntaxError("PDF syntax error: objects nested too deeply");
    switch (t.Kind) {
    case TPDFTokenKind::End:
        throw EPDFSyntaxError("PDF syntax error: unexpected end of data");
    case TPDFTokenKind::Integer: {
        // Only a non-negative int32 can start a reference, and the generation must be 0..65535.
        // "12 0 R" becomes a reference, while for "12 0 m" the lexer seeks back so that 0 and m
        // are read again as separate values.
        if (m_references && t.Integer >= 0 && t.Integer <= std::numeric_limits<int32_t>::max()) {
            // "n g R" is a reference; look ahead without consuming anything else.
            const std::size_t saved = m_lexer.Position();
            TPDFToken g = m_lexer.Next();
            if (g.Kind == TPDFTokenKind::Integer && g.Integer >= 0 && g.Integer <= 65535) {
                TPDFToken r = m_lexer.Next();
                if (r.Kind == TPDFTokenKind::Keyword && r.Text == "R")
                    return std::make_unique<TPDFReference>(static_cast<int32_t>(t.Integer),
                                                           static_cast<int32_t>(g.Integer));
            }
            m_lexer.Seek(saved);
        }
        // Integers outside int32 are kept as Real with the token's long double value.
        if (t.Integer >= std::numeric_limits<int32_t>::min() && t.Integer <= std::numeric_limits<int32_t>::max())
            return std::make_unique<TPDFInteger>(static_cast<int32_t>(t.Integer));
        return std::make_unique<TPDFReal>(t.Number);
    }
    case TPDFTokenKind::Real:
        return std::make_unique<TPDFReal>(t.Number);
    case TPDFTokenKind::Name:
        return std::make_unique<TPDFName>(std::move(t.Text));
    case TPDFTokenKind::String:
        return std::make_unique<TPDFString>(std::move(t.Text));
    case TPDFTokenKind::HexString:
        return std::make_unique<TPDFHexString>(std::move(t.Text));
    case TPDFTokenKind::ArrayOpen:
        return ParseArray(depth + 1);
    case TPDFTokenKind::DictOpen:
        return ParseDictionary(depth + 1);
    case TPDFTokenKind::Keyword:
        if (t.Text == "true")
            return std::make_unique<TPDFBoolean>(true);
        if (t.Text == "false")
            return std::make_unique<TPDFBoolean>(false);
        if (t.Text == "null")
            return std::make_unique<TPDFNull>();
        // Any other keyword becomes a TPDFCommand; this includes content-stream operators and an
        // "R" outside a reference.
        return std::make_unique<TPDFCommand>(std::move(t.Text));
    case TPDFTokenKind::ProcOpen:
    case TPDFTokenKind::ProcClose:
        // Braces of calculator functions become the commands "{" and "}", which the caller pairs.
        return std::make_unique<TPDFCommand>(t.Kind == TPDFTokenKind::ProcOpen ? "{" : "}");
    case TPDFTokenKind::ArrayClose:
        // A closer met outside its container is an error.
        throw EPDFSyntaxError("PDF syntax error: unexpected ]");
    case TPDFTokenKind::DictClose:
        throw EPDFSyntaxError("PDF syntax error: unexpected >>");
    }
    throw EPDFSyntaxError("PDF syntax error");
}

TPDFObjectPtr TPDFObjectParser::ParseArray(int depth)
{
    auto array = std::make_unique<TPDFArray>();
    for (;;) {
        TPDFToken t = m_lexer.Next();
        if (t.Kind == TPDFTokenKind::ArrayClose)
            return array;
        if (t.Kind == TPDFTokenKind::End)
            throw EPDFSyntaxError("PDF syntax error: unterminated array");
        // "obj" or "endobj" inside an array means its "]" is missing; stopping here keeps the next
        // object from being swallowed into the array.
        if (t.Kind == TPDFTokenKind::Keyword && (t.Text == "endobj" || t.Text == "obj"))
            throw EPDFSyntaxError("PDF syntax error: unterminated array");
        array->Add(ParseFrom(std::move(t), depth));
    }
}

TPDFObjectPtr TPDFObjectParser::ParseDictionary(int depth)
{
    auto dict = std::make_unique<TPDFDictionary>();
    for (;;) {
        TPDFToken t = m_lexer.Next();
        if (t.Kind == TPDFTokenKind::DictClose)
            return dict;
        if (t.Kind == TPDFTokenKind::End)
            throw EPDFSyntaxError("PDF syntax error: unterminated dictionary");
        // Keys must be names, so a non-name token here is dropped. "endobj" or "stream" means the
        // ">>" is missing.
        if (t.Kind != TPDFTokenKind::Name) {
            if (t.Kind == TPDFTokenKind::Keyword && (t.Text == "endobj" || t.Text == "stream"))
                throw EPDFSyntaxError("PDF syntax error: unterminated dictionary");
            continue; // a stray value between entries: skip it as other readers do
        }
        TPDFToken v = m_lexer.Next();
        // A key directly before ">>" gets a null value and ends the dictionary, so "<< /A >>"
        // holds A = null.
        if (v.Kind == TPDFTokenKind::DictClose) {
            dict->Add(std::move(t.Text), std::make_unique<TPDFNull>());
            return dict;
        }
        dict->Add(std::move(t.Text), ParseFrom(std::move(v), depth));
    }
}
