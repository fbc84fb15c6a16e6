#include "platform/PlatformTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

bool traceEnabled()
{
    static const bool enabled = [] {
        const char *v = std::getenv("TALLYWISE_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return enabled;
}

void trace(std::string_view text)
{
    if (!traceEnabled())
        return;
    static std::mutex lock; // the serial receive threads trace too
    std::lock_guard guard(lock);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
}

} // namespace platform
