// Tokenizer and object parser for PDF syntax, shared by the file reader (objects, cross-reference
// tables) and the renderer (content streams). Works on a byte view it does not own; positions are
// offsets into that view. Nesting depth and sizes are bounded so that hostile input cannot recurse
// without end.
#pragma once

#include "pdf/PDFError.h"

#include "pdf/PDFObjects.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A syntax fault in PDF data.
class EPDFSyntaxError : public EPDFError {
public:
    using EPDFError::EPDFError;
};

enum class TPDFTokenKind {
    End,
    Integer,
    Real,
    Name,
    String,
    HexString,
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    ProcOpen,  // "{" of PostScript calculator functions
    ProcClose, // "}"
    Keyword,   // any other word: obj, R, stream, operators of content streams
};

struct TPDFToken {
    TPDFTokenKind Kind = TPDFTokenKind::End;
    std::string Text; // name without slash, string bytes, keyword
    long double Number = 0;
    int64_t Integer = 0;
    std::size_t Start = 0; // offset of the token's first byte
};

bool PDFIsWhite(unsigned char c);
bool PDFIsDelimiter(unsigned char c);

class TPDFLexer {
public:
    explicit TPDFLexer(std::string_view data, std::size_t position = 0) : m_data(data), m_pos(position) {}

    TPDFToken Next();
    TPDFToken Peek();
    void SkipWhite(); // white space and comments
    std::size_t Position() const { return m_pos; }
    void Seek(std::size_t position) { m_pos = position < m_data.size() ? position : m_data.size(); }
    std::string_view Data() const { return m_data; }
    bool AtEnd()
    {
        SkipWhite();
        return m_pos >= m_data.size();
    }

private:
    std::string ReadLiteralString();
    std::string ReadHexString();
    std::string ReadName();

    std::string_view m_data;
    std::size_t m_pos;
};

// Builds TPDFObject values from tokens. In file mode "n g R" becomes a reference; in content mode
// keywords become TPDFCommand values.
class TPDFObjectParser {
public:
    static constexpr int kMaxDepth = 64;

    explicit TPDFObjectParser(TPDFLexer &lexer, bool references = true) : m_lexer(lexer), m_references(references) {}

    // The next value; an operator word gives a TPDFCommand. Returns nullptr at the end of data.
    TPDFObjectPtr Parse();
    // Parses a value that starts with an already read token.
    TPDFObjectPtr ParseFrom(TPDFToken token, int depth);

private:
    TPDFObjectPtr ParseArray(int depth);
    TPDFObjectPtr ParseDictionary(int depth);

    TPDFLexer &m_lexer;
    bool m_references;
};
