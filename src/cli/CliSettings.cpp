// tallywise-cli settings show|set|password and lang check: the user's settings and the translation
// file, without starting the program.
#include "cli/CliCommand.h"

#include "platform/InputFile.h"
#include "platform/SettingsStore.h"
#include "shell/Settings.h"
#include "shell/Translations.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <iostream>
#include <map>
#include <memory>
#include <set>

namespace {

// Appended to the usage text of every settings command that takes --config.
const char *const kConfigHelp =
    "  --config DIR   the folder holding Tallywise/V1.conf (default $XDG_CONFIG_HOME, else ~/.config)\n";

// Each command builds its own store for the folder given with --config; when the option is absent,
// an empty folder name is passed.
std::shared_ptr<platform::SettingsStore> StoreFrom(const cli::Args &opts)
{
    return std::make_shared<platform::SettingsStore>(opts.value("--config", ""));
}

// The platform's "Cannot write <path>: <reason>" in the lower-case style of the CLI's messages.
std::string LowerFirst(std::string message)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127, and an empty message is
    // returned unchanged. For example, "Cannot write /x: denied" becomes "cannot write /x:
    // denied".
    if (!message.empty())
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    return message;
}

// Compares byte by byte after tolower, so "mustdrawer" matches "MustDrawer"; strings of different
// lengths never match.
bool SameNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int runSettingsShow(const std::vector<std::string> &args)
{
    // Only --config takes a value, and any positional argument is a usage error.
    cli::Args opts(args, {"--config"});
    opts.expectPositional(0, "no arguments");
    auto store = StoreFrom(opts);
    TSettings settings(store);
    settings.Load();
    // Whether the file exists is checked separately, only to mark the header line; the values
    // printed come from Load either way.
    const bool exists = store->OpenForRead() != nullptr;
    std::cout << "# " << store->FilePath() << (exists ? "" : " (absent: defaults)") << "\n";
    // The texts as stored, so a path or name can be copied from here as it is.
    std::cout << "Datasets=" << settings.Datasets << "\n"
              << "Company=" << settings.Company << "\n"
              << "LogoFile=" << settings.LogoFile << "\n"
              << "Database=" << settings.Database << "\n"
              << "Language=" << settings.Language
              << "\n"
              // The stored form is not shown: it is what a guesser would work on.
              << "Password=" << (settings.Password.empty() ? "(none)" : "(set)") << "\n"
              << "InitialDrawer=" << settings.InitialDrawer << "\n"
              << "MustEmployee=" << (settings.MustEmployee ? 1 : 0) << "\n"
              << "MustDrawer=" << (settings.MustDrawer ? 1 : 0) << "\n"
              << "Device=" << settings.Device << "\n";
    return 0;
}

// The whole text must be a number. from_chars stops at the first non-digit, so "12abc" leaves ptr
// short of the end and is refused; a value beyond int32 sets ec; and "-1" parses but fails a
// minimum of 0. The error names the setting and its allowed range.
std::int32_t ParseInteger(const std::string &name, const std::string &text, std::int32_t min, std::int32_t max)
{
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty() || value < min || value > max)
        throw cli::UsageError(name + " must be a whole number from " + std::to_string(min) + " to " +
                              std::to_string(max) + ", not \"" + text + "\"");
    return value;
}

// Accepts 1, true or yes, and 0, false or no, in any letter case, so "YES" gives true; anything
// else, "2" included, is a usage error.
bool ParseFlag(const std::string &name, const std::string &text)
{
    for (const char *yes : {"1", "true", "yes"})
        if (SameNoCase(text, yes))
            return true;
    for (const char *no : {"0", "false", "no"})
        if (SameNoCase(text, no))
            return false;
    throw cli::UsageError(name + " must be 1 or 0 (true or false), not \"" + text + "\"");
}

