// Commands of tallywise-cli. Each capability lives in its own Cli<Name>.cpp, which gives its
// commands through one function listed below, each named by one word ("png") or by a group and a
// word ("db init", "pdf render"); registry() joins the lists, main() dispatches, and
// "tallywise-cli db --help" lists a group. A command receives the arguments after its name and
// returns the exit status.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// Writes an output file of a command (platform::WriteFileAtomically: complete or not at all, synced).
// Fails with "cannot write <path>: <reason>".
void WriteOutputFile(const std::string &path, std::string_view bytes);
// Writes several output files of one command: all of them or none (platform::AtomicFileSet).
void WriteOutputFiles(const std::vector<std::pair<std::string, std::string>> &files);

// Flushes standard output after a command printed what it did (a new ID); when that cannot be
// written, fails with "<done>, but standard output failed: <reason>", so the caller learns both.
void FlushOutputAfter(const std::string &done);

struct Command {
    std::string name;    // "png" or "db init"
    std::string summary; // one line for `tallywise-cli --help`
    std::string usage;   // full text for `tallywise-cli NAME --help`
    std::function<int(const std::vector<std::string> &args)> run;
};

// The commands of each Cli<Name>.cpp. The one list of them is in registry(): a file left out of the
// build leaves its function undefined and the program unlinked, never a command silently missing.
std::vector<Command> DatasetCommands();
std::vector<Command> DbCommands();
std::vector<Command> OspreyCommands();
std::vector<Command> PdfDemoCommands();
std::vector<Command> PdfReadCommands();
std::vector<Command> PdfPrintCommands();
std::vector<Command> PngCommands();
std::vector<Command> ReportCommands();
std::vector<Command> ScaleCommands();
std::vector<Command> SettingsCommands();

// Commands by name, sorted for the help listing.
const std::map<std::string, Command> &registry();

// A command that could not do its work: main() prints the message and exits with status 1 (as for
// every other library's error).
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A usage error: main() prints the message and the group's usage, and exits with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The first line of standard input as a password (a trailing CR dropped, so a line typed on
// another system works too); UsageError with `missing` when there is no line, with `empty` when it
// is empty.
std::string ReadPasswordLine(const std::string &missing, const std::string &empty);

// Small option parser shared by the groups: "--name value", "--name=value", "-x value" and flags.
// Options not declared raise UsageError, so a typo never silently changes what a command does; a
// negative number ("-5") is an argument, not an option.
class Args {
public:
    // valueOptions take a value; flags do not. Names are given with their dashes ("--db", "-o").
    Args(const std::vector<std::string> &args, const std::vector<std::string> &valueOptions,
         const std::vector<std::string> &flags = {});

    const std::vector<std::string> &positional() const { return m_positional; }
    bool has(const std::string &name) const;
    std::optional<std::string> value(const std::string &name) const;
    std::string value(const std::string &name, const std::string &fallback) const;
    // The value of a required option; UsageError naming the option when it is missing.
    std::string required(const std::string &name) const;
    // A whole number option within [min, max]; UsageError otherwise.
    long long integer(const std::string &name, long long fallback, long long min, long long max) const;
    // Exactly n positional arguments, else UsageError with `what` describing them.
    void expectPositional(size_t n, const std::string &what) const;

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_flags;
};

} // namespace cli
