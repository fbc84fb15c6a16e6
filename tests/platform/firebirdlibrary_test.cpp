// The Firebird client library is loaded by the first symbol lookup, not when the process starts.
#include "platform/FirebirdLibrary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace {

// Scans every line of /proc/self/maps for the name; any mapping whose path contains it counts.
bool MappedIntoThisProcess(const std::string &library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos)
            return true;
    return false;
}

TEST(FirebirdLibrary, LoadedByTheFirstLookupAndNamedInItsErrors)
{
    // Loading is process-wide, so these checks hold only if no earlier lookup in this test process
    // has loaded the client.
    EXPECT_FALSE(platform::FirebirdClientLoaded());
    EXPECT_FALSE(MappedIntoThisProcess("libfbclient")) << "the client must not load with the program";

    // The first symbol lookup loads the library, after which it appears among the process's
    // mappings.
    EXPECT_NE(platform::FirebirdClientSymbol("fb_get_master_interface"), nullptr);
    EXPECT_TRUE(platform::FirebirdClientLoaded());
    EXPECT_TRUE(MappedIntoThisProcess("libfbclient"));
    EXPECT_NE(platform::FirebirdClientSymbol("isc_sqlcode"), nullptr);

    try {
        // A missing symbol throws std::runtime_error naming both the library file and the
        // function.
        platform::FirebirdClientSymbol("no_such_function");
        ADD_FAILURE() << "a missing function must throw";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "the Firebird client library libfbclient.so.2 has no no_such_function");
    }
}

} // namespace
