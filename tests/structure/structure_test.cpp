// The layout rules: each rule on small samples (so a rule that stops catching anything fails
// here), the walk over a made-up checkout, and then the real checkout this test was built from.
#include "../support/TempFolder.h"
#include "StructureRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using structure::Finding;
using structure::Rule;

namespace {

// The samples spell the patterns in pieces ("Add(" "new", "../" "shared"), so that this file
// itself does not hold what the rules look for.
const std::string kShared = std::string("../") + "shared";
const std::string kAddNew = std::string("Add(") + "new";

// Builds the directive with no line break, so each sample adds its own "\n" and chooses its own
// line numbers.
std::string Include(const std::string &header) { return "#" + std::string("include <") + header + ">"; }

// One sample: a label shown through SCOPED_TRACE, the checkout-relative path that decides which
// rules apply, and the file's text.
struct Case {
    const char *name;
    std::string path;
    std::string text;
    std::vector<int> lines; // the lines found, in order
};

using Check = std::function<std::vector<Finding>(const std::string &, std::string_view)>;

// Each finding must carry the case's own path and the given rule. The lines are compared as a
// list, so a missing, extra or reordered finding fails, and the message prints the sample's path
// and text.
void ExpectLines(const Check &check, Rule rule, const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> lines;
        for (const Finding &f : check(c.path, c.text)) {
            EXPECT_EQ(f.file, c.path);
            EXPECT_EQ(f.rule, rule);
            lines.push_back(f.line);
        }
        EXPECT_EQ(lines, c.lines) << c.path << ":\n" << c.text;
    }
}

} // namespace

// The cases cover the exempt folders matched by prefix, directives hidden in comments or strings,
// the quoted form, look-alike names, the watched folders, other file types and a last line with no
// line break.
TEST(StructureRules, SystemHeadersOnlyInThePlatformLayers)
{
    ExpectLines(structure::CheckSystemIncludes, Rule::SystemInclude,
                {
                    {"plain include", "src/cli/Main.cpp", Include("vector") + "\n" + Include("unistd.h") + "\n", {2}},
                    {"in src/platform", "src/platform/SerialTty.cpp", Include("unistd.h") + "\n", {}},
                    {"in tests/support", "tests/support/PseudoTerminal.cpp", Include("pty.h") + "\n", {}},
                    {"a folder that only starts like platform", "src/platformx/A.cpp", Include("fcntl.h") + "\n", {1}},
                    {"line comment", "src/cli/Main.cpp", "// " + Include("unistd.h") + "\n", {}},
                    {"block comment", "src/cli/Main.cpp", "/* old:\n" + Include("fcntl.h") + "\n*/\nint x;\n", {}},
                    {"after a closed comment", "src/cli/Main.cpp", "/* why */ " + Include("unistd.h") + "\n", {1}},
                    {"in a string", "src/cli/Main.cpp", "const char *s = \"" + Include("unistd.h") + "\";\n", {}},
                    {"trailing comment names one", "src/a.h", Include("vector") + " // not <unistd.h>\n", {}},
                    {"sys/ and linux/ folders",
                     "tests/devices/x_test.cpp",
                     Include("sys/stat.h") + "\n" + Include("system_error") + "\n" + Include("linux/hidraw.h") + "\n",
                     {1, 3}},
                    {"spaces and a quoted name",
                     "bench/devices/b.h",
                     "  #  include   <poll.h>\n#include \"sys/types.h\"\n",
                     {1, 2}},
                    {"every listed header",
                     "src/a.cpp",
                     Include("termios.h") + "\n" + Include("dirent.h") + "\n" + Include("pty.h") + "\n" +
                         Include("unistd.h") + "\n" + Include("fcntl.h") + "\n" + Include("poll.h") + "\n",
                     {1, 2, 3, 4, 5, 6}},
                    {"names that merely look alike",
                     "src/a.cpp",
                     Include("sysfs.h") + "\n" + Include("unistd_helpers.h") + "\n#include \"platform/Poll.h\"\n",
                     {}},
                    {"data folder", "data/tools/convert.cpp", Include("dirent.h") + "\n", {1}},
                    {"outside the watched folders", "docs/example.cpp", Include("unistd.h") + "\n", {}},
                    {"not C++", "src/notes.txt", Include("unistd.h") + "\n", {}},
                    {"no final line break", "src/a.cpp", "int x;\n" + Include("unistd.h"), {2}},
                });
}

