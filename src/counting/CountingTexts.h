// Small texts of the counting screen that follow fixed rules: the employee entries, the report's
// file name and the CSV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace counting {

// "%.4d  %s": the user's ID with four digits, two blanks, the name ("0007  ANNA").
std::string EmployeeEntryText(std::int32_t id, const std::string &name);

// "%6.6d %s.pdf" of the counting ID and the employee field's text ("000042 0007  ANNA.pdf";
// "000043 .pdf" without an employee). A "/" in the text would make the name a path, so it
// becomes "_".
std::string ReportFileName(std::int32_t countingId, const std::string &employeeText);

} // namespace counting
