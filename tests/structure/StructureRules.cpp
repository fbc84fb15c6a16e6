/*
 * Checks a source checkout against layout rules, each a function from a checkout-relative,
 * '/'-separated path and the file's text to a list of findings. Every check first decides from the
 * path alone whether its rule applies. Most then scan a copy with the comments blanked by
 * StripCppComments or StripCMakeComments. Blanking keeps every line break, so line k of the copy
 * matches line k of the original, which supplies the reported text. CheckFile runs the five checks
 * in a fixed order and joins their results, and ScanCheckout feeds it every relevant file that
 * CheckoutFiles lists.
 */
#include "StructureRules.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace structure {

namespace {

// The extension keeps its leading dot (".cpp") and is empty when there is none, so callers compare
// against dotted strings.
std::string Extension(const std::string &path) { return fs::path(path).extension().string(); }

std::string FileName(const std::string &path) { return fs::path(path).filename().string(); }

// substr(0, n) clamps to the text's size, so a text shorter than the prefix compares unequal
// rather than throwing.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsCppFile(const std::string &path)
{
    // The comparison is case-sensitive: ".H" or ".CPP" is not counted. Headers count as C++ files.
    static const std::array<std::string_view, 7> kExtensions = {".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx"};
    const std::string ext = Extension(path);
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

bool IsCMakeFile(const std::string &path) { return FileName(path) == "CMakeLists.txt" || Extension(path) == ".cmake"; }

bool IsUiFile(const std::string &path) { return Extension(path) == ".ui"; }

// Any file under a top-level .ci/ folder counts as a script, whatever its extension.
bool IsScriptFile(const std::string &path)
{
    return Extension(path) == ".sh" || Extension(path) == ".py" || StartsWith(path, ".ci/");
}

// Program sources are not build files, so CheckOutsidePaths leaves them alone unless they are also
// test files.
bool IsBuildFile(const std::string &path)
{
    return IsCMakeFile(path) || FileName(path) == "CMakePresets.json" || IsScriptFile(path);
}

// Only code, CMake and scripts under tests/ or bench/ count, so data files such as a .csv there
// are not scanned.
bool IsTestFile(const std::string &path)
{
    return (StartsWith(path, "tests/") || StartsWith(path, "bench/")) &&
           (IsCppFile(path) || IsCMakeFile(path) || IsScriptFile(path));
}

// Splits on '\n' only and returns views into text, so text must outlive the result. A final line
// break adds no empty last line, and empty text gives no lines: "a\n\nb\n" gives {"a", "", "b"}. A
// '\r' before a break stays in its line.
std::vector<std::string_view> Lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            if (start < text.size())
                lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Trims from both ends, including a '\r' left by a Windows line end. The cast to unsigned char
// keeps isspace defined for bytes above 127.
std::string Trimmed(std::string_view line)
{
    std::size_t begin = 0, end = line.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(line[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1])))
        --end;
    return std::string(line.substr(begin, end - begin));
}

// The 1-based line holding offset is the count of '\n' before it, plus one; offset must not exceed
// text.size().
int LineOf(std::string_view text, std::size_t offset)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// Blanks text[from, to) except line breaks.
void Blank(std::string &text, std::size_t from, std::size_t to)
{
    // Overwriting in place keeps the text's length and its line breaks, so later offsets and line
    // numbers still hold. The size bound lets callers pass an end beyond the text.
    for (std::size_t i = from; i < to && i < text.size(); ++i)
        if (text[i] != '\n')
            text[i] = ' ';
}

// The listed names must match exactly, while "sys/" and "linux/" match any header in those
// folders; "sysfs.h" has no slash and is not caught.
bool ForbiddenHeader(std::string_view name)
{
    static const std::array<std::string_view, 6> kHeaders = {"unistd.h",  "fcntl.h", "poll.h",
                                                             "termios.h", "pty.h",   "dirent.h"};
    return std::find(kHeaders.begin(), kHeaders.end(), name) != kHeaders.end() || StartsWith(name, "sys/") ||
           StartsWith(name, "linux/");
}

