#include "platform/FirebirdLibrary.h"
#include "platform/PlatformError.h"

#include "platform/SharedLibrary.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

// The client's run-time name, the same for Firebird 3, 4 and 5.
#define TW_FBCLIENT_SONAME "libfbclient.so.2"

namespace platform {
namespace {

std::atomic<void *> g_library{nullptr};

void *Library()
{
    static std::mutex mutex;
    if (void *handle = g_library.load(std::memory_order_acquire))
        return handle;
    const std::lock_guard lock(mutex);
    if (void *handle = g_library.load(std::memory_order_relaxed))
        return handle;
    // Global: the client's own plug-ins (the embedded engine) bind back to it.
    std::string why;
    void *handle = LoadSharedLibrary(TW_FBCLIENT_SONAME, SymbolScope::Global, &why);
    if (!handle)
        throw EPlatformError("the Firebird client library " TW_FBCLIENT_SONAME " cannot be loaded: " + why);
    g_library.store(handle, std::memory_order_release);
    return handle;
}

} // namespace

void *FirebirdClientSymbol(const char *symbol)
{
    void *handle = Library();
    void *address = SharedLibrarySymbol(handle, symbol);
    if (!address)
        throw EPlatformError(std::string("the Firebird client library " TW_FBCLIENT_SONAME " has no ") + symbol);
    return address;
}

bool FirebirdClientLoaded() { return g_library.load(std::memory_order_acquire) != nullptr; }

} // namespace platform
