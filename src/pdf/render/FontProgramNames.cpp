// Reading the built-in encoding and the glyph order of embedded Type 1 and CFF programs (the
// Type 1 font format and the Compact Font Format, Adobe technical notes 5040 and 5176).
#include "pdf/render/FontProgramNames.h"

#include "pdf/render/PDFEncodings.h"

#include <cstdint>
#include <vector>

namespace pdfenc {

namespace {

// The CFF standard strings: SIDs 0..390 name these glyphs without a String INDEX entry.
const char kStandardStrings[] =
    ".notdef space exclam quotedbl numbersign dollar percent ampersand quoteright parenleft parenright "
    "asterisk plus comma hyphen period slash zero one two three four five six seven eight nine colon semicolon "
    "less equal greater question at A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash "
    "bracketright asciicircum underscore quoteleft a b c d e f g h i j k l m n o p q r s t u v w x y z "
    "braceleft bar braceright asciitilde exclamdown cent sterling fraction yen florin section currency "
    "quotesingle quotedblleft guillemotleft guilsinglleft guilsinglright fi fl endash dagger daggerdbl "
    "periodcentered paragraph bullet quotesinglbase quotedblbase quotedblright guillemotright ellipsis "
    "perthousand questiondown grave acute circumflex tilde macron breve dotaccent dieresis ring cedilla "
    "hungarumlaut ogonek caron emdash AE ordfeminine Lslash Oslash OE ordmasculine ae dotlessi lslash oslash "
    "oe germandbls onesuperior logicalnot mu trademark Eth onehalf plusminus Thorn onequarter divide brokenbar "
    "degree thorn threequarters twosuperior registered minus eth multiply threesuperior copyright Aacute "
    "Acircumflex Adieresis Agrave Aring Atilde Ccedilla Eacute Ecircumflex Edieresis Egrave Iacute Icircumflex "
    "Idieresis Igrave Ntilde Oacute Ocircumflex Odieresis Ograve Otilde Scaron Uacute Ucircumflex Udieresis "
    "Ugrave Yacute Ydieresis Zcaron aacute acircumflex adieresis agrave aring atilde ccedilla eacute "
    "ecircumflex edieresis egrave iacute icircumflex idieresis igrave ntilde oacute ocircumflex odieresis "
    "ograve otilde scaron uacute ucircumflex udieresis ugrave yacute ydieresis zcaron exclamsmall "
    "Hungarumlautsmall dollaroldstyle dollarsuperior ampersandsmall Acutesmall parenleftsuperior "
    "parenrightsuperior twodotenleader onedotenleader zerooldstyle oneoldstyle twooldstyle threeoldstyle "
    "fouroldstyle fiveoldstyle sixoldstyle sevenoldstyle eightoldstyle nineoldstyle commasuperior "
    "threequartersemdash periodsuperior questionsmall asuperior bsuperior centsuperior dsuperior esuperior "
    "isuperior lsuperior msuperior nsuperior osuperior rsuperior ssuperior tsuperior ff ffi ffl "
    "parenleftinferior parenrightinferior Circumflexsmall hyphensuperior Gravesmall Asmall Bsmall Csmall "
    "Dsmall Esmall Fsmall Gsmall Hsmall Ismall Jsmall Ksmall Lsmall Msmall Nsmall Osmall Psmall Qsmall Rsmall "
    "Ssmall Tsmall Usmall Vsmall Wsmall Xsmall Ysmall Zsmall colonmonetary onefitted rupiah Tildesmall "
    "exclamdownsmall centoldstyle Lslashsmall Scaronsmall Zcaronsmall Dieresissmall Brevesmall Caronsmall "
    "Dotaccentsmall Macronsmall figuredash hypheninferior Ogoneksmall Ringsmall Cedillasmall questiondownsmall "
    "oneeighth threeeighths fiveeighths seveneighths onethird twothirds zerosuperior foursuperior fivesuperior "
    "sixsuperior sevensuperior eightsuperior ninesuperior zeroinferior oneinferior twoinferior threeinferior "
    "fourinferior fiveinferior sixinferior seveninferior eightinferior nineinferior centinferior "
    "dollarinferior periodinferior commainferior Agravesmall Aacutesmall Acircumflexsmall Atildesmall "
    "Adieresissmall Aringsmall AEsmall Ccedillasmall Egravesmall Eacutesmall Ecircumflexsmall Edieresissmall "
    "Igravesmall Iacutesmall Icircumflexsmall Idieresissmall Ethsmall Ntildesmall Ogravesmall Oacutesmall "
    "Ocircumflexsmall Otildesmall Odieresissmall OEsmall Oslashsmall Ugravesmall Uacutesmall Ucircumflexsmall "
    "Udieresissmall Yacutesmall Thornsmall Ydieresissmall 001.000 001.001 001.002 001.003 Black Bold Book "
    "Light Medium Regular Roman Semibold";

// Splits the standard strings once, on first use, into views of the static literal. The views stay
// valid for the program's life, and a view's index equals its SID: 0 is .notdef, 1 is space.
const std::vector<std::string_view> &standardStrings()
{
    static const std::vector<std::string_view> strings = [] {
        std::vector<std::string_view> list;
        const std::string_view all(kStandardStrings);
        for (std::size_t at = 0; at < all.size();) {
            // The last name has no space after it; find then returns npos, which is clamped to the
            // size.
            const std::size_t end = std::min(all.find(' ', at), all.size());
            list.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        return list;
    }();
    return strings;
}

// NUL counts as white space, as it does in PostScript.
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }

// White space plus the PostScript delimiters, which end a name or number token.
bool isDelimiter(unsigned char c)
{
    return isSpace(c) || c == '/' || c == '[' || c == ']' || c == '{' || c == '}' || c == '(' || c == ')' || c == '<' ||
           c == '>' || c == '%';
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// PostScript tokens of the cleartext and the decrypted private part, just enough for the
// encoding array and the CharStrings dictionary. Names keep their '/'.
class Tokens {
public:
    // Tokens scans text from at and keeps only a view, so text must outlive it.
    explicit Tokens(std::string_view text, std::size_t at = 0) : m_text(text), m_at(at) {}
    std::size_t Position() const { return m_at; }
    // Skip clamps to the end, so a length past the data leaves Position at the size, which callers
    // test for.
    void Skip(std::size_t bytes) { m_at = std::min(m_text.size(), m_at + bytes); }
    std::string_view Next()
    {
        // White space, and % comments up to the end of the line, are skipped before each token.
        while (m_at < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
            if (isSpace(c)) {
                ++m_at;
            } else if (c == '%') {
                while (m_at < m_text.size() && m_text[m_at] != '\n' && m_text[m_at] != '\r')
                    ++m_at;
            } else {
                break;
            }
        }
        const std::size_t start = m_at;
        // An empty view signals the end of the text, and callers stop on it.
        if (m_at >= m_text.size())
            return {};
        if (m_text[m_at] == '/')
            ++m_at;
        // Only a delimiter at the token's very start is returned alone. After a '/', a delimiter
        // simply ends the name.
        if (m_at < m_text.size() && isDelimiter(static_cast<unsigned char>(m_text[m_at])) && m_at == start)
            return m_text.substr(m_at++, 1); // a lone delimiter: [ ] { } ( ) < >
        while (m_at < m_text.size() && !isDelimiter(static_cast<unsigned char>(m_text[m_at])))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }

private:
    std::string_view m_text;
    std::size_t m_at;
};

// Accepts only unsigned decimal digits, at most 9 of them, so the value stays below 10^9 and
// cannot overflow. Signs, radix numbers and reals are rejected.
bool toInt(std::string_view token, long &value)
{
    if (token.empty() || token.size() > 9)
        return false;
    value = 0;
    for (char c : token) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// The PFB segments joined; other data as it is.
std::string withoutSegmentHeaders(std::string_view program)
{
    // Data that does not start with 0x80 is taken as plain text.
    if (program.empty() || static_cast<unsigned char>(program[0]) != 0x80)
        return std::string(program);
    std::string joined;
    std::size_t at = 0;
    // Each segment header is 0x80, a type byte, then a 32-bit little-endian length. Type 3 ends
    // the data, and a header cut short stops the join.
    while (at + 2 <= program.size() && static_cast<unsigned char>(program[at]) == 0x80) {
        const int type = static_cast<unsigned char>(program[at + 1]);
        if (type == 3 || at + 6 > program.size())
            break;
        const std::size_t length = static_cast<unsigned char>(program[at + 2]) |
                                   static_cast<std::size_t>(static_cast<unsigned char>(program[at + 3])) << 8 |
                                   static_cast<std::size_t>(static_cast<unsigned char>(program[at + 4])) << 16 |
                                   static_cast<std::size_t>(static_cast<unsigned char>(program[at + 5])) << 24;
        at += 6;
        // A segment longer than the remaining data contributes what is there, and the loop then
        // ends because at passes the size.
        joined.append(program.substr(at, std::min(length, program.size() - at)));
        at += length;
    }
    return joined;
}

// The eexec part after the cleartext, decrypted (binary or hex ciphertext; the four leading
// random bytes dropped).
std::string decryptEexec(std::string_view text, std::size_t start)
{
    while (start < text.size() && isSpace(static_cast<unsigned char>(text[start])))
        ++start;
    std::string cipher;
    // Hex form is assumed when the first four bytes after the white space are hex digits;
    // otherwise the ciphertext is used as binary, as it is.
    bool hex = start + 4 <= text.size();
    for (std::size_t i = start; hex && i < start + 4; ++i)
        hex = hexValue(static_cast<unsigned char>(text[i])) >= 0;
    if (hex) {
        int high = -1;
        // White space between digits is ignored, and the first other byte ends the ciphertext. An
        // odd last digit is dropped.
        for (std::size_t i = start; i < text.size(); ++i) {
            const int v = hexValue(static_cast<unsigned char>(text[i]));
            if (v < 0) {
                if (isSpace(static_cast<unsigned char>(text[i])))
                    continue;
                break;
            }
            if (high < 0) {
                high = v;
            } else {
                cipher.push_back(static_cast<char>(high << 4 | v));
                high = -1;
            }
        }
    } else {
        cipher.assign(text.substr(start));
    }
    std::string plain;
    plain.reserve(cipher.size());
    // Each plain byte is the cipher byte XOR the high byte of r. r then advances from the cipher
    // byte, not the plain one, wrapping to 16 bits.
    std::uint16_t r = 55665;
    for (char ch : cipher) {
        const auto c = static_cast<unsigned char>(ch);
        plain.push_back(static_cast<char>(c ^ (r >> 8)));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    // Four or fewer decrypted bytes give an empty string.
    return plain.size() > 4 ? plain.substr(4) : std::string();
}

// A big-endian unsigned number of `size` bytes; false past the end.
bool readCard(std::string_view data, std::size_t at, int size, std::uint32_t &value)
{
    // Sizes outside 1..4 and reads past the end fail without touching value.
    if (size < 1 || size > 4 || at + static_cast<std::size_t>(size) > data.size())
        return false;
    value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    return true;
}

// A CFF INDEX: its objects as views, and the position after it; false when malformed.
bool readIndex(std::string_view data, std::size_t &at, std::vector<std::string_view> *objects)
{
    std::uint32_t count = 0, offSize = 0;
    // An INDEX starts with a 2-byte count. A count of 0 makes up the whole INDEX, two bytes with
    // no offSize and no offsets.
    if (!readCard(data, at, 2, count))
        return false;
    if (count == 0) {
        at += 2;
        return true;
    }
    if (!readCard(data, at + 2, 1, offSize) || offSize < 1 || offSize > 4)
        return false;
    const std::size_t offsets = at + 3;
    // Offsets are 1-based from the byte before the data, so base + 1 is the first object byte.
    // Example: at 4, count 2 and offSize 1 put the offsets at 7 and base at 7 + 3 - 1 = 9. Offsets
    // 1, 4 and 6 then give objects [10,13) and [13,15) and leave at at 15.
    const std::size_t base = offsets + (static_cast<std::size_t>(count) + 1) * offSize - 1;
    std::uint32_t previous = 0;
    // The first offset must be 1. Each later offset must be no smaller than the one before and
    // must stay within data.
    if (!readCard(data, offsets, static_cast<int>(offSize), previous) || previous != 1)
        return false;
    for (std::uint32_t i = 1; i <= count; ++i) {
        std::uint32_t next = 0;
        if (!readCard(data, offsets + static_cast<std::size_t>(i) * offSize, static_cast<int>(offSize), next) ||
            next < previous || base + next > data.size())
            return false;
        // With objects null, the INDEX is only checked and skipped.
        if (objects)
            objects->push_back(data.substr(base + previous, next - previous));
        previous = next;
    }
    at = base + previous;
    return true;
}

struct TopDict {
    // Charset 0 and encoding 0 select the predefined ones; charStrings -1 marks a missing offset.
    long charset = 0, encoding = 0, charStrings = -1;
    bool cid = false;
};

// The entries of a Top DICT this reader needs; false when malformed.
bool readTopDict(std::string_view dict, TopDict &top)
{
    std::vector<long> operands;
    for (std::size_t i = 0; i < dict.size();) {
        // Operands precede their operator. Bytes 0..21 are operators, and 12 escapes a second
        // byte, which is mapped to 1200 + byte.
        const int b0 = static_cast<unsigned char>(dict[i]);
        auto byteAt = [&](std::size_t k) { return k < dict.size() ? static_cast<unsigned char>(dict[k]) : 0; };
        if (b0 <= 21) {
            int op = b0;
            ++i;
            if (b0 == 12) {
                op = 1200 + byteAt(i);
                ++i;
            }
            // Operators 15 (charset), 16 (Encoding) and 17 (CharStrings) take the last operand,
            // and 12 30 marks a CID-keyed font. Every operator clears the operands, whether it
            // used them or not.
            if (op == 15 && !operands.empty())
                top.charset = operands.back();
            else if (op == 16 && !operands.empty())
                top.encoding = operands.back();
            else if (op == 17 && !operands.empty())
                top.charStrings = operands.back();
            else if (op == 1230)
                top.cid = true;
            operands.clear();
        } else if (b0 == 28) {
            if (i + 3 > dict.size())
                return false;
            // Byte 28 introduces a signed 16-bit integer in the next two bytes; byte 29 introduces
            // a signed 32-bit integer in the next four.
            operands.push_back(static_cast<std::int16_t>(byteAt(i + 1) << 8 | byteAt(i + 2)));
            i += 3;
        } else if (b0 == 29) {
            if (i + 5 > dict.size())
                return false;
            operands.push_back(static_cast<std::int32_t>(static_cast<std::uint32_t>(byteAt(i + 1)) << 24 |
                                                         byteAt(i + 2) << 16 | byteAt(i + 3) << 8 | byteAt(i + 4)));
            i += 5;
        } else if (b0 == 30) {
            // A real number: nibbles up to the 0xf end nibble. Not an offset; kept as 0.
            ++i;
            // The end nibble may sit in either half of a byte, and the byte holding it is consumed
            // too.
            while (i < dict.size() && (byteAt(i) & 0x0f) != 0x0f && (byteAt(i) >> 4) != 0x0f)
                ++i;
            ++i;
            operands.push_back(0);
        } else if (b0 >= 32 && b0 <= 246) {
            // One-byte integers cover -107..107.
            operands.push_back(b0 - 139);
            ++i;
        } else if (b0 >= 247 && b0 <= 250) {
            // Two-byte integers: bytes 248 16 give (248 - 247) * 256 + 16 + 108 = 380. Bytes
            // 251..254 give the same magnitudes negated.
            operands.push_back((b0 - 247) * 256 + byteAt(i + 1) + 108);
            i += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            operands.push_back(-(b0 - 251) * 256 - byteAt(i + 1) - 108);
            i += 2;
        } else {
            // Bytes 22..27, 31 and 255 are not valid in a DICT, so it is rejected.
            return false;
        }
        // More than 48 operands before an operator marks the data as malformed.
        if (operands.size() > 48)
            return false;
    }
    return true;
}

} // namespace

FontProgramNames FontProgramNames::FromType1(std::string_view program)
{
    FontProgramNames names;
    // PFB segments are joined first, so the text searches below see one continuous program.
    const std::string text = withoutSegmentHeaders(program);
    const std::string_view view(text);
    // The first 'eexec' splits the cleartext from the encrypted part. Without one, the whole text
    // is cleartext and no glyph order is read.
    const std::size_t eexec = view.find("eexec");
    const std::string_view clear = view.substr(0, eexec);

    // The encoding: "StandardEncoding", or an array filled by "dup <code> /<name> put".
    if (const std::size_t at = clear.find("/Encoding"); at != std::string_view::npos) {
        // Tokens start right after the 9 characters of '/Encoding'.
        Tokens tokens(clear, at + 9);
        std::string_view t = tokens.Next();
        if (t == "StandardEncoding") {
            const char *const *standard = Encoding("StandardEncoding");
            for (int i = 0; i < 256; ++i)
                names.m_encoding[static_cast<std::size_t>(i)] = standard[i];
            names.m_hasEncoding = true;
        } else {
            std::string_view previous[3];
            // The last three tokens are kept so that 'dup <code> /<name> put' is recognized when
            // 'put' arrives: 'dup 65 /A put' sets code 65 to A. Scanning ends at 'def', at the end
            // of the text, or after 100000 tokens. Other tokens just pass through.
            for (int guard = 0; !t.empty() && t != "def" && guard < 100000; ++guard, t = tokens.Next()) {
                long code = 0;
                // toInt already excludes negative codes, so only the upper bound needs checking.
                if (t == "put" && previous[0] == "dup" && toInt(previous[1], code) && code < 256 &&
                    previous[2].size() > 1 && previous[2][0] == '/') {
                    names.m_encoding[static_cast<std::size_t>(code)] = std::string(previous[2].substr(1));
                    names.m_hasEncoding = true;
                }
                previous[0] = previous[1];
                previous[1] = previous[2];
                previous[2] = t;
            }
        }
    }

    // The glyphs in the order of the CharStrings dictionary.
    if (eexec == std::string_view::npos)
        return names;
    // eexec + 5 is the byte right after the word 'eexec'.
    const std::string priv = decryptEexec(view, eexec + 5);
    const std::string_view p(priv);
    std::vector<std::string> order;
    // Each '/CharStrings' in the private part is tried until one yields glyph names. One without
    // an integer count after it is passed over.
    for (std::size_t at = p.find("/CharStrings"); at != std::string_view::npos && order.empty();
         at = p.find("/CharStrings", at + 1)) {
        Tokens tokens(p, at + 12);
        long count = 0;
        if (!toInt(tokens.Next(), count))
            continue;
        // Up to "begin", then entries "/name length RD <length bytes> ND" up to "end".
        for (int guard = 0; guard < 8; ++guard)
            if (tokens.Next() == "begin")
                break;
        // Reads entries until a token is not a name followed by a length, or until the data runs
        // out.
        while (true) {
            const std::string_view name = tokens.Next();
            long length = 0;
            if (name.size() < 2 || name[0] != '/' || !toInt(tokens.Next(), length))
                break;
            // The RD token's spelling is not checked; any non-empty token is accepted, such as RD
            // or -|.
            const std::string_view rd = tokens.Next();
            if (rd.empty())
                break;
            // The charstring bytes are binary and cannot be tokenized, so they are skipped by
            // count.
            tokens.Skip(1 + static_cast<std::size_t>(length)); // one space, then the charstring
            // An entry whose charstring runs past the end is not recorded.
            if (tokens.Position() >= p.size())
                break;
            order.emplace_back(name.substr(1));
            // "ND", "|-" or "noaccess def".
            const std::string_view nd = tokens.Next();
            // noaccess is followed by def, which is consumed too; ND and |- are single tokens.
            if (nd == "noaccess")
                tokens.Next();
        }
    }
    // FreeType numbers the glyphs in this order with .notdef moved to glyph 0: swapped with the
    // first glyph, or, without a .notdef, the first glyph moved to the end behind a new .notdef.
    std::size_t notdef = order.size();
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == ".notdef") {
            notdef = i;
            break;
        }
    // Example: [A, .notdef, B] becomes [.notdef, A, B], and [A, B] becomes [.notdef, B, A].
    if (notdef < order.size()) {
        std::swap(order[0], order[notdef]);
    } else if (!order.empty()) {
        order.push_back(order[0]);
        order[0] = ".notdef";
    }
    for (std::size_t i = 0; i < order.size(); ++i)
        names.m_glyphs.emplace(order[i], static_cast<unsigned>(i));
    return names;
}

FontProgramNames FontProgramNames::FromCFF(std::string_view data)
{
    FontProgramNames names;
    std::uint32_t headerSize = 0;
    // The header needs major version 1 in byte 0 and the header size in byte 2. The Name INDEX
    // follows at that offset.
    if (!readCard(data, 2, 1, headerSize) || data.empty() || data[0] != 1)
        return names;
    std::size_t at = headerSize;
    std::vector<std::string_view> topDicts, strings;
    // The Name INDEX is skipped; the Top DICT INDEX and then the String INDEX follow. Only the
    // first Top DICT is read.
    if (!readIndex(data, at, nullptr) || !readIndex(data, at, &topDicts) || topDicts.empty() ||
        !readIndex(data, at, &strings))
        return names;
    TopDict top;
    // A CID-keyed font, or a missing or out-of-range CharStrings offset, leaves names empty.
    if (!readTopDict(topDicts.front(), top) || top.cid || top.charStrings <= 0 ||
        static_cast<std::size_t>(top.charStrings) >= data.size())
        return names;
    std::size_t charStrings = static_cast<std::size_t>(top.charStrings);
    std::vector<std::string_view> glyphs;
    // The count of the CharStrings INDEX is the glyph count.
    if (!readIndex(data, charStrings, &glyphs) || glyphs.empty())
        return names;
    const std::size_t glyphCount = glyphs.size();

    // SIDs below the standard count name standard strings, and higher ones index the String INDEX
    // from 0. An SID past both gives an empty name, and such a glyph is left out.
    auto nameOf = [&](std::uint32_t sid) -> std::string {
        const auto &standard = standardStrings();
        if (sid < standard.size())
            return std::string(standard[sid]);
        const std::size_t index = sid - standard.size();
        return index < strings.size() ? std::string(strings[index]) : std::string();
    };

    // The charset: the SID of each glyph after .notdef.
    std::vector<std::uint32_t> sids(glyphCount, 0);
    // Only glyphs 1..228 get their own number as SID; any later glyph keeps SID 0.
    if (top.charset == 0) { // ISOAdobe: SID = glyph number
        for (std::size_t g = 1; g < glyphCount && g <= 228; ++g)
            sids[g] = static_cast<std::uint32_t>(g);
    } else if (top.charset > 2) { // the Expert charsets (1, 2) name no glyph of a text font
        std::size_t c = static_cast<std::size_t>(top.charset);
        std::uint32_t format = 0;
        if (!readCard(data, c++, 1, format))
            return names;
        // Glyph 0 has no charset entry, so entries start at glyph 1.
        for (std::size_t g = 1; g < glyphCount;) {
            std::uint32_t sid = 0, left = 0;
            if (format == 0) {
                if (!readCard(data, c, 2, sid))
                    return names;
                c += 2;
                sids[g++] = sid;
                continue;
            }
            // Formats 1 and 2 hold ranges: a first SID and a count of further glyphs, 1 byte in
            // format 1 and 2 bytes in format 2. Format 1 with SID 34 and left 2 names three glyphs
            // 34, 35 and 36. Any other format ends the read with no glyph names.
            if (format > 2 || !readCard(data, c, 2, sid) || !readCard(data, c + 2, format == 1 ? 1 : 2, left))
                return names;
            c += format == 1 ? 3 : 4;
            for (std::uint32_t k = 0; k <= left && g < glyphCount; ++k)
                sids[g++] = sid + k;
        }
    }
    // Walking down from the last glyph lets a lower glyph overwrite a higher one of the same name,
    // and glyph 0 is written last as .notdef.
    for (std::size_t g = glyphCount; g-- > 0;) {
        std::string name = g == 0 ? std::string(".notdef") : nameOf(sids[g]);
        if (!name.empty())
            names.m_glyphs[name] = static_cast<unsigned>(g); // the first glyph of a name wins
    }

    // The encoding: Standard (0), Expert (1, left out: it encodes no text font), or a table.
    if (top.encoding == 0) {
        const char *const *standard = Encoding("StandardEncoding");
        for (int i = 0; i < 256; ++i)
            names.m_encoding[static_cast<std::size_t>(i)] = standard[i];
        names.m_hasEncoding = true;
    } else if (top.encoding > 1) {
        std::size_t e = static_cast<std::size_t>(top.encoding);
        std::uint32_t format = 0, count = 0;
        if (!readCard(data, e, 1, format) || !readCard(data, e + 1, 1, count))
            return names;
        e += 2;
        auto setCode = [&](std::uint32_t code, std::size_t glyph) {
            // Code 256 or above, or a glyph past the count, changes nothing. Glyph 0 leaves the
            // code with an empty name.
            if (code < 256 && glyph < glyphCount)
                names.m_encoding[code] = glyph == 0 ? std::string() : nameOf(sids[glyph]);
        };
        std::size_t glyph = 1;
        // Format 0 holds one code byte per glyph: count 2 with codes 65 66 gives codes 65 and 66
        // to glyphs 1 and 2.
        if ((format & 0x7f) == 0) {
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t code = 0;
                if (!readCard(data, e++, 1, code))
                    return names;
                setCode(code, glyph++);
            }
        } else if ((format & 0x7f) == 1) {
            // Format 1 holds ranges of a first code and a count of further codes, each range
            // taking the next left + 1 glyphs.
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t first = 0, left = 0;
                if (!readCard(data, e, 1, first) || !readCard(data, e + 1, 1, left))
                    return names;
                e += 2;
                for (std::uint32_t k = 0; k <= left; ++k)
                    setCode(first + k, glyph++);
            }
        } else {
            return names;
        }
        if (format & 0x80) { // supplements: more codes of named glyphs
            std::uint32_t supplements = 0;
            if (!readCard(data, e++, 1, supplements))
                return names;
            // Each supplement is a code byte and a 2-byte SID, naming the glyph directly rather
            // than through the charset.
            for (std::uint32_t i = 0; i < supplements; ++i, e += 3) {
                std::uint32_t code = 0, sid = 0;
                if (!readCard(data, e, 1, code) || !readCard(data, e + 1, 2, sid))
                    return names;
                names.m_encoding[code] = nameOf(sid);
            }
        }
        // Set only once the whole table has been read. Every early return above leaves it false,
        // even if some codes were already filled.
        names.m_hasEncoding = true;
    }
    return names;
}

const std::string &FontProgramNames::EncodedName(unsigned code) const
{
    static const std::string none;
    // Codes past 255 get a reference to a static empty string, which stays valid after the call.
    return code < 256 ? m_encoding[code] : none;
}

unsigned FontProgramNames::Glyph(const std::string &name) const
{
    const auto it = m_glyphs.find(name);
    // An unknown name gives 0, the same number as .notdef.
    return it == m_glyphs.end() ? 0 : it->second;
}

} // namespace pdfenc