// Whether a relative path, taken from a folder `baseDepth` levels below the checkout root, climbs
// above the root at any point.
bool ClimbsOut(int baseDepth, std::string_view relative)
{
    // Each non-empty segment other than "." goes one folder down and each ".." one up, checked at
    // every step, so a path that leaves the root and comes back still climbs out. For example,
    // from depth 2, "/../../../other" goes 1, 0, -1 and returns true, while "../../src" goes 1, 0,
    // 1 and returns false.
    int depth = baseDepth;
    std::size_t start = 0;
    // The `<=` lets the segment after the last '/' be read too; start then passes the size and the
    // loop ends. Empty segments from a leading or doubled slash change nothing.
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view segment = relative.substr(start, end - start);
        if (segment == "..") {
            if (--depth < 0)
                return true;
        } else if (!segment.empty() && segment != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return false;
}

// The count of '/' is the depth of the file's folder: "tests/cli/CMakeLists.txt" gives 2 and a
// root file gives 0.
int FolderDepth(const std::string &path) { return static_cast<int>(std::count(path.begin(), path.end(), '/')); }

// The depth below the root that a CMake path starting with `token` is taken from, or -1 for a
// path this check cannot place (another variable, an absolute path, a URL); sets `rest` to the
// part after the base.
int CMakeBase(const std::string &path, std::string_view token, std::string_view &rest)
{
    // These variables name the checkout root, so the rest of the token is read from depth 0.
    static const std::array<std::string_view, 3> kRoot = {"${CMAKE_SOURCE_DIR}", "${PROJECT_SOURCE_DIR}",
                                                          "${CMAKE_HOME_DIRECTORY}"};
    // These variables are taken as the CMake file's own folder, which is as deep as its path has
    // slashes.
    static const std::array<std::string_view, 2> kHere = {"${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}"};
    for (std::string_view base : kRoot)
        if (StartsWith(token, base)) {
            rest = token.substr(base.size());
            return 0;
        }
    for (std::string_view base : kHere)
        if (StartsWith(token, base)) {
            rest = token.substr(base.size());
            return FolderDepth(path);
        }
    // Any other variable or generator expression, an absolute path or a URL cannot be placed, as
    // with ${CMAKE_BINARY_DIR}/../x, so the caller skips it.
    if (token.find("${") != std::string_view::npos || token.find("$<") != std::string_view::npos ||
        StartsWith(token, "/") || token.find("://") != std::string_view::npos)
        return -1;
    rest = token;
    return FolderDepth(path); // CMake takes a relative path from the current source folder
}

// The folder beside the checkout that tests once read their data from (in two pieces, so that this
// file does not name it).
constexpr std::string_view kSharedFolder = "../"
                                           "shared";

// Absolute paths into someone's machine that a build file must not depend on.
bool NamesPrivateFolder(std::string_view line)
{
    static const std::array<std::string_view, 6> kPrefixes = {"/home/", "/Users/", "/work/",
                                                              "/root/", "/mnt/",   "/media/"};
    for (std::string_view prefix : kPrefixes) {
        // Every occurrence of each prefix is tried, not only the first.
        for (std::size_t at = line.find(prefix); at != std::string_view::npos; at = line.find(prefix, at + 1)) {
            // A prefix counts only where a path starts. The character before it may not be a
            // letter, digit, '_', '.', '}' or '-', and the start of the line acts as a space. So
            // "/usr/home/x" and "${X}/home/x" pass, while a quoted "/home/..." does not.
            const char before = at == 0 ? ' ' : line[at - 1];
            if (!std::isalnum(static_cast<unsigned char>(before)) && before != '_' && before != '.' && before != '}' &&
                before != '-')
                return true;
        }
    }
    return false;
}

} // namespace

std::string Describe(const Finding &finding)
{
    const char *what = "";
    switch (finding.rule) {
    case Rule::SystemInclude:
        what = "operating-system header outside src/platform and tests/support";
        break;
    case Rule::OwningAdd:
        what = "Add() handed a raw new-expression (hand over a std::unique_ptr)";
        break;
    case Rule::CMakeGlob:
        what = "file(GLOB) instead of an explicit source list";
        break;
    case Rule::OutsidePath:
        what = "path outside the checkout";
        break;
    case Rule::AppLayer:
        what = "include against the desktop layers (services <- viewer <- screens <- main <- startup)";
        break;
    }
    // Gives e.g. "src/cli/Main.cpp:2: operating-system header outside src/platform and
    // tests/support: #include <unistd.h>".
    return finding.file + ":" + std::to_string(finding.line) + ": " + what + ": " + finding.text;
}