// Each expected string has its input's length and line breaks, since every comment character
// becomes one space.
TEST(StructureRules, CommentsAreStrippedButLiteralsAndLinesKept)
{
    EXPECT_EQ(structure::StripCppComments("a // b\nc /* d\ne */ f"), "a     \nc     \n     f");
    EXPECT_EQ(structure::StripCppComments("s = \"// no\"; // yes"), "s = \"// no\";       ");
    EXPECT_EQ(structure::StripCppComments("c = '\"'; // x"), "c = '\"';     ");
    // The quote after the digit is a digit separator, so the comment after it is still blanked.
    EXPECT_EQ(structure::StripCppComments("n = 1'000; // x"), "n = 1'000;     ");
    EXPECT_EQ(structure::StripCppComments("r = R\"x(/* kept */)x\"; /**/"), "r = R\"x(/* kept */)x\";     ");
    EXPECT_EQ(structure::StripCMakeComments("set(a 1) # b\n#[[ c\nd ]] e\n\"# kept\""),
              "set(a 1)    \n     \n     e\n\"# kept\"");
    // A '#' inside a bracket argument is not a comment.
    EXPECT_EQ(structure::StripCMakeComments("set(a [=[# kept]=])"), "set(a [=[# kept]=])");
}

// Comment lines are flagged as well, AddNew and Add(newest) do not match, and a CMake file is not
// read.
TEST(StructureRules, ListsTakeUniquePointers)
{
    ExpectLines(structure::CheckOwningAdd, Rule::OwningAdd,
                {
                    {"raw new", "src/shell/Lists.cpp", "list." + kAddNew + " TItem);\n", {1}},
                    {"spaced", "src/shell/Lists.h", "x;\nlist.Add( " + std::string("new TItem(1));\n"), {2}},
                    {"in a comment as well", "src/a.cpp", "// was: " + kAddNew + " T)\n", {1}},
                    {"unique pointer", "src/a.cpp", "list.Add(std::make_unique<TItem>());\n", {}},
                    {"other names", "src/a.cpp", "list.AddNew(x);\nAdd(newest);\n", {}},
                    {"not C++", "src/CMakeLists.txt", kAddNew + " T)\n", {}},
                });
}

TEST(StructureRules, CMakeListsNameTheirSources)
{
    ExpectLines(
        structure::CheckCMakeGlobs, Rule::CMakeGlob,
        {
            {"glob", "src/pdf/CMakeLists.txt", "set(x 1)\nfile(GLOB SOURCES *.cpp)\n", {2}},
            {"recursive, upper case", "tests/png/png.cmake", "FILE(GLOB_RECURSE all *.cpp)\n", {1}},
            {"over two lines", "src/CMakeLists.txt", "add_library(a a.cpp)\nfile(\n  GLOB x *.cpp)\n", {2}},
            {"line comment", "src/CMakeLists.txt", "# file(GLOB old *.cpp)\n", {}},
            {"bracket comment", "src/CMakeLists.txt", "#[[\nfile(GLOB x *.cpp)\n]]\nset(a 1)\n", {}},
            {"other file commands", "src/CMakeLists.txt", "file(READ a.txt x)\nfile(COPY a DESTINATION b)\n", {}},
            {"another command's name", "src/CMakeLists.txt", "profile(GLOB x)\n", {}},
            {"not CMake", "src/a.cpp", "// file(GLOB x)\nfile(GLOB x);\n", {}},
        });
}

