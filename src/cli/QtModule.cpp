/*
 * Loads the Qt module on first use, from beside the program or from lib/tallywise one folder up,
 * and hands out its two entry points as typed functions. Each failure becomes a CommandError with
 * a shared prefix.
 */
#include "cli/QtModule.h"

#include "cli/CliCommand.h"

#include "platform/ProgramFolder.h"
#include "platform/SharedLibrary.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace cli {
namespace {

const std::string kCannotLoad = std::string("the Qt module ") + qt::kModuleFileName + " cannot be loaded: ";

void *Module()
{
    // A function-local static is initialised once; if the lambda throws, the static stays
    // uninitialised and the next call runs the search again.
    static void *const module = [] {
        const std::filesystem::path folder = platform::ExecutableFolder();
        const std::filesystem::path candidates[] = {
            folder / qt::kModuleFileName,
            folder.parent_path() / "lib" / "tallywise" / qt::kModuleFileName,
        };
        std::error_code ec;
        for (const auto &path : candidates) {
            // An error while checking counts as absent, while the first existing candidate that
            // fails to load throws at once instead of trying the next.
            if (!std::filesystem::exists(path, ec))
                continue;
            std::string why;
            if (void *handle = platform::LoadSharedLibrary(path.string(), platform::SymbolScope::Local, &why))
                return handle;
            throw cli::CommandError(kCannotLoad + why);
        }
        throw cli::CommandError(kCannotLoad + "not found beside the program nor in " +
                                candidates[1].parent_path().string());
    }();
    return module;
}

void *EntryPoint(const char *symbol)
{
    void *address = platform::SharedLibrarySymbol(Module(), symbol);
    // A module without the symbol is reported like one that could not be loaded.
    if (!address)
        throw cli::CommandError(kCannotLoad + "it has no " + symbol);
    return address;
}

} // namespace

qt::RenderPageFunction RenderPageFunction()
{
    return reinterpret_cast<qt::RenderPageFunction>(EntryPoint(qt::kRenderPageSymbol));
}

qt::PrintFunction PrintFunction() { return reinterpret_cast<qt::PrintFunction>(EntryPoint(qt::kPrintSymbol)); }

} // namespace cli
