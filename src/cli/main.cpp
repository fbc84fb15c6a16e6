// tallywise-cli: the headless companion of Tallywise for administrators and scripts.
// Commands are one word ("png") or a group and a word ("db init"); see CliCommand.h.
#include "cli/CliCommand.h"

#include "platform/StandardOutput.h"
#include "platform/TerminationSignals.h"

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
