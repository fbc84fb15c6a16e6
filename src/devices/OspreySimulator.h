// OspreySimulator: an Osprey scale without hardware. The scale tells its countings only by
// printing them; the simulator prints the same report text on a pseudo-terminal, which the capture
// opens in place of the USB-serial adapter's line (demo mode, tests).
#pragma once

#include "platform/PseudoTerminal.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osprey {

// One printed table row: the note as the scale names it ("Euro20") and how many were counted.
struct PrintedRow {
    std::string Name;
    std::int32_t Count = 0;
    bool operator==(const PrintedRow &) const = default;
};

// The value of one note of a printed name in whole euros ("Euro50" -> 50); 0 for a name the
// scale does not print.
std::int32_t NoteValue(std::string_view name);

// The demo's banknote counting: every note the scale knows, in the order it prints them.
std::vector<PrintedRow> DemoCounting();

// The report as the scale prints it, every line ended by CR LF: the model and the date, the
// column header, the rows "name count value" between dashed lines, then the sum line "count value".
std::string PrintReport(const std::vector<PrintedRow> &rows, std::string_view dateTime = "12.12.2026 10:31");

class OspreySimulator {
public:
    // Throws std::system_error when no pseudo-terminal can be made.
    OspreySimulator() = default;

    // The line the capture opens.
    const std::string &Port() const { return m_line.SlavePath(); }
    // Prints a report. False when the line is full of unread reports (nobody is listening): the
    // report is dropped rather than waited for. Throws std::system_error when the line fails.
    bool Print(const std::vector<PrintedRow> &rows = DemoCounting());

private:
    platform::PseudoTerminal m_line;
};

} // namespace osprey
