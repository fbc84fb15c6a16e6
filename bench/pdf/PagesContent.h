// The document of the PDF-writing comparisons (in process in writer_bench, as whole processes in
// scripts/bench.sh): 100 pages, each a heading and a 40-row, 4-column table with a rule under every
// row, at the same positions for our printer and for QPdfWriter.
#pragma once

#include <string>

namespace pages_content {

constexpr int kPages = 100;
constexpr int kRows = 40;
constexpr int kColumns = 4;

inline std::string Heading(int page)
{
    return "Counting " + std::to_string(page + 1);
}

inline std::string Cell(int page, int row, int column)
{
    switch (column) {
    case 0:
        return "Denomination " + std::to_string(row % 12 + 1);
    case 1:
        return std::to_string((page * 37 + row * 11) % 97);
    case 2:
        return std::to_string((page * 37 + row * 11) % 97 * 5) + ",00";
    default:
        return row % 5 == 0 ? "checked" : "-";
    }
}

} // namespace pages_content
