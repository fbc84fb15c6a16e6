// Standard output of a shell command (the poppler and qpdf tools that check our PDF files).
#pragma once

#include <array>
#include <cstdio>
#include <string>

// Empty when the command cannot be started.
inline std::string commandOutput(const std::string &command)
{
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    pclose(pipe);
    return out;
}
