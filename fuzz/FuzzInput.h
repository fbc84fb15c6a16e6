// Shared pieces of the fuzz targets: every target exposes LLVMFuzzerTestOneInput, built either with
// libFuzzer (the fuzz preset) or with ReplayMain.cpp, which feeds it every file of its corpus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace fuzz {

inline std::string_view Text(const std::uint8_t *data, std::size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

// Runs a step on outside input: the parsers report bad input with std::runtime_error (and its
// subclasses), which is the expected outcome. Anything else escapes and ends the run as a finding:
// std::logic_error (internal checks), std::bad_alloc (a size read from the input not bounded), and
// of course every crash the sanitizers see.
template <class F> void Expecting(F &&step)
{
    try {
        step();
    } catch (const std::runtime_error &) {
    }
}

// A property the target checks itself (not only crashes): a failure is reported like a crash.
inline void Check(bool holds)
{
    if (!holds)
        std::abort();
}

// A folder of this process's own in the temporary folder, for parsers that read only files;
// removed when the process ends.
inline const std::filesystem::path &ScratchFolder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::random_device random;
            for (;;) {
                path = std::filesystem::temp_directory_path() / ("tw-fuzz-" + std::to_string(random()));
                if (std::filesystem::create_directory(path))
                    return;
            }
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// Writes the input to name in the scratch folder and returns its path.
inline std::string InputFile(const std::string &name, const std::uint8_t *data, std::size_t size)
{
    const std::filesystem::path path = ScratchFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        throw std::logic_error("cannot write the fuzz input to " + path.string());
    return path.string();
}

} // namespace fuzz
