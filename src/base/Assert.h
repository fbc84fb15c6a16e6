// Internal consistency checks. A failed check throws EInternalError whose message names the unit,
// so the program reports the fault and keeps running instead of aborting.
#pragma once

#include <stdexcept>
#include <string>

class EInternalError : public std::logic_error {
public:
    EInternalError(const std::string &unit, const std::string &what)
        : std::logic_error("Internal error in " + unit + ": " + what), m_unit(unit)
    {}
    const std::string &unit() const noexcept { return m_unit; }

private:
    std::string m_unit;
};

// TW_ASSERT(cond, "UnitNoxSystem"): throws EInternalError naming the unit and the failed condition.
#define TW_ASSERT(cond, unit)                                                                                          \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            throw EInternalError((unit), "assertion failed: " #cond);                                                  \
    } while (false)
