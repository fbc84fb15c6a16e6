// The serialised search trie of the PDFDATA tables.
#include "pdf/TextSearchTrie.h"

#include "compress/ZlibStream.h"
#include "pdf/PDFError.h"
#include "platform/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

// Message of every error raised for a damaged, truncated or oversized table.
const char *const kCorrupt = "PDFDATA table corrupt";

// Node kinds sit in the top two bits of a node's first byte; the low six bits hold the count.
enum : uint8_t { kBranch = 0x00, kLiteral = 0x40, kValues = 0x80, kFinal = 0xC0 };

// std::map keeps children ordered by byte, so Build gives the same table whatever order the
// entries come in.
struct Node {
    std::map<unsigned char, Node> children;
    std::vector<uint32_t> values;
};

void Put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Counts 1 to 63 fit the low six bits as n-1; 0x3F is the escape, followed by a 4-byte count. A
// literal of 5 bytes gives 0x44; a count of 64 gives 0x3F with the kind bits, then 40 00 00 00.
void PutHeader(std::string &out, uint8_t kind, size_t n)
{
    if (n - 1 < 0x3F) {
        out += static_cast<char>(kind | static_cast<uint8_t>(n - 1));
    } else {
        out += static_cast<char>(kind | 0x3F);
        Put32(out, static_cast<uint32_t>(n));
    }
}

// Writes a node's values first (kFinal on a leaf, kValues otherwise), then either one literal run
// or a branch. For the single entry "abc" -> [1] the table is 42 61 62 63 C0 01 00 00 00: a 3-byte
// literal, then a final node with one value.
void Emit(const Node &node, std::string &out)
{
    if (!node.values.empty()) {
        PutHeader(out, node.children.empty() ? kFinal : kValues, node.values.size());
        for (uint32_t v : node.values)
            Put32(out, v);
        if (node.children.empty())
            return;
    }
    if (node.children.size() == 1) {
        // A chain of single children without values becomes one literal node.
        std::string run;
        const Node *current = &node;
        // The start node may carry values, already written above; any later node with values ends
        // the run, so its values are written before what follows it.
        while (current->children.size() == 1 && (current == &node || current->values.empty())) {
            run += static_cast<char>(current->children.begin()->first);
            current = &current->children.begin()->second;
        }
        PutHeader(out, kLiteral, run.size());
        out += run;
        Emit(*current, out);
        return;
    }
    PutHeader(out, kBranch, node.children.size());
    // Each branch entry is the key byte plus a 4-byte placeholder, patched with the child's
    // absolute offset once the child is written just after; children therefore always lie after
    // their branch.
    std::vector<size_t> slots;
    for (const auto &[byte, child] : node.children) {
        out += static_cast<char>(byte);
        slots.push_back(out.size());
        Put32(out, 0);
    }
    size_t i = 0;
    for (const auto &[byte, child] : node.children) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        for (int k = 0; k < 4; ++k)
            out[slots[i] + static_cast<size_t>(k)] = static_cast<char>((offset >> (8 * k)) & 0xFF);
        ++i;
        Emit(child, out);
    }
}

// The tables are a few hundred kilobytes; anything far beyond is a damaged file.
constexpr size_t kMaxTableSize = size_t(64) << 20;

} // namespace

// Takes the plain table; nothing is checked until Lookup walks it.
TTextSearchTrie::TTextSearchTrie(std::string table) : m_table(std::move(table)) {}

TTextSearchTrie TTextSearchTrie::FromCompressed(std::string_view data)
{
    // The size cap is passed to Inflate; any status other than Complete, including a stream cut
    // short, counts as corrupt.
    compression::InflateResult table = compression::Inflate(data, kMaxTableSize);
    if (table.Status != compression::InflateStatus::Complete)
        throw EPDFError(kCorrupt);
    return TTextSearchTrie(std::move(table.Data));
}

std::string TTextSearchTrie::Build(const std::vector<std::pair<std::string, std::vector<uint32_t>>> &entries)
{
    Node root;
    for (const auto &[key, values] : entries) {
        // An empty key is allowed and stores its values at the root. A key met twice is caught
        // because its node already holds values.
        if (values.empty())
            throw std::invalid_argument("TTextSearchTrie: a key needs at least one value: " + key);
        Node *node = &root;
        for (unsigned char c : key)
            node = &node->children[c];
        if (!node->values.empty())
            throw std::invalid_argument("TTextSearchTrie: key given twice: " + key);
        node->values = values;
    }
    if (root.children.empty() && root.values.empty())
        throw std::invalid_argument("TTextSearchTrie: no entries");
    std::string out;
    Emit(root, out);
    return out;
}

