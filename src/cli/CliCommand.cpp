/*
 * Shared plumbing for the CLI commands. It writes output files all or none through
 * platform::AtomicFileSet and turns a platform failure into a CommandError. It flushes standard
 * output so that a lost result is reported together with what was done. It builds the
 * name-to-command map once from the group functions. It also implements Args, whose constructor
 * sorts each argument into positional arguments, value options or flags; the accessors only read
 * those three stores and raise UsageError for missing or malformed values.
 */
#include "cli/CliCommand.h"

#include "base/Assert.h"

#include "platform/AtomicFile.h"
#include "platform/StandardOutput.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iostream>

namespace cli {

namespace {

// The bytes are views into the caller's strings, so those strings must stay alive until Commit
// returns. Both public writers meet this because they pass their own arguments straight through.
void writeOutputs(const std::vector<std::pair<std::string, std::string_view>> &files)
{
    try {
        // Each file is prepared beside its target before any is replaced: all are written or none.
        platform::AtomicFileSet outputs;
        for (const auto &[path, bytes] : files)
            outputs.Add(path, bytes);
        outputs.Commit();
    } catch (const std::runtime_error &e) {
        // The platform's "Cannot write <path>: <reason>" in the lower-case style of the CLI's messages.
        std::string message = e.what();
        // The guard keeps an empty message from indexing past the end. Only the first character is
        // lowered, so "Cannot write a.csv: ..." becomes "cannot write a.csv: ...".
        if (!message.empty())
            message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
        throw cli::CommandError(message);
    }
}

} // namespace

void WriteOutputFiles(const std::vector<std::pair<std::string, std::string>> &files)
{
    // Each pair<string, string> becomes a pair<string, string_view>: the path is copied and the
    // bytes are only viewed.
    writeOutputs({files.begin(), files.end()});
}

void WriteOutputFile(const std::string &path, std::string_view bytes)
{
    // The bytes are written where they are: a decoded picture can take hundreds of megabytes.
    writeOutputs({{path, bytes}});
}

void FlushOutputAfter(const std::string &done)
{
    // The done text leads the message, so the caller learns the action took effect even though its
    // printed result was lost, e.g. "user 7 was added, but standard output failed: ...".
    if (const auto failed = platform::FlushStandardOutput()) {
        platform::DiscardStandardOutput(); // reported here, once
        throw cli::CommandError(done + ", but standard output failed: " + *failed);
    }
}

const std::map<std::string, Command> &registry()
{
    // As a function-local static, the lambda runs only on the first call, and every later call
    // returns the same map.
    static const std::map<std::string, Command> commands = [] {
        std::map<std::string, Command> all;
        for (auto *group : {&DatasetCommands, &DbCommands, &OspreyCommands, &PdfDemoCommands, &PdfReadCommands,
                            &PdfPrintCommands, &PngCommands, &ReportCommands, &ScaleCommands, &SettingsCommands})
            for (Command &command : group()) {
                // The name is copied before the move, because moving the command empties the
                // string the key would otherwise be read from.
                std::string name = command.name;
                // A name registered by two groups fails the assertion instead of one command
                // silently replacing the other.
                TW_ASSERT(all.emplace(std::move(name), std::move(command)).second, "UnitCliCommand");
            }
        return all;
    }();
    return commands;
}

Args::Args(const std::vector<std::string> &args, const std::vector<std::string> &valueOptions,
           const std::vector<std::string> &flags)
{
    auto isIn = [](const std::vector<std::string> &set, const std::string &s) {
        return std::find(set.begin(), set.end(), s) != set.end();
    };
    bool onlyPositional = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // "-5" or "-0.5" is a value (a counting ID, an amount), not an option: no option starts with a digit.
        const bool negativeNumber =
            a.size() >= 2 && a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.');
        // A lone "-" (standard input) is positional because it is shorter than two characters.
        // "-5" is positional unless a command declares "-5" as an option itself.
        if (onlyPositional || a.size() < 2 || a[0] != '-' ||
            (negativeNumber && !isIn(valueOptions, a) && !isIn(flags, a))) {
            m_positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = a, inlineValue;
        bool hasInline = false;
        // Only long options split at the first '='. "-o=x" stays whole and fails as an unknown
        // option, and "--db=" gives an empty inline value.
        if (const auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
            hasInline = true;
        }
        if (isIn(valueOptions, name)) {
            if (hasInline) {
                m_values[name] = inlineValue;
            } else {
                if (i + 1 >= args.size())
                    throw UsageError("option " + name + " needs a value");
                // The next argument is taken even when it starts with '-', so "--user -1" works. A
                // repeated option keeps its last value.
                m_values[name] = args[++i];
            }
        } else if (isIn(flags, name) && !hasInline) {
            m_flags.push_back(name);
        } else {
            throw UsageError("unknown option " + a);
        }
    }
}

std::string ReadPasswordLine(const std::string &missing, const std::string &empty)
{
    std::string line;
    // End of input or a failed read both count as no line.
    if (!std::getline(std::cin, line))
        throw UsageError(missing);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        throw UsageError(empty);
    return line;
}

bool Args::has(const std::string &name) const
{
    // This is true for a value option given with an empty value, too.
    return m_values.count(name) || std::find(m_flags.begin(), m_flags.end(), name) != m_flags.end();
}

std::optional<std::string> Args::value(const std::string &name) const
{
    if (auto it = m_values.find(name); it != m_values.end())
        return it->second;
    return std::nullopt;
}

std::string Args::value(const std::string &name, const std::string &fallback) const
{
    // The fallback applies only when the option is absent; "--key=" yields the empty string.
    return value(name).value_or(fallback);
}

std::string Args::required(const std::string &name) const
{
    if (auto v = value(name))
        return *v;
    throw UsageError("option " + name + " is required");
}

long long Args::integer(const std::string &name, long long fallback, long long min, long long max) const
{
    const auto v = value(name);
    if (!v)
        return fallback;
    long long n = 0;
    const char *end = v->data() + v->size();
    // from_chars accepts a leading '-' but no '+' or spaces, and the whole text must be used.
    // "10s" stops at 's' and fails, and a value too large for long long sets ec. The fallback
    // above is returned without the range check.
    const auto [ptr, ec] = std::from_chars(v->data(), end, n);
    if (ec != std::errc() || ptr != end || n < min || n > max)
        throw UsageError("option " + name + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not \"" + *v + "\"");
    return n;
}

void Args::expectPositional(size_t n, const std::string &what) const
{
    if (m_positional.size() != n)
        throw UsageError("expected " + what);
}

} // namespace cli