// For example, tests/cli sits at depth 2, so three ".." after the list's folder reach -1, while
// ../support and ../../src stay at or above the root. ${CMAKE_BINARY_DIR} cannot be placed,
// TW_TESTDATA_DIR is read from depth 2, and the sample paths in test sources are neither includes
// nor macro literals.
TEST(StructureRules, BuildAndTestFilesStayInsideTheCheckout)
{
    ExpectLines(structure::CheckOutsidePaths, Rule::OutsidePath,
                {
                    {"shared test data in CMake",
                     "tests/png/png.cmake",
                     "set(a 1)\nset(dir ${CMAKE_SOURCE_DIR}/" + kShared + "/testdata)\n",
                     {2}},
                    {"shared test data in a test",
                     "tests/png/png_test.cpp",
                     "const std::string dir = TW_SOURCE_DIR \"/" + kShared + "/testdata\";\n",
                     {1}},
                    {"in a script", "scripts/test.sh", "cp -r " + kShared + "/testdata x\n", {1}},
                    {"climbing out from the list's folder",
                     "tests/cli/CMakeLists.txt",
                     "include(${CMAKE_CURRENT_SOURCE_DIR}/../../../other/x.cmake)\n",
                     {1}},
                    {"climbing within the checkout",
                     "tests/cli/CMakeLists.txt",
                     "tw_test(a SOURCES ${CMAKE_CURRENT_LIST_DIR}/../support/X.cpp)\n"
                     "add_subdirectory(../../src)\n",
                     {}},
                    {"a relative folder out", "src/x/CMakeLists.txt", "add_subdirectory(../../../outside)\n", {1}},
                    {"from the project root", "CMakeLists.txt", "include(\"${PROJECT_SOURCE_DIR}/../x.cmake\")\n", {1}},
                    {"the build tree is not placed", "CMakeLists.txt", "set(x ${CMAKE_BINARY_DIR}/../x)\n", {}},
                    {"someone's home folder", "cmake/Tallywise.cmake", "set(x \"/home/anna/fonts\")\n", {1}},
                    {"the machine's work folder", ".ci/run", "cd /work/elsewhere && make\n", {1}},
                    {"system folders are fine", "cmake/Tallywise.cmake", "set(x /usr/share/fonts)\n", {}},
                    {"a comment", "tests/CMakeLists.txt", "# once read " + kShared + "\nset(a 1)\n", {}},
                    {"support include", "tests/cli/x_test.cpp", "#include \"../support/TempFolder.h\"\n", {}},
                    {"include from outside", "tests/cli/x_test.cpp", "#include \"../../../elsewhere/Helper.h\"\n", {1}},
                    {"test data climbing out",
                     "tests/pdf/x_test.cpp",
                     "Open(TW_TESTDATA_DIR \"/../pdf/a.pdf\");\nOpen(TW_TESTDATA_DIR \"/../../../x.pdf\");\n",
                     {2}},
                    {"sample values in tests",
                     "tests/data/x_test.cpp",
                     "EXPECT_EQ(home, \"/home/cashier\");\nTrie(\"../etc\");\n",
                     {}},
                    {"presets", "CMakePresets.json", "\"binaryDir\": \"${sourceDir}/build\"\n", {}},
                    {"program sources are not build files", "src/cli/Main.cpp", "auto d = \"" + kShared + "\";\n", {}},
                    {"test data files are not test code", "tests/data/values.csv", kShared + "\n", {}},
                });
}

