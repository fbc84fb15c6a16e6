// tallywise-cli: the headless companion of Tallywise for administrators and scripts.
// Commands are one word ("png") or a group and a word ("db init"); see CliCommand.h.
#include "cli/CliCommand.h"

#include "data/Database.h"
#include "data/FirebirdClient.h"
#include "platform/ChildRun.h"
#include "platform/StandardOutput.h"
#include "platform/TerminationSignals.h"
#include "shell/Settings.h"

#include <exception>
#include <iostream>

namespace {

void printHelp(std::ostream &out, const std::string &group = {})
{
    if (group.empty())
        out << "Usage: tallywise-cli COMMAND [ARGUMENTS...]\n"
               "       tallywise-cli COMMAND --help\n\n"
               "Headless companion of Tallywise: datasets, scales, database, reports, PDF and PNG files.\n\n"
               "Commands:\n";
    else
        out << "Usage: tallywise-cli " << group << " COMMAND [ARGUMENTS...]\n\nCommands:\n";
    for (const auto &[name, command] : cli::registry()) {
        if (!group.empty() && name.rfind(group + " ", 0) != 0)
            continue;
        out << "  " << name << std::string(name.size() < 20 ? 20 - name.size() : 1, ' ') << command.summary << "\n";
    }
    out << "\nExit status: 0 on success, 1 when the work failed, 2 for a usage error.\n";
}

bool isGroup(const std::string &word)
{
    for (const auto &entry : cli::registry())
        if (entry.first.rfind(word + " ", 0) == 0)
            return true;
    return false;
}

// What a command printed is its result: a write that failed makes the command fail (status 1, or
// the failure's own status when it had already failed).
int finish(int status)
{
    if (const auto failed = platform::CloseStandardOutput()) {
        std::cerr << "tallywise-cli: cannot write standard output: " << *failed << "\n";
        return status != 0 ? status : 1;
    }
    return status;
}

int runCommand(const cli::Command &command, const std::vector<std::string> &rest)
{
    try {
        return command.run(rest);
    } catch (const cli::UsageError &e) {
        std::cerr << "tallywise-cli " << command.name << ": " << e.what() << "\n\n" << command.usage;
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "tallywise-cli " << command.name << ": " << e.what() << "\n";
        return 1;
    }
}

bool usesDatabase(const cli::Command &command) { return command.name.rfind("db ", 0) == 0 || command.name == "report"; }

// The database a command named with --db, else the configured one, for a message.
std::string databaseNameOf(const std::vector<std::string> &args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db" && i + 1 < args.size())
            return args[i + 1];
        if (args[i].rfind("--db=", 0) == 0)
            return args[i].substr(5);
    }
    try {
        TSettings settings;
        settings.Load();
        return TDatabaseOptions::FromSettings(settings).DatabaseName;
    } catch (const std::exception &) {
        return "the configured database";
    }
}

int dispatch(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        printHelp(std::cerr);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        printHelp(std::cout);
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << "tallywise-cli " TALLYWISE_VERSION "\n";
        return 0;
    }
    auto &commands = cli::registry();
    auto it = commands.end();
    size_t consumed = 1;
    if (args.size() >= 2)
        it = commands.find(args[0] + " " + args[1]), consumed = 2;
    if (it == commands.end())
        it = commands.find(args[0]), consumed = 1;
    if (it == commands.end()) {
        if (isGroup(args[0])) {
            const bool askedForHelp = args.size() >= 2 && (args[1] == "--help" || args[1] == "-h");
            printHelp(askedForHelp ? std::cout : std::cerr, args[0]);
            return askedForHelp ? 0 : 2;
        }
        std::cerr << "tallywise-cli: unknown command \"" << args[0] << "\" (see tallywise-cli --help)\n";
        return 2;
    }
    const cli::Command &command = it->second;
    std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(consumed), args.end());
    for (const auto &a : rest) {
        if (a == "--help" || a == "-h") {
            std::cout << command.usage;
            return 0;
        }
    }
    if (!usesDatabase(command))
        return runCommand(command, rest);
    // The database engine runs inside the process that opens a database, and a damaged file can
    // crash it at any step, not only where a first attach would show it. So the command runs in a
    // copy of this process, which finishes its own output; a crash there is reported here.
    const platform::ChildOutcome outcome = platform::RunInChildProcess(
        [&] {
            const int status = finish(runCommand(command, rest));
            fb::shutdownClient();
            return status;
        },
        0);
    if (outcome.kind != platform::ChildOutcome::Kind::Crashed)
        return outcome.code;
    std::cerr << "tallywise-cli " << command.name << ": the database engine crashed (signal " << outcome.code << ") on "
              << databaseNameOf(rest)
              << ": the file may be damaged; restore it from a backup copy (the file copied while no program "
                 "had it open)\n";
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Before any command loads the database engine: the engine's own handler for SIGINT and SIGTERM
    // only closes its connections, so without ours the program would carry on (or wait on a FIFO
    // or a full pipe) after being asked to end.
    try {
        platform::TerminationSignals::EndProcessOnSignal("tallywise-cli");
        platform::TakeOverStandardOutput();
    } catch (const std::exception &e) {
        std::cerr << "tallywise-cli: " << e.what() << "\n";
        return 1;
    }
    return finish(dispatch(argc, argv));
}
