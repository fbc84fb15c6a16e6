// tallywise-cli: the headless companion of Tallywise for administrators and scripts.
#include "CliCommand.h"

#include <exception>
#include <iostream>

namespace {

void printHelp(std::ostream &out)
{
    out << "Usage: tallywise-cli COMMAND [ARGUMENTS...]\n"
           "       tallywise-cli COMMAND --help\n\n"
           "Headless companion of Tallywise: datasets, scales, database, reports, PDF and PNG files.\n\n"
           "Commands:\n";
    for (const auto &[name, command] : cli::registry())
        out << "  " << name << std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') << command.summary << "\n";
    out << "\nExit status: 0 on success, 1 when the work failed, 2 for a usage error.\n";
}

} // namespace

int main(int argc, char **argv)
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
    const auto it = cli::registry().find(args[0]);
    if (it == cli::registry().end()) {
        std::cerr << "tallywise-cli: unknown command \"" << args[0] << "\" (see tallywise-cli --help)\n";
        return 2;
    }
    const cli::Command &command = it->second;
    std::vector<std::string> rest(args.begin() + 1, args.end());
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