std::string StripCppComments(std::string_view input)
{
    std::string text(input);
    std::size_t i = 0;
    const std::size_t n = text.size();
    // One pass from left to right. Literals are skipped untouched, so comment markers inside them
    // survive, and comment bodies are blanked, so quotes inside them never open a literal.
    while (i < n) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            // The end is the line break itself, which Blank stops before, so the break stays.
            std::size_t end = text.find('\n', i);
            // A backslash at the end of a line comment continues it on the next line.
            while (end != std::string::npos && end > 0 && text[end - 1] == '\\')
                end = text.find('\n', end + 1);
            // A line comment on the last line, with no break, runs to the end of the text.
            end = end == std::string::npos ? n : end;
            Blank(text, i, end);
            i = end;
        } else if (c == '/' && next == '*') {
            // An unclosed block comment blanks everything to the end; its inner line breaks are
            // kept.
            const std::size_t close = text.find("*/", i + 2);
            const std::size_t end = close == std::string::npos ? n : close + 2;
            Blank(text, i, end);
            i = end;
        } else if (c == '"' && i > 0 && text[i - 1] == 'R' &&
                   (i < 2 || !(std::isalnum(static_cast<unsigned char>(text[i - 2])) || text[i - 2] == '_') ||
                    text[i - 2] == '8' || text[i - 2] == 'u' || text[i - 2] == 'U' || text[i - 2] == 'L')) {
            // A raw string: R"delimiter( ... )delimiter"
            const std::size_t open = text.find('(', i + 1);
            // This is reached only when the R starts a token or follows a u8, u, U or L prefix, so
            // a name ending in R before a string is not taken as raw. With no '(' after the quote,
            // scanning stops and the rest of the text is returned unstripped.
            if (open == std::string::npos)
                break;
            const std::string closing = ")" + text.substr(i + 1, open - i - 1) + "\"";
            const std::size_t close = text.find(closing, open + 1);
            i = close == std::string::npos ? n : close + closing.size();
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]))))) {
            // A string or character literal, up to its closing quote (or the line's end, if broken).
            std::size_t j = i + 1;
            // An escape skips two characters so that \" does not close the literal, and a broken
            // literal stops at the line's end. A quote right after a digit is a digit separator
            // (1'000), not a literal, so a comment later on that line is still blanked.
            while (j < n && text[j] != c && text[j] != '\n')
                j += text[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else {
            ++i;
        }
    }
    return text;
}

std::string StripCMakeComments(std::string_view input)
{
    std::string text(input);
    const std::size_t n = text.size();
    // "[[", "[=[", ... at `at`: the closing "]]", "]=]", ...; empty when none opens there.
    auto bracketClose = [&](std::size_t at) -> std::string {
        if (at >= n || text[at] != '[')
            return {};
        std::size_t j = at + 1;
        while (j < n && text[j] == '=')
            ++j;
        if (j >= n || text[j] != '[')
            return {};
        // The closing has as many '=' as the opener: "[==[" gives j - at - 1 = 2 and returns
        // "]==]".
        return "]" + std::string(j - at - 1, '=') + "]";
    };
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        // A quoted argument runs to the next unescaped '"', across lines if need be, so a '#'
        // inside it is no comment.
        if (c == '"') {
            std::size_t j = i + 1;
            while (j < n && text[j] != '"')
                j += text[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else if (c == '#') {
            // A '#' followed at once by a bracket opener starts a bracket comment, which ends at
            // the matching closing and may span lines, as in "#[[ c\nd ]]". Any other '#' runs to
            // the line's end.
            const std::string close = bracketClose(i + 1);
            std::size_t end;
            if (!close.empty()) {
                const std::size_t at = text.find(close, i + 1);
                end = at == std::string::npos ? n : at + close.size();
            } else {
                end = text.find('\n', i);
                end = end == std::string::npos ? n : end;
            }
            Blank(text, i, end);
            i = end;
        } else if (const std::string close = bracketClose(i); !close.empty()) {
            const std::size_t at = text.find(close, i + 1); // a bracket argument: kept as it is
            i = at == std::string::npos ? n : at + close.size();
        } else {
            ++i;
        }
    }
    return text;
}

std::vector<Finding> CheckSystemIncludes(const std::string &path, std::string_view text)
{
    std::vector<Finding> findings;
    const bool watched = StartsWith(path, "src/") || StartsWith(path, "tests/") || StartsWith(path, "bench/") ||
                         StartsWith(path, "data/");
    // The exempt prefixes end in '/', so a folder such as src/platformx/ is still watched.
    if (!IsCppFile(path) || !watched || StartsWith(path, "src/platform/") || StartsWith(path, "tests/support/"))
        return findings;
    static const std::regex kInclude(R"re(^\s*#\s*include\s*[<"]\s*([^>"]*?)\s*[>"])re");
    const std::string code = StripCppComments(text);
    const std::vector<std::string_view> lines = Lines(code);
    const std::vector<std::string_view> original = Lines(text);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // A cheap substring test keeps the regex off most lines.
        if (lines[k].find("include") == std::string_view::npos)
            continue;
        std::match_results<std::string_view::const_iterator> m;
        // The finding quotes the original line, comments included, trimmed.
        if (std::regex_search(lines[k].begin(), lines[k].end(), m, kInclude) && ForbiddenHeader(m[1].str()))
            findings.push_back({path, static_cast<int>(k) + 1, Rule::SystemInclude, Trimmed(original[k])});
    }
    return findings;
}