int runSettingsSet(const std::vector<std::string> &args)
{
    cli::Args opts(args, {"--config"});
    // Exactly two positional arguments are required: the name, then the value.
    opts.expectPositional(2, "NAME VALUE");
    const std::string name = opts.positional()[0];
    const std::string value = opts.positional()[1];
    auto store = StoreFrom(opts);
    TSettings settings(store);
    // The file is loaded first so that saving writes every other setting back unchanged.
    settings.Load();

    // The text settings take any value, the empty one included, and the name is matched against
    // these keys without case.
    std::map<std::string, std::string *> strings = {
        {"Datasets", &settings.Datasets}, {"Company", &settings.Company},   {"LogoFile", &settings.LogoFile},
        {"Database", &settings.Database}, {"Language", &settings.Language},
    };
    bool known = false;
    // The loop has no break, but the keys differ in more than case, so at most one of them
    // matches.
    for (auto &[field, target] : strings)
        if (SameNoCase(name, field)) {
            *target = value;
            known = true;
        }
    // The remaining settings are parsed and range-checked, and a bad value throws before anything
    // is saved, so the file is left as it was.
    if (SameNoCase(name, "InitialDrawer")) {
        settings.InitialDrawer = ParseInteger("InitialDrawer", value, 0, INT32_MAX);
        known = true;
    } else if (SameNoCase(name, "Device")) {
        settings.Device = ParseInteger("Device", value, 0, TSettings::MaxDevice);
        known = true;
    } else if (SameNoCase(name, "MustEmployee")) {
        settings.MustEmployee = ParseFlag("MustEmployee", value);
        known = true;
    } else if (SameNoCase(name, "MustDrawer")) {
        settings.MustDrawer = ParseFlag("MustDrawer", value);
        known = true;
    } else if (SameNoCase(name, "Password")) {
        // The password has its own command, which stores a hash of what it reads; here it is
        // refused before any save.
        throw cli::UsageError("the password is set with `tallywise-cli settings password`");
    }
    if (!known)
        throw cli::UsageError("unknown setting \"" + name + "\"");
    // The save error comes from the settings object and is lower-cased to match the CLI's other
    // messages.
    if (!settings.Save())
        throw cli::CommandError(LowerFirst(settings.SaveError()));
    return 0;
}

int runSettingsPassword(const std::vector<std::string> &args)
{
    cli::Args opts(args, {"--config"}, {"--clear"});
    opts.expectPositional(0, "no arguments (the password is read from standard input)");
    auto store = StoreFrom(opts);
    TSettings settings(store);
    settings.Load();
    // The password is either emptied, meaning no password, or replaced by the hash of the first
    // line of standard input. A missing or empty line throws before anything is saved, with a
    // message pointing to --clear.
    if (opts.has("--clear")) {
        settings.Password.clear();
    } else {
        settings.Password = TSettings::PasswordHash(
            cli::ReadPasswordLine("no password on standard input (use --clear to remove the password)",
                                  "the password is empty (use --clear to remove the password)"));
    }
    if (!settings.Save())
        throw cli::CommandError(LowerFirst(settings.SaveError()));
    // The message follows the stored state, so it reads "password removed" after --clear.
    std::cout << (settings.Password.empty() ? "password removed" : "password set") << "\n";
    return 0;
}

// The database login lives beside the ten settings: "DatabaseUser" and "DatabasePassword"; absent
// values mean the embedded defaults. The password is read from standard input, so it never shows in
// the process list or the shell history, and it is never printed.
int runSettingsDbLogin(const std::vector<std::string> &args)
{
    cli::Args opts(args, {"--config", "--user"}, {"--clear"});
    opts.expectPositional(0, "no arguments (the password is read from standard input)");
    auto store = StoreFrom(opts);
    // The values are written straight to the store's key, not through TSettings; if the key cannot
    // be opened, the store's own message is reported.
    auto key = store->OpenForWrite(true);
    if (!key)
        throw cli::CommandError(LowerFirst(store->OpenError()));
    if (opts.has("--clear")) {
        // --clear removes the user name too, so naming one alongside it is refused.
        if (opts.has("--user"))
            throw cli::UsageError("--clear and --user do not go together");
        key->DeleteValue("DatabaseUser");
        key->DeleteValue("DatabasePassword");
    } else {
        // The password is read before the user name is checked, so an empty --user is reported
        // only after standard input has been read.
        const std::string line = cli::ReadPasswordLine(
            "no password on standard input (use --clear to return to the defaults)", "the password is empty");
        if (auto user = opts.value("--user")) {
            if (user->empty())
                throw cli::UsageError("the user name is empty");
            // Without --user the stored user name is left as it was; only the password is written
            // on every run without --clear.
            key->WriteString("DatabaseUser", *user);
        }
        key->WriteString("DatabasePassword", line);
    }
    // A failed close fails the command, so "database login set" is printed only after the key
    // closed without error.
    if (!key->Close())
        throw cli::CommandError(LowerFirst(key->CloseError()));
    std::cout << (opts.has("--clear") ? "database login reset to the defaults" : "database login set") << "\n";
    return 0;
}

