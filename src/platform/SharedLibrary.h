// Shared libraries loaded while the program runs, for parts that most runs never need (the Firebird
// client, the command line's Qt module): loading them at start costs every run their relocations
// and their own start-up.
#pragma once

#include <string>

namespace platform {

enum class SymbolScope {
    Local,  // the library's symbols serve only lookups through its handle
    Global, // they also resolve libraries loaded later (a client whose plug-ins bind back to it)
};

// Loads NAME (a soname looked up the usual way, or a path) for the rest of the process: it is never
// unloaded, as such libraries register exit handlers of their own. Returns nullptr and sets *why to
// the loader's reason when it cannot be loaded.
void *LoadSharedLibrary(const std::string &name, SymbolScope scope, std::string *why);

// The address of an exported symbol, or nullptr when the library has none by that name.
void *SharedLibrarySymbol(void *library, const char *symbol);

} // namespace platform
