// Datasets as readable CSV text: the sources of the bundled dataset files and the values files of
// `tallywise-cli db add-counting`.
//
// The first line names the fields as NAME:TYPE[:FLAGS] (TYPE: Integer, Int64, AnsiString, Double,
// Currency; FLAGS: the field-flag byte as a number, 1 = optional). Every further line is one record;
// cells are separated by commas, a cell holding commas, quotes or line breaks is quoted ("" for a
// quote). Currency cells are decimal amounts with up to four decimals ("-12.3456"). An empty cell
// leaves an optional field null and is an error in a required one (empty text is allowed).
#pragma once

#include "dataset/MemDataSet.h"

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A malformed CSV source; the message names the source and line.
class EDataSetCsvError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole CSV source; `sourceName` is used in error messages.
IMemDataSetPtr ReadDataSetCsv(std::istream &in, const std::string &sourceName);
IMemDataSetPtr ReadDataSetCsvFile(const std::string &path);

// A decimal amount with up to four decimals as 1/10000 units; false when malformed or too large.
bool ParseAmount(std::string_view text, std::int64_t &units10000);
