/*
 * Builds two fixed-format texts of the counting screen with snprintf: an employee list entry and
 * the report's PDF file name.
 */
#include "counting/CountingTexts.h"

#include <algorithm>
#include <cstdio>

namespace counting {

std::string EmployeeEntryText(std::int32_t id, const std::string &name)
{
    char digits[16];
    // The precision pads to at least four digits but never cuts: 12345 stays "12345", and -7
    // becomes "-0007".
    std::snprintf(digits, sizeof digits, "%.4d", static_cast<int>(id));
    return std::string(digits) + "  " + name;
}

std::string ReportFileName(std::int32_t countingId, const std::string &employeeText)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%6.6d", static_cast<int>(countingId));
    std::string name = employeeText;
    // Only "/" is replaced; every other character of the field's text is kept.
    std::replace(name.begin(), name.end(), '/', '_');
    return std::string(digits) + " " + name + ".pdf";
}

} // namespace counting
