#include "data/DataFolders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

std::string UserDataFolder()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/Tallywise";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.local/share/Tallywise";
}

std::string ExecutableFolder()
{
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

std::string BundledDataFolder()
{
    if (const char *dir = std::getenv("TALLYWISE_DATA_DIR"); dir && *dir)
        return dir;
    std::string exeDir = ExecutableFolder();
    std::error_code ec;
    if (!exeDir.empty() && fs::exists(fs::path(exeDir) / "Denominations.dat", ec))
        return exeDir;
    return (fs::path(exeDir) / ".." / "share" / "tallywise").lexically_normal().string();
}

std::vector<std::string> SeedFolder(const std::string &folder, const std::string &sourceFolder,
                                    const std::vector<std::string> &files)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("Cannot create folder " + folder + ": " + ec.message());
    std::vector<std::string> copied;
    for (const std::string &name : files) {
        fs::path target = fs::path(folder) / name;
        if (fs::exists(target, ec))
            continue;
        fs::path source = fs::path(sourceFolder) / name;
        // Copy to a temporary name and rename, so an interrupted copy never looks like a seeded file.
        fs::path temporary = target;
        temporary += ".seeding";
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec);
        if (!ec)
            fs::rename(temporary, target, ec);
        if (ec) {
            std::error_code ignore;
            fs::remove(temporary, ignore);
            throw std::runtime_error("Cannot copy " + source.string() + " to " + folder + ": " + ec.message());
        }
        copied.push_back(name);
    }
    return copied;
}