int runLangCheck(const std::vector<std::string> &args)
{
    // No options are known here, and at most one positional argument, the translation file, is
    // accepted.
    cli::Args opts(args, {});
    if (opts.positional().size() > 1)
        throw cli::UsageError("expected at most one translation file");
    const std::string file = opts.positional().empty() ? TTranslations::DefaultFileName() : opts.positional()[0];
    // The file is opened once only to check that it can be read, so an unreadable file ends with
    // "cannot read" before the table is built.
    if (!platform::OpenInputFile(file))
        throw cli::CommandError("cannot read " + file);
    TTranslations table(TTranslations::TOptions{file, std::string(), false});
    const std::vector<std::string> sections = table.Sections();
    // A file without sections has nothing to compare and is an error.
    if (sections.empty())
        throw cli::CommandError(file + " has no sections");

    // Every key any section has should be in every section: compare without case.
    auto fold = [](std::string s) {
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // all maps each folded key to the spelling met first, in section order, and present holds each
    // section's folded keys. For example, with [en] holding A and B, then [de] holding a: all is
    // {a: "A", b: "B"} and de has {a}, so de lists "missing: B" and the count is 1.
    std::map<std::string, std::string> all; // folded -> first spelling
    std::map<std::string, std::set<std::string>> present;
    for (const auto &section : sections)
        for (const auto &key : table.Keys(section)) {
            all.try_emplace(fold(key), key);
            present[section].insert(fold(key));
        }
    std::set<std::string> seen;
    int missing = 0;
    for (const auto &section : sections) {
        // Section names are compared without case; a repeat is reported and skipped, so it is
        // neither counted nor checked again.
        if (!seen.insert(fold(section)).second) {
            std::cout << "[" << section << "] repeated: only the first section of that name is used\n";
            continue;
        }
        std::cout << "[" << section << "] " << present[section].size() << " keys\n";
        // Each key of the union that this section lacks is printed in its first spelling and
        // counted.
        for (const auto &[folded, key] : all)
            if (!present[section].count(folded)) {
                std::cout << "  missing: " << key << "\n";
                ++missing;
            }
    }
    // Any missing key gives exit status 1 with the count on standard error; the per-section
    // listing is already on standard output.
    if (missing > 0) {
        std::cerr << "tallywise-cli lang check: " << missing << " missing translation" << (missing == 1 ? "" : "s")
                  << "\n";
        return 1;
    }
    return 0;
}

} // namespace

// Registers the five settings and language commands; the usage text of each command that takes
// --config ends with its help.
std::vector<cli::Command> cli::SettingsCommands()
{
    return {
        cli::Command{"settings show", "print the user's settings",
                     std::string("usage: tallywise-cli settings show [--config DIR]\n"
                                 "Prints the ten settings as the program reads them (defaults where absent); the\n"
                                 "password is shown only as (set) or (none).\n") +
                         kConfigHelp,
                     &runSettingsShow},
        cli::Command{
            "settings set", "change one setting",
            std::string("usage: tallywise-cli settings set NAME VALUE [--config DIR]\n"
                        "NAME: Datasets, Company, LogoFile, Database, Language (text), InitialDrawer (whole\n"
                        "currency units, 0 or more), Device (0 none, 1 Kestrel, 2 Osprey), MustEmployee,\n"
                        "MustDrawer (1 or 0). The settings file is created when absent. No password is\n"
                        "asked: the settings file's permissions protect it (see `settings password --help`).\n") +
                kConfigHelp,
            &runSettingsSet},
        cli::Command{"settings password", "set or remove the settings password",
                     std::string("usage: tallywise-cli settings password [--clear] [--config DIR]\n"
                                 "Reads the new settings password from the first line of standard input and stores\n"
                                 "it salted and slowly hashed (PBKDF2-SHA1); --clear removes the password.\n"
                                 "The settings password guards the program's Settings, Users and History screens. It\n"
                                 "does not protect the settings file: whoever may write it can change every setting,\n"
                                 "the password too, so this command and `settings set` ask for no password; the\n"
                                 "file's permissions (0600) are that protection.\n") +
                         kConfigHelp,
                     &runSettingsPassword},
        cli::Command{"settings db-login", "set the user and password the database is opened with",
                     std::string("usage: tallywise-cli settings db-login [--user NAME] [--clear] [--config DIR]\n"
                                 "Reads the database password from the first line of standard input and stores it\n"
                                 "(with --user, the user name too) as DatabasePassword / DatabaseUser; --clear\n"
                                 "removes both, so the defaults apply again. The password is never printed.\n") +
                         kConfigHelp,
                     &runSettingsDbLogin},
        cli::Command{"lang check", "list the keys a translation file lacks per language",
                     "usage: tallywise-cli lang check [FILE.lang]\n"
                     "Reads the translation file (default: the one beside the program) and lists, per section,\n"
                     "the keys that another section has and this one lacks. Exit status 1 when any is missing.\n",
                     &runLangCheck},
    };
}