TEST(StructureRules, TheDesktopLayersIncludeOnlyDownwards)
{
    // The directive is split as in Include, keeping the whole pattern out of this file.
    auto inc = [](const std::string &header) { return "#" + std::string("include \"") + header + "\"\n"; };
    auto form = [](const std::string &header) { return "<customwidget>\n   <header>" + header + "</header>\n"; };
    ExpectLines(
        structure::CheckAppLayers, Rule::AppLayer,
        {
            {"a screen includes another screen",
             "src/app/counting/CountFrame.cpp",
             inc("app/counting/CountFrame.h") + inc("app/users/UsersFrame.h"),
             {2}},
            {"a screen includes start-up or the main window",
             "src/app/users/UsersFrame.cpp",
             inc("app/startup/AppPaths.h") + inc("app/main/MainForm.h"),
             {1, 2}},
            {"a screen uses the services and the viewer",
             "src/app/history/HistoryFrame.cpp",
             inc("app/services/Messages.h") + inc("app/viewer/PDFViewerFrame.h") + inc("visual/DataSetList.h"),
             {}},
            {"a new folder is held to the screens' rule",
             "src/app/reports/ReportFrame.h",
             inc("app/history/HistoryFrame.h") + inc("app/services/Messages.h"),
             {1}},
            {"the services include nothing above them",
             "src/app/services/DesktopLinks.cpp",
             inc("app/services/AppPaths.h") + inc("app/viewer/PDFViewer.h") + inc("app/startup/AppStartup.h"),
             {2, 3}},
            {"the viewer includes no screen or start-up",
             "src/app/viewer/ViewerWindow.h",
             inc("app/services/StartupSteps.h") + inc("app/startup/AppStartup.h") + inc("app/counting/CountFrame.h"),
             {2, 3}},
            {"the main window opens screens but includes no start-up",
             "src/app/main/MainFormFiller.cpp",
             inc("app/info/AboutBox.h") + inc("app/services/Messages.h") + inc("app/startup/AppStartup.h"),
             {3}},
            {"start-up reaches every layer",
             "src/app/startup/ScreenClasses.cpp",
             inc("app/counting/CountFrame.h") + inc("app/main/MainForm.h") + inc("app/viewer/ViewerWindow.h"),
             {}},
            {"main() reaches start-up", "src/app/main.cpp", inc("app/startup/AppStartup.h"), {}},
            {"a lower library includes the program",
             "src/visual/DataSetList.cpp",
             inc("visual/DataSetList.h") + inc("app/services/Messages.h"),
             {2}},
            {"angle brackets and spaces", "src/shell/Lists.cpp", "  #  include <app/main/MainForm.h>\n", {1}},
            {"a comment", "src/visual/A.cpp", "// was: " + inc("app/main/MainForm.h"), {}},
            {"a form names a header of another screen",
             "src/app/settings/TfraSettings.ui",
             form("visual/NoxEdit.h") + form("app/users/UsersFrame.h"),
             {4}},
            {"a form names its own screen's header",
             "src/app/status/TfraStatus.ui",
             form("app/status/StatusFrame.h"),
             {}},
            {"tests may include any layer", "tests/app/x_test.cpp", inc("app/startup/AppStartup.h"), {}},
            {"not a source file", "src/app/counting/notes.txt", inc("app/users/UsersFrame.h"), {}},
        });
}

TEST(StructureRules, FindingsNameFileAndLine)
{
    const std::vector<Finding> found =
        structure::CheckFile("src/cli/Main.cpp", "int x;\n" + Include("unistd.h") + "\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (Finding{"src/cli/Main.cpp", 2, Rule::SystemInclude, Include("unistd.h")}));
    EXPECT_EQ(structure::Describe(found[0]),
              "src/cli/Main.cpp:2: operating-system header outside src/platform and tests/support: " +
                  Include("unistd.h"));
    // One file, several rules.
    const std::vector<Finding> both =
        structure::CheckFile("tests/a/x_test.cpp", Include("fcntl.h") + "\nl." + kAddNew + " T);\n");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].rule, Rule::SystemInclude);
    EXPECT_EQ(both[1].rule, Rule::OwningAdd);
    EXPECT_EQ(both[1].line, 2);
}

