#include "platform/SysfsTree.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform::sysfs {

std::optional<std::string> ReadAttribute(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

std::map<std::string, std::string> ReadUevent(const std::string &path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

bool CanList(const std::string &path) { return ::access(path.c_str(), R_OK | X_OK) == 0; }

std::vector<std::string> ListDirectory(const std::string &path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> Resolve(const std::string &path)
{
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return target.string();
}

std::optional<std::string> FindAncestorWith(const std::string &dir, const std::string &marker, const std::string &root)
{
    std::error_code ec;
    const fs::path stop = fs::weakly_canonical(root, ec);
    fs::path current = dir;
    while (!current.empty() && current != stop && current != current.root_path()) {
        if (fs::exists(current / marker, ec))
            return current.string();
        current = current.parent_path();
    }
    return std::nullopt;
}

} // namespace platform::sysfs