std::vector<Finding> CheckOwningAdd(const std::string &path, std::string_view text)
{
    std::vector<Finding> findings;
    if (!IsCppFile(path))
        return findings;
    // Strict: in comments too, so that a search of the tree finds none at all.
    static const std::regex kAdd(R"(Add\s*\(\s*new\b)");
    const std::vector<std::string_view> lines = Lines(text);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find("new") == std::string_view::npos)
            continue;
        // The \b after new keeps Add(newest) from matching, and \s* admits spaced forms such as
        // "Add( new".
        if (std::regex_search(lines[k].begin(), lines[k].end(), kAdd))
            findings.push_back({path, static_cast<int>(k) + 1, Rule::OwningAdd, Trimmed(lines[k])});
    }
    return findings;
}

std::vector<Finding> CheckCMakeGlobs(const std::string &path, std::string_view text)
{
    std::vector<Finding> findings;
    if (!IsCMakeFile(path))
        return findings;
    // Command names are case-insensitive in CMake, keywords are not; the command may span lines.
    static const std::regex kGlob(R"([^A-Za-z0-9_]([Ff][Ii][Ll][Ee]\s*\(\s*(GLOB_RECURSE|GLOB)\b))");
    // The leading "\n" gives the regex's one-character guard before "file" something to match at
    // the very start of the file; it adds one line, taken off below.
    const std::string code = "\n" + StripCMakeComments(text);
    const std::vector<std::string_view> original = Lines(text);
    // The whole text is scanned at once rather than line by line, since "file(" and "GLOB" may sit
    // on different lines.
    for (auto it = std::sregex_iterator(code.begin(), code.end(), kGlob); it != std::sregex_iterator(); ++it) {
        const int line = LineOf(code, static_cast<std::size_t>(it->position(1))) - 1;
        // line - 1 is the 0-based index of that 1-based line in the original.
        findings.push_back({path, line, Rule::CMakeGlob, Trimmed(original[static_cast<std::size_t>(line - 1)])});
    }
    return findings;
}

