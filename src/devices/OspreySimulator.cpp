/*
 * Builds the report text the capture parses and sends it down a pseudo-terminal. PrintReport
 * writes the model and the date, the "DENO" header, the rows between two dashed rules and the sum
 * line, each ended by CR LF. Print sends the whole report in one TrySend.
 */
#include "devices/OspreySimulator.h"

#include <array>
#include <cstdio>

namespace osprey {

namespace {

struct Note {
    const char *Name;
    std::int32_t Value;
};
// The notes the scale knows, in the order it prints them.
constexpr std::array<Note, 7> kNotes = {{
    {"Euro5", 5},
    {"Euro10", 10},
    {"Euro20", 20},
    {"Euro50", 50},
    {"Euro100", 100},
    {"Euro200", 200},
    {"Euro500", 500},
}};

constexpr const char *kLineEnd = "\r\n";
constexpr const char *kRule = "------------------------";

// The name is left-aligned in 10 characters, the count right-aligned in 6 and the value in 8.
// Columns("Euro20", 37, 740) gives "Euro20", four spaces, "    37" and "     740".
std::string Columns(const std::string &first, long long second, long long third)
{
    char text[80];
    std::snprintf(text, sizeof text, "%-10s%6lld%8lld", first.c_str(), second, third);
    return text;
}

} // namespace

// An unknown name gives 0, so its row prints a value of 0.
std::int32_t NoteValue(std::string_view name)
{
    for (const Note &note : kNotes)
        if (name == note.Name)
            return note.Value;
    return 0;
}

std::vector<PrintedRow> DemoCounting()
{
    return {{"Euro5", 14},  {"Euro10", 23}, {"Euro20", 37}, {"Euro50", 12},
            {"Euro100", 4}, {"Euro200", 1}, {"Euro500", 1}};
}

std::string PrintReport(const std::vector<PrintedRow> &rows, std::string_view dateTime)
{
    std::string report =
        std::string(kLineEnd) + "OSPREY BN-100" + kLineEnd + std::string(dateTime) + kLineEnd + kLineEnd;
    report += std::string("DENO         PCS   VALUE") + kLineEnd + kRule + kLineEnd;
    long long count = 0, value = 0;
    for (const PrintedRow &row : rows) {
        const long long rowValue = static_cast<long long>(NoteValue(row.Name)) * row.Count;
        report += Columns(row.Name, row.Count, rowValue) + kLineEnd;
        count += row.Count;
        value += rowValue;
    }
    // The sum line starts with ten blanks for the empty name column. The capture's Trim removes
    // them, leaving just the two numbers.
    report += std::string(kRule) + kLineEnd + Columns("", count, value) + kLineEnd;
    // The paper is fed on before it is torn off.
    report += std::string(kLineEnd) + kLineEnd;
    return report;
}

bool OspreySimulator::Print(const std::vector<PrintedRow> &rows) { return m_line.TrySend(PrintReport(rows)); }

} // namespace osprey
