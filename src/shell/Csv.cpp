#include "shell/Csv.h"

std::string CsvCell(const std::string &text, char separator, bool quoteEmpty)
{
    const char special[] = {separator, '"', '\r', '\n', '\0'};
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
