// Datasets as CSV text: the form `tallywise-cli dataset dump` writes and `dataset build`,
// `db add-counting --values` and the build of the bundled dataset files read.
//
// Separator ";", cells quoted as RFC 4180 asks (a cell holding ";", a double quote, CR or LF is
// quoted, quotes doubled); CRLF or LF line ends; a leading UTF-8 byte-order mark is skipped. The
// first line has one cell per field, NAME:TYPE[:FLAGS] (TYPE without prefix: Integer, Int64,
// AnsiString, UnicodeString, Single, Double, Currency; FLAGS the decimal flags byte, 1 = optional,
// 0 when left out). Each further line is one record: integers in decimal, Double and Single in
// the shortest form that reads back exactly, Currency as an amount with up to four decimals
// (dataset/Amount.h; written with four). An empty unquoted cell is a null value, "" (quoted) is
// the empty string. A header of one empty cell is a dataset without fields (each further line
// is then one record).
#pragma once

#include "dataset/DataSetError.h"
#include "dataset/MemDataSet.h"

#include <string>
#include <string_view>

// Malformed CSV. The message names the line ("CSV line 3, field \"ID\": ..."), preceded by the
// source ("values.csv: ...") when one is given.
class EDataSetCsvError : public EDataSetError {
public:
    using EDataSetError::EDataSetError;
};

// Reads a whole CSV text; `sourceName`, when not empty, leads every error message.
IMemDataSetPtr ReadDataSetCsv(std::string_view text, const std::string &sourceName = {});
// Reads a CSV file; errors name the file.
IMemDataSetPtr ReadDataSetCsvFile(const std::string &path);

// The dataset as CSV text (header line, then one line per record, each ended by "\n").
std::string WriteDataSetCsv(const IMemDataSetPtr &dataSet);
