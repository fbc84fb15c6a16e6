#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

void *LoadSharedLibrary(const std::string &name, SymbolScope scope, std::string *why)
{
    const int flags = RTLD_NOW | RTLD_NODELETE | (scope == SymbolScope::Global ? RTLD_GLOBAL : RTLD_LOCAL);
    void *handle = dlopen(name.c_str(), flags);
    if (!handle && why) {
        const char *reason = dlerror();
        *why = reason ? reason : "unknown error";
    }
    return handle;
}

void *SharedLibrarySymbol(void *library, const char *symbol)
{
    dlerror();
    return dlsym(library, symbol);
}

} // namespace platform