std::vector<Finding> CheckOutsidePaths(const std::string &path, std::string_view text)
{
    std::vector<Finding> findings;
    const bool build = IsBuildFile(path);
    if (!build && !IsTestFile(path))
        return findings;
    // C++ and CMake files are scanned without their comments; scripts and the presets file are
    // scanned as written.
    const std::string code = IsCppFile(path)     ? StripCppComments(text)
                             : IsCMakeFile(path) ? StripCMakeComments(text)
                                                 : std::string(text);
    const std::vector<std::string_view> lines = Lines(code);
    const std::vector<std::string_view> original = Lines(text);
    static const std::regex kRelativeInclude(R"re(^\s*#\s*include\s*"([^"]*)")re");
    static const std::regex kSourceDirLiteral(R"re(\b(TW_SOURCE_DIR|TW_TESTDATA_DIR)\s*"([^"]*)")re");
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string_view line = lines[k];
        // The shared folder is flagged on any line of any file this check reads.
        bool outside = line.find(kSharedFolder) != std::string_view::npos;
        // Private folders are looked for only in build files that are not C++, so sample paths in
        // test sources are not flagged.
        if (!outside && build && !IsCppFile(path))
            outside = NamesPrivateFolder(line);
        if (!outside && IsCMakeFile(path) && line.find("..") != std::string_view::npos) {
            // Each argument that holds a path, taken from where CMake takes it.
            std::size_t start = 0;
            while (!outside && start < line.size()) {
                // Tokens end at a space, tab, quote, parenthesis or ';', and the last one runs to
                // the line's end. For example, include("${PROJECT_SOURCE_DIR}/../x.cmake") in the
                // root list file yields a token read from depth 0, whose ".." reaches -1.
                const std::size_t end = std::min(line.find_first_of(" \t\"'();", start), line.size());
                const std::string_view token = line.substr(start, end - start);
                std::string_view rest;
                if (token.find("..") != std::string_view::npos) {
                    const int depth = CMakeBase(path, token, rest);
                    // A depth of -1 marks a path that cannot be placed, which is never flagged.
                    outside = depth >= 0 && ClimbsOut(depth, rest);
                }
                start = end + 1;
            }
        }
        if (!outside && IsCppFile(path) && line.find("..") != std::string_view::npos) {
            std::match_results<std::string_view::const_iterator> m;
            // A quoted include is read from the file's own folder: in tests/cli/x_test.cpp,
            // "../support/X.h" goes 1, 2 and passes, while "../../../elsewhere/H.h" reaches -1.
            if (std::regex_search(line.begin(), line.end(), m, kRelativeInclude))
                outside = ClimbsOut(FolderDepth(path), m[1].str());
            // Each of the two macros followed by a string literal is read as a path: TW_SOURCE_DIR
            // from the root and TW_TESTDATA_DIR from two folders below it. So "/../../../x.pdf"
            // after TW_TESTDATA_DIR goes 1, 0, -1.
            for (auto it =
                     std::regex_iterator<std::string_view::const_iterator>(line.begin(), line.end(), kSourceDirLiteral);
                 !outside && it != std::regex_iterator<std::string_view::const_iterator>(); ++it)
                outside = ClimbsOut((*it)[1] == "TW_SOURCE_DIR" ? 0 : 2, (*it)[2].str());
        }
        // Every step above runs only while nothing has been found, so a line yields at most one
        // finding.
        if (outside)
            findings.push_back({path, static_cast<int>(k) + 1, Rule::OutsidePath, Trimmed(original[k])});
    }
    return findings;
}

namespace {

// The layers of the desktop program, lowest first. Every folder of src/app that is none of the
// named ones is a screen, so that a new screen is held to the screens' rule from its first file.
enum class AppLayer { Services, Viewer, Screen, Main, Startup, Program };

AppLayer LayerOf(std::string_view folder)
{
    // Only exact folder names match; any other folder, a new one included, is a screen.
    if (folder == "services")
        return AppLayer::Services;
    if (folder == "viewer")
        return AppLayer::Viewer;
    if (folder == "main")
        return AppLayer::Main;
    if (folder == "startup")
        return AppLayer::Startup;
    return AppLayer::Screen;
}

// The folder below src/app that a path lies in; empty for a file of src/app itself (main.cpp).
std::string AppFolder(std::string_view path)
{
    // The path must begin with "src/app/": string_view::substr throws when the position passes the
    // end.
    const std::string_view rest = path.substr(std::string_view("src/app/").size());
    const std::size_t slash = rest.find('/');
    // "src/app/users/UsersFrame.h" gives "users" and "src/app/main.cpp" gives "".
    return slash == std::string_view::npos ? std::string() : std::string(rest.substr(0, slash));
}

// Whether a file of src/ at `path` may include the program's header `header` ("app/...").
bool MayInclude(const std::string &path, std::string_view header)
{
    if (!StartsWith(path, "src/app/"))
        return false; // the libraries below the program know nothing of it
    const std::string from = AppFolder(path);
    if (from.empty())
        return true; // main(): the top
    // The header gets "src/" put in front so that AppFolder can read it. A header lying directly
    // in app/ gives an empty folder, which LayerOf treats as a screen.
    const std::string to = AppFolder(std::string("src/") + std::string(header));
    if (to == from)
        return true;
    const AppLayer fromLayer = LayerOf(from), toLayer = LayerOf(to);
    if (fromLayer == AppLayer::Screen && toLayer == AppLayer::Screen)
        return false; // screens reach each other through the link system, never by include
    // This relies on the enum listing the lowest layer first: start-up may include every other
    // layer, main may include screens but not start-up, and services include no other layer.
    return toLayer < fromLayer;
}

} // namespace

std::vector<Finding> CheckAppLayers(const std::string &path, std::string_view text)
{
    std::vector<Finding> findings;
    // Only files under src/ are checked, so tests may include any layer; Qt Designer forms (.ui)
    // are checked as well.
    if (!StartsWith(path, "src/") || !(IsCppFile(path) || IsUiFile(path)))
        return findings;
    static const std::regex kInclude(R"re(^\s*#\s*include\s*[<"]\s*(app/[^>"]*?)\s*[>"])re");
    static const std::regex kUiHeader(R"re(<header>\s*(app/[^<]*?)\s*</header>)re");
    // Forms are scanned as written, because their headers are named in <header> elements rather
    // than in C++ directives.
    const std::string code = IsCppFile(path) ? StripCppComments(text) : std::string(text);
    const std::vector<std::string_view> lines = Lines(code);
    const std::vector<std::string_view> original = Lines(text);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].find("app/") == std::string_view::npos)
            continue;
        std::match_results<std::string_view::const_iterator> m;
        // Both patterns capture only app/ headers, so includes of the lower libraries always pass.
        if (std::regex_search(lines[k].begin(), lines[k].end(), m, IsCppFile(path) ? kInclude : kUiHeader) &&
            !MayInclude(path, m[1].str()))
            findings.push_back({path, static_cast<int>(k) + 1, Rule::AppLayer, Trimmed(original[k])});
    }
    return findings;
}

