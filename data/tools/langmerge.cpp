// Joins the translation fragments under data/lang/ into the one .lang file the program reads.
// Each fragment holds the keys of one part of the program in sections [enUS], [nlNL], [deDE], ...;
// the output has each language section once, holding that section's lines from every fragment
// in the order the fragments are given. Sections keep the order in which they first appear.
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::cerr << "usage: langmerge OUTPUT FRAGMENT...\n";
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> sections;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "langmerge: cannot read " << argv[i] << "\n";
            return 1;
        }
        std::vector<std::string> *current = nullptr;
        std::string line;
        while (std::getline(in, line)) {
            const std::string t = trim(line);
            if (t.empty() || t[0] == ';')
                continue;
            if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
                const std::string name = trim(t.substr(1, t.size() - 2));
                current = nullptr;
                for (auto &s : sections)
                    if (s.first == name)
                        current = &s.second;
                if (!current) {
                    sections.emplace_back(name, std::vector<std::string>{});
                    current = &sections.back().second;
                }
                continue;
            }
            if (current)
                current->push_back(t);
        }
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << "; Generated from data/lang/*.lang by the build: edit the fragments, not this file.\n";
    for (const auto &s : sections) {
        out << '[' << s.first << "]\n";
        for (const auto &l : s.second)
            out << l << '\n';
        out << '\n';
    }
    if (!out) {
        std::cerr << "langmerge: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