bool TTextSearchTrie::Lookup(std::string_view key, std::vector<uint32_t> &values) const
{
    const auto *t = reinterpret_cast<const unsigned char *>(m_table.data());
    const size_t size = m_table.size();
    // Every 4-byte read is bounds-checked against the table.
    auto read32 = [&](size_t at) -> uint32_t {
        if (at > size || size - at < 4)
            throw EPDFError(kCorrupt);
        return uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24;
    };
    size_t pos = 0, i = 0;
    // At most 2^20 nodes are visited per lookup, so a table whose offsets or zero counts would
    // loop is reported as corrupt instead.
    for (int steps = 0; steps < 1 << 20; ++steps) {
        if (pos >= size)
            throw EPDFError(kCorrupt);
        const uint8_t b = t[pos++];
        size_t n = (b & 0x3F) + 1u;
        if ((b & 0x3F) == 0x3F) {
            n = read32(pos);
            pos += 4;
        }
        switch (b & 0xC0) {
        case kBranch: {
            // A branch holds no values, so a key used up at a branch is absent.
            if (i == key.size())
                return false;
            if (n > (size - pos) / 5)
                throw EPDFError(kCorrupt);
            // Entries take 5 bytes each and are scanned in order; next stays at size when no entry
            // matches the key byte.
            size_t next = size;
            for (size_t e = 0; e < n; ++e)
                if (t[pos + 5 * e] == static_cast<unsigned char>(key[i])) {
                    next = read32(pos + 5 * e + 1);
                    break;
                }
            if (next == size)
                return false;
            // A child offset before the branch is rejected, which keeps the walk moving forward
            // through the table.
            if (next <= pos - 1)
                throw EPDFError(kCorrupt); // children always follow their branch
            pos = next;
            ++i;
            break;
        }
        case kLiteral:
            if (n > size - pos)
                throw EPDFError(kCorrupt);
            // A key that ends inside the literal or differs from it is absent.
            if (key.size() - i < n || m_table.compare(pos, n, key.data() + i, n) != 0)
                return false;
            pos += n;
            i += n;
            break;
        default: { // values
            if (n > (size - pos) / 4)
                throw EPDFError(kCorrupt);
            if (i == key.size()) {
                values.clear();
                for (size_t v = 0; v < n; ++v)
                    values.push_back(read32(pos + 4 * v));
                return true;
            }
            // Values for a shorter key: a final node ends here; a values node is skipped and the
            // walk goes on with what follows it.
            if ((b & 0xC0) == kFinal)
                return false;
            pos += 4 * n;
            break;
        }
        }
    }
    throw EPDFError(kCorrupt);
}

std::optional<uint32_t> TTextSearchTrie::Find(std::string_view key) const
{
    std::vector<uint32_t> values;
    // Returns the first stored value; any failure from Lookup on a damaged table propagates.
    if (!Lookup(key, values) || values.empty())
        return std::nullopt;
    return values.front();
}

std::string TTextSearchTrie::PDFDataFolder()
{
    namespace fs = std::filesystem;
    // Order of search: a non-empty TALLYWISE_PDFDATA, a pdfdata folder beside the executable, then
    // share/tallywise/pdfdata one level up, and finally a fixed system path. Filesystem errors go
    // into ec and count as a missing folder.
    if (const char *env = std::getenv("TALLYWISE_PDFDATA"); env && *env)
        return env;
    std::error_code ec;
    const fs::path exe = platform::ExecutablePath();
    if (!exe.empty()) {
        const fs::path beside = exe.parent_path() / "pdfdata";
        if (fs::is_directory(beside, ec))
            return beside.string();
        const fs::path installed = exe.parent_path().parent_path() / "share" / "tallywise" / "pdfdata";
        if (fs::is_directory(installed, ec))
            return installed.string();
    }
    return "/usr/share/tallywise/pdfdata";
}

std::shared_ptr<const TTextSearchTrie> TTextSearchTrie::PDFData(const std::string &name)
{
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const TTextSearchTrie>> loaded;
    // The lock is held across the file load as well, so concurrent first calls for one name read
    // the file once.
    std::lock_guard guard(lock);
    if (auto it = loaded.find(name); it != loaded.end())
        return it->second;
    // Only names of upper-case letters A to Z are accepted, which keeps separators and dots out of
    // the path built below.
    for (char c : name)
        if (!(c >= 'A' && c <= 'Z'))
            throw EPDFError("PDFDATA table not found: " + name);
    std::ifstream in(PDFDataFolder() + "/" + name, std::ios::binary);
    if (!in)
        throw EPDFError("PDFDATA table not found: " + name);
    std::ostringstream data;
    data << in.rdbuf();
    auto trie = std::make_shared<const TTextSearchTrie>(FromCompressed(data.str()));
    // Only successful loads are cached; a missing or damaged file is tried again on the next call.
    loaded[name] = trie;
    return trie;
}