// Every skipped folder holds a file that a rule would flag, so a folder the walk fails to skip
// shows up as an extra file or finding.
TEST(StructureRules, TheWalkSkipsBuildTreesGitAndThePngSuite)
{
    testsupport::TempFolder root{"tw-structure"};
    auto put = [&](const std::string &name, const std::string &text) {
        fs::create_directories((root.Path() / name).parent_path());
        root.Write(name, text);
    };
    put("src/cli/Main.cpp", Include("unistd.h") + "\n");
    put("src/platform/Tty.cpp", Include("termios.h") + "\n");
    put("src/CMakeLists.txt", "add_subdirectory(cli)\nfile(GLOB x *.cpp)\n");
    // README.md is listed but yields nothing: ScanCheckout reads only C++, build and .ui files.
    put("README.md", "file(GLOB x)\n" + Include("unistd.h") + "\n");
    put("build/gen/x.cpp", Include("unistd.h") + "\n");
    // out/debug is skipped because it holds a CMakeCache.txt, and so is that file itself.
    put("out/debug/CMakeCache.txt", "");
    put("out/debug/gen.cpp", Include("unistd.h") + "\n");
    put("tests/data/pngsuite/odd.cpp", Include("unistd.h") + "\n");
    put("src/app/users/TfraUsers.ui", "<header>app/counting/CountFrame.h</header>\n");
    put(".git/hooks/x.cpp", Include("unistd.h") + "\n");

    EXPECT_EQ(structure::CheckoutFiles(root.Path()),
              (std::vector<std::string>{"README.md", "src/CMakeLists.txt", "src/app/users/TfraUsers.ui",
                                        "src/cli/Main.cpp", "src/platform/Tty.cpp"}));
    // The findings come in the files' sorted order. src/platform/Tty.cpp yields none, since its
    // folder is exempt.
    EXPECT_EQ(structure::ScanCheckout(root.Path()),
              (std::vector<Finding>{
                  {"src/CMakeLists.txt", 2, Rule::CMakeGlob, "file(GLOB x *.cpp)"},
                  {"src/app/users/TfraUsers.ui", 1, Rule::AppLayer, "<header>app/counting/CountFrame.h</header>"},
                  {"src/cli/Main.cpp", 1, Rule::SystemInclude, Include("unistd.h")}}));
}

// ---- the real checkout ------------------------------------------------------------------------

namespace {

const std::vector<Finding> &CheckoutFindings()
{
    // The function-local static scans the tree once per test run, shared by the five Checkout
    // tests below; TW_SOURCE_DIR comes from the build.
    static const std::vector<Finding> findings = structure::ScanCheckout(TW_SOURCE_DIR);
    return findings;
}

// Describes every finding of one rule on a line each, so a failure prints them all; the result is
// empty when the rule holds.
std::string Listed(Rule rule)
{
    std::string text;
    for (const Finding &f : CheckoutFindings())
        if (f.rule == rule)
            text += structure::Describe(f) + "\n";
    return text;
}

} // namespace

// Without this test, a walk that found too little, say from a wrong root, would let the rule tests
// below pass with nothing checked. The binary search relies on CheckoutFiles sorting its list.
TEST(Checkout, TheWalkSeesTheSourceTree)
{
    const std::vector<std::string> files = structure::CheckoutFiles(TW_SOURCE_DIR);
    for (const char *expected : {"CMakeLists.txt", "src/platform/SerialTty.cpp", "src/devices/SerialPort.cpp",
                                 "tests/structure/StructureRules.cpp", "tests/CMakeLists.txt"})
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), std::string(expected))) << expected;
    EXPECT_GT(files.size(), 300u);
    for (const std::string &file : files) {
        // rfind(prefix, 0) == 0 tests whether the file starts with the prefix, so nothing from a
        // skipped folder may be listed.
        EXPECT_FALSE(file.rfind("build/", 0) == 0 || file.rfind("tests/data/pngsuite/", 0) == 0 ||
                     file.rfind(".git/", 0) == 0)
            << file;
    }
}

// Each of these expects no finding at all for its rule across the whole checkout.
TEST(Checkout, NoSystemHeaderOutsideThePlatformLayers) { EXPECT_EQ(Listed(Rule::SystemInclude), ""); }

TEST(Checkout, NoListTakesARawNew) { EXPECT_EQ(Listed(Rule::OwningAdd), ""); }

TEST(Checkout, NoGlobInTheCMakeFiles) { EXPECT_EQ(Listed(Rule::CMakeGlob), ""); }

TEST(Checkout, NothingOutsideTheCheckout) { EXPECT_EQ(Listed(Rule::OutsidePath), ""); }

TEST(Checkout, TheDesktopLayersIncludeOnlyDownwards) { EXPECT_EQ(Listed(Rule::AppLayer), ""); }
