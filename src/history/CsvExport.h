// The CSV file of one counting: the lines the report builder made (cells already quoted where
// needed), each ended by CR LF, as UTF-8, written atomically.
#pragma once

#include <string>
#include <vector>

namespace history {

// The file's bytes; no lines give an empty file.
std::string CsvFileText(const std::vector<std::string> &lines);
// Replaces the file as a whole (the old content stays on any failure, which throws with the path).
void WriteCsvFile(const std::string &path, const std::vector<std::string> &lines);

} // namespace history
