/*
 * Joins the lines into one text, each ended by CR LF, and writes it with one WriteFileAtomically
 * call.
 */
#include "history/CsvExport.h"

#include "platform/AtomicFile.h"

namespace history {

std::string CsvFileText(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void WriteCsvFile(const std::string &path, const std::vector<std::string> &lines)
{
    platform::WriteFileAtomically(path, CsvFileText(lines));
}

} // namespace history
