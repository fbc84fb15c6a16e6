#include "data/DataFolders.h"
#include "data/DataError.h"

#include "platform/AtomicFile.h"
#include "platform/ProgramFolder.h"
#include "platform/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

std::string UserDataFolder()
{
    // platform::UserFolderError when no usable folder is known, rather than one under "/".
    return platform::UserFolder(platform::UserFolderKind::Data) + "/Tallywise";
}

std::string BundledDataFolder()
{
    if (const char *dir = std::getenv("TALLYWISE_DATA_DIR"); dir && *dir)
        return dir;
    // Empty when the system cannot tell where the program is.
    const std::string exeDir = platform::ExecutablePath().parent_path().string();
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
        throw EDataError("Cannot create folder " + folder + ": " + ec.message());
    std::vector<std::string> copied;
    for (const std::string &name : files) {
        fs::path target = fs::path(folder) / name;
        if (fs::exists(target, ec))
            continue;
        const fs::path source = fs::path(sourceFolder) / name;
        // Written atomically, so an interrupted copy never looks like a seeded file.
        errno = 0;
        std::ifstream in(source, std::ios::binary);
        std::string bytes;
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in || in.bad())
            throw EDataError("Cannot copy " + source.string() + " to " + folder + ": " +
                             std::strerror(errno ? errno : EIO));
        try {
            platform::WriteFileAtomically(target.string(), bytes);
        } catch (const std::runtime_error &e) {
            throw EDataError("Cannot copy " + source.string() + " to " + folder + ": " + e.what());
        }
        copied.push_back(name);
    }
    return copied;
}
