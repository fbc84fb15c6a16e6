// Builds the PDFDATA tables from their readable sources: glyphlist.txt (Adobe Glyph List,
// "name;XXXX[ XXXX...]") into GLYPHS, and "<glyph> <width>" lists into the width tables.
// Usage: pdfdatagen OUTPUT-FOLDER SOURCE-FOLDER TABLE...
#include "pdf/TextSearchTrie.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <zlib.h>

namespace {

using Entries = std::vector<std::pair<std::string, std::vector<uint32_t>>>;

Entries ReadGlyphList(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    Entries entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t semicolon = line.find(';');
        if (semicolon == std::string::npos)
            throw std::runtime_error("bad line in " + path + ": " + line);
        std::vector<uint32_t> codes;
        std::istringstream hex(line.substr(semicolon + 1));
        std::string code;
        while (hex >> code)
            codes.push_back(static_cast<uint32_t>(std::stoul(code, nullptr, 16)));
        entries.emplace_back(line.substr(0, semicolon), codes);
    }
    return entries;
}

Entries ReadWidths(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    Entries entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name;
        uint32_t width = 0;
        if (!(fields >> name >> width))
            throw std::runtime_error("bad line in " + path + ": " + line);
        entries.emplace_back(name, std::vector<uint32_t>{width});
    }
    return entries;
}

std::string Deflate(const std::string &data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.data()),
                  static_cast<uLong>(data.size()), 9) != Z_OK)
        throw std::runtime_error("compression failed");
    out.resize(size);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: pdfdatagen OUTPUT-FOLDER SOURCE-FOLDER TABLE...\n";
        return 2;
    }
    try {
        const std::string output = argv[1], source = argv[2];
        std::filesystem::create_directories(output);
        for (int i = 3; i < argc; ++i) {
            const std::string table = argv[i];
            const Entries entries = table == "GLYPHS" ? ReadGlyphList(source + "/glyphlist.txt")
                                                      : ReadWidths(source + "/" + table + ".txt");
            const std::string trie = TTextSearchTrie::Build(entries);
            // Every key must read back as written.
            const TTextSearchTrie check(trie);
            for (const auto &[key, values] : entries) {
                std::vector<uint32_t> found;
                if (!check.Lookup(key, found) || found != values)
                    throw std::runtime_error("table " + table + " does not read back key " + key);
            }
            std::ofstream out(output + "/" + table, std::ios::binary | std::ios::trunc);
            const std::string packed = Deflate(trie);
            out.write(packed.data(), static_cast<std::streamsize>(packed.size()));
            if (!out)
                throw std::runtime_error("cannot write " + output + "/" + table);
        }
    } catch (const std::exception &e) {
        std::cerr << "pdfdatagen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
