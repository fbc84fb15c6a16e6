// The layout rules every file of the checkout keeps, as plain functions over a file's path and
// text, so the rules themselves can be tested on small samples and then run over the real tree:
//   - operating-system headers (<unistd.h>, <fcntl.h>, <sys/...>, <poll.h>, <termios.h>, <pty.h>,
//     <dirent.h>, <linux/...>) are included only in src/platform and tests/support;
//   - lists take ownership through std::unique_ptr: no Add() handed a raw new-expression in C++;
//   - CMake files name their sources: no file(GLOB) or file(GLOB_RECURSE);
//   - build and test files refer to nothing outside the checkout;
//   - the desktop program's layers include only downwards: services <- viewer <- screens <- main
//     window <- start-up; a screen includes no other screen, and nothing outside src/app includes
//     the program (C++ includes and the headers named in Qt Designer forms).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace structure {

enum class Rule { SystemInclude, OwningAdd, CMakeGlob, OutsidePath, AppLayer };

struct Finding {
    std::string file; // relative to the checkout, '/'-separated
    int line = 0;     // 1-based
    Rule rule = Rule::SystemInclude;
    std::string text; // the offending line, trimmed

    bool operator==(const Finding &) const = default;
};

// "<file>:<line>: <what the rule asks>: <the line>"
std::string Describe(const Finding &finding);

// The text with every C/C++ comment replaced by spaces (line breaks kept, so line numbers stay);
// string and character literals are kept as they are.
std::string StripCppComments(std::string_view text);
// The same for CMake: line comments (#) and bracket comments (#[[ ]]) outside quoted arguments.
std::string StripCMakeComments(std::string_view text);

// Each check looks only at the files its rule is about and returns nothing for the others.
std::vector<Finding> CheckSystemIncludes(const std::string &path, std::string_view text);
std::vector<Finding> CheckOwningAdd(const std::string &path, std::string_view text);
std::vector<Finding> CheckCMakeGlobs(const std::string &path, std::string_view text);
std::vector<Finding> CheckOutsidePaths(const std::string &path, std::string_view text);
std::vector<Finding> CheckAppLayers(const std::string &path, std::string_view text);
// All five.
std::vector<Finding> CheckFile(const std::string &path, std::string_view text);

// The files of the checkout below root ('/'-separated, relative, sorted), leaving out .git, build
// trees (a top-level "build" folder and any folder holding a CMakeCache.txt) and the PNG test suite
// images (tests/data/pngsuite).
std::vector<std::string> CheckoutFiles(const std::filesystem::path &root);
// CheckFile over every file CheckoutFiles lists.
std::vector<Finding> ScanCheckout(const std::filesystem::path &root);

} // namespace structure
