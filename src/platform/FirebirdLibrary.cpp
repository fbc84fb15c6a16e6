#include "platform/FirebirdLibrary.h"

#include <dlfcn.h>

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
    // Kept loaded until the process ends: the engine registers its own exit handlers.
    void *handle = dlopen(TW_FBCLIENT_SONAME, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    if (!handle) {
        const char *why = dlerror();
        throw std::runtime_error(std::string("the Firebird client library " TW_FBCLIENT_SONAME " cannot be loaded: ") +
                                 (why ? why : "unknown error"));
    }
    g_library.store(handle, std::memory_order_release);
    return handle;
}

} // namespace

void *FirebirdClientSymbol(const char *symbol)
{
    void *handle = Library();
    dlerror();
    void *address = dlsym(handle, symbol);
    if (!address)
        throw std::runtime_error(std::string("the Firebird client library " TW_FBCLIENT_SONAME " has no ") + symbol);
    return address;
}

bool FirebirdClientLoaded() { return g_library.load(std::memory_order_acquire) != nullptr; }

} // namespace platform
