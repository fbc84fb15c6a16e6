// A small PDF writer for tests: object bodies in, a file with a correct cross-reference table out.
#pragma once

#include <cstdio>
#include <map>
#include <string>

// Builds a classic PDF with a correct cross-reference table from object bodies.
class PdfBuilder {
public:
    explicit PdfBuilder(std::string header = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n") : m_out(std::move(header)) {}
    void Object(int number, const std::string &body, int generation = 0)
    {
        m_offsets[number] = {m_out.size(), generation};
        m_out += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
    }
    std::size_t Offset() const { return m_out.size(); }
    std::string &Raw() { return m_out; }
    // Classic table with one subsection per run of consecutive numbers.
    std::string Finish(const std::string &trailerExtra = "", bool withFreeHead = true)
    {
        const std::size_t xref = m_out.size();
        m_out += "xref\n";
        int size = m_offsets.empty() ? 1 : m_offsets.rbegin()->first + 1;
        if (withFreeHead)
            m_out += "0 1\n0000000000 65535 f \n";
        for (auto it = m_offsets.begin(); it != m_offsets.end();) {
            auto run = it;
            int count = 0;
            while (run != m_offsets.end() && run->first == it->first + count) {
                ++run;
                ++count;
            }
            m_out += std::to_string(it->first) + " " + std::to_string(count) + "\n";
            for (; it != run; ++it) {
                char line[32];
                std::snprintf(line, sizeof line, "%010zu %05d n \n", it->second.first, it->second.second);
                m_out += line;
            }
        }
        m_out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R " + trailerExtra + ">>\nstartxref\n" +
                 std::to_string(xref) + "\n%%EOF\n";
        return m_out;
    }

private:
    std::string m_out;
    std::map<int, std::pair<std::size_t, int>> m_offsets;
};
