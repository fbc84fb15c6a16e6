// Cells of the CSV text the program writes (countings lists, report exports, dataset files).
#pragma once

#include <string>

// `text` as one CSV cell for the given separator: quoted when it holds the separator, a double
// quote, CR or LF, with its quotes doubled (RFC 4180). `quoteEmpty` also quotes the empty string,
// for formats where an empty unquoted cell means "no value".
std::string CsvCell(const std::string &text, char separator, bool quoteEmpty = false);