std::vector<Finding> CheckFile(const std::string &path, std::string_view text)
{
    std::vector<Finding> findings;
    // Because the checks run in a fixed order, findings are grouped by check and ordered by line
    // within each group, not by line across the whole file.
    for (auto check : {CheckSystemIncludes, CheckOwningAdd, CheckCMakeGlobs, CheckOutsidePaths, CheckAppLayers}) {
        std::vector<Finding> found = check(path, text);
        findings.insert(findings.end(), found.begin(), found.end());
    }
    return findings;
}

std::vector<std::string> CheckoutFiles(const fs::path &root)
{
    std::vector<std::string> files;
    fs::recursive_directory_iterator it(root, fs::directory_options::none), end;
    for (; it != end; ++it) {
        // The generic path always uses '/'. Since it is relative to the root, name == "build"
        // catches only a top-level build folder, while .git is matched by folder name at any
        // depth.
        const fs::path relative = it->path().lexically_relative(root);
        const std::string name = relative.generic_string();
        if (it->is_directory()) {
            const bool skip = it->path().filename() == ".git" || name == "build" || name == "tests/data/pngsuite" ||
                              fs::exists(it->path() / "CMakeCache.txt");
            if (skip)
                it.disable_recursion_pending();
            continue;
        }
        // Only regular files are listed; directory_options::none keeps the walk out of folders
        // reached through a symbolic link.
        if (it->is_regular_file())
            files.push_back(name);
    }
    // Sorting gives findings in path order and lets callers binary-search the list.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Finding> ScanCheckout(const fs::path &root)
{
    std::vector<Finding> findings;
    for (const std::string &file : CheckoutFiles(root)) {
        // Files that no rule reads are skipped before they are opened.
        if (!IsCppFile(file) && !IsBuildFile(file) && !IsUiFile(file))
            continue; // no rule is about it
        // Binary mode keeps '\r' bytes; Trimmed drops a trailing one from the reported text.
        std::ifstream in(root / file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<Finding> found = CheckFile(file, text.str());
        findings.insert(findings.end(), found.begin(), found.end());
    }
    return findings;
}

} // namespace structure
