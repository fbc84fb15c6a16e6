// tallywise-cli dataset dump|build: dataset stream files to and from CSV (the form is described
// in dataset/DataSetCsv.h). The file format keeps no null state, so a null is stored as zero or
// the empty string and dumps back as such.
#include "cli/CliCommand.h"

#include "dataset/DataSetCsv.h"
#include "dataset/DataSetStream.h"
#include "dataset/MemDataSet.h"
#include "platform/InputFile.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>

namespace {

// An absent --key gives the empty key, but a given empty one ("--key=") is rejected, so the two
// cannot be confused.
std::string keyOption(const cli::Args &a)
{
    const std::string key = a.value("--key", "");
    if (a.has("--key") && (key.empty() || key.size() > 256))
        throw cli::UsageError("--key must be 1 to 256 bytes");
    return key;
}

int runDatasetDump(const std::vector<std::string> &args)
{
    cli::Args a(args, {"--key"});
    a.expectPositional(1, "one dataset file");
    IMemDataSetPtr ds;
    const std::string &file = a.positional()[0];
    try {
        // keyOption runs inside the try, yet its UsageError passes through, since only
        // EDatasetStreamError is caught.
        LoadDatasetFromWholeFile(file, keyOption(a), ds);
    } catch (const EDatasetStreamError &e) {
        // The stream's words name neither the file nor the likely cause of a wrong start.
        const std::string why = e.what();
        // Only this exact message gets the hint about a wrong file or key; any other text is kept
        // as the stream gave it.
        if (why == "Cannot load dataset")
            throw cli::CommandError(file + ": " + why +
                                    " (it is no dataset file, or it is enciphered with another key than --key gives)");
        // When the stream already names the file, the error is rethrown unchanged rather than
        // naming it twice.
        if (why.find(file) != std::string::npos)
            throw;
        throw cli::CommandError(file + ": " + why);
    }
    std::cout << WriteDataSetCsv(ds); // checked with the rest of standard output when the command ends
    return 0;
}

int runDatasetBuild(const std::vector<std::string> &args)
{
    cli::Args a(args, {"-o", "--output", "--key"});
    a.expectPositional(1, "one CSV file (\"-\" for standard input)");
    // -o wins when both spellings are given. An empty value falls through to the check below, as
    // an absent one does.
    const std::string output = a.value("-o").value_or(a.value("--output", ""));
    if (output.empty())
        throw cli::UsageError("option -o FILE is required");
    const std::string key = keyOption(a);
    // A lone "-" reaches here as a positional argument, because Args never treats it as an option.
    const std::string input = a.positional()[0];
    std::string text;
    if (input == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream in = platform::OpenInputFile(input);
        if (!in)
            throw cli::CommandError("cannot open \"" + input + "\"");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Reaching end of file sets failbit, so only badbit marks a real read error.
        if (in.bad())
            throw cli::CommandError("cannot read \"" + input + "\"");
    }
    // The whole CSV is parsed before anything is saved, so malformed input raises its error before
    // the output path is touched.
    SaveDatasetToFile(output, ReadDataSetCsv(text), key);
    return 0;
}

const char *const kDumpUsage =
    "usage: tallywise-cli dataset dump FILE [--key K]\n"
    "Writes the dataset file as CSV to standard output.\n"
    "  --key K   the RC4 key the file is enciphered with (none for Denominations.dat and\n"
    "            Currencies.dat)\n"
    "CSV: separator \";\", cells quoted where needed (RFC 4180). First line: one cell per field,\n"
    "NAME:TYPE:FLAGS. Then one line per record: integers in decimal, Double and Single in the\n"
    "shortest form that reads back exactly, Currency with four decimals (12.3456). An empty\n"
    "unquoted cell is null, \"\" is the empty string.\n";

const char *const kBuildUsage =
    "usage: tallywise-cli dataset build CSV -o FILE [--key K]\n"
    "Reads CSV in the form `dataset dump` writes (\"-\" reads standard input) and writes the\n"
    "dataset file; an existing file is replaced only once the new one is complete.\n"
    "  -o FILE   the dataset file to write\n"
    "  --key K   encipher the file with this RC4 key (1 to 256 bytes)\n"
    "Types that can be stored: Integer, Int64, AnsiString, UnicodeString, Single, Double, Currency.\n"
    "A header cell may leave out :FLAGS (then 0); Currency takes up to four decimals; numbers may\n"
    "carry a sign (+ or -). `db add-counting --values` reads the same form.\n"
    "A null cell (empty, unquoted) is stored as 0 or the empty string: the file keeps no null state.\n";

} // namespace

std::vector<cli::Command> cli::DatasetCommands()
{
    return {
        cli::Command{"dataset dump", "write a dataset file as CSV", kDumpUsage, &runDatasetDump},
        cli::Command{"dataset build", "write a dataset file from CSV", kBuildUsage, &runDatasetBuild},
    };
}
