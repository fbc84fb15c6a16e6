// tallywise-cli report: the counting report of a stored counting as a PDF file, and its CSV lines.
#include "cli/CliCommand.h"

#include "data/CountingReport.h"
#include "dataset/MemDataSet.h"
#include "pdf/ReportPicture.h"
#include "shell/Settings.h"
#include "shell/Translations.h"

#include <filesystem>
#include <iostream>
#include <limits>

namespace {

int runReport(const std::vector<std::string> &args)
{
    cli::Args opts(args, {"--db", "-o", "--output", "--csv", "--logo"});
    opts.expectPositional(1, "the counting ID");
    long long id = 0;
    try {
        size_t used = 0;
        id = std::stoll(opts.positional()[0], &used);
        if (used != opts.positional()[0].size())
            throw std::invalid_argument("");
    } catch (const std::exception &) {
        throw cli::UsageError("the counting ID must be a whole number, not \"" + opts.positional()[0] + "\"");
    }
    if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max())
        throw cli::UsageError("the counting ID is out of range");
    // The PDF, the CSV or both: a CSV alone needs no PDF beside it.
    const std::optional<std::string> csvFile = opts.value("--csv");
    if (csvFile && csvFile->empty())
        throw cli::UsageError("--csv needs a file name");
    const std::string output =
        opts.value("-o") ? *opts.value("-o") : (csvFile ? opts.value("--output", "") : opts.required("--output"));
    if (output.empty() && (opts.has("-o") || opts.has("--output")))
        throw cli::UsageError("-o needs a file name");
    if (csvFile && !output.empty()) {
        // One file cannot hold both: the CSV would silently replace the PDF.
        std::error_code ec;
        if (*csvFile == output ||
            std::filesystem::weakly_canonical(*csvFile, ec) == std::filesystem::weakly_canonical(output, ec))
            throw cli::UsageError("-o and --csv name the same file: " + output);
    }

    TSettings settings;
    settings.Load();
    TDatabaseOptions dbOptions = TDatabaseOptions::FromSettings(settings);
    dbOptions.CreateIfMissing = false; // a mistyped --db names the missing file, it never makes one
    dbOptions.ProbeInChild = true;     // a damaged file ends a copy of this process, not this one
    if (auto db = opts.value("--db")) {
        if (db->empty())
            throw cli::UsageError("--db needs a database path");
        dbOptions.DatabaseName = *db;
    }
    if (!Translations())
        CreateTranslations();

    TCountingReportOptions reportOptions;
    reportOptions.LogoFile = opts.value("--logo", settings.LogoFile);
    // The report leaves out a logo it cannot read; a logo named on the command line must be there.
    if (auto logo = opts.value("--logo"); logo && !logo->empty()) {
        try {
            CheckLogoFile(*logo);
            LoadReportPicture(*logo);
        } catch (const std::exception &e) {
            throw cli::CommandError("the logo " + *logo + " cannot be used: " + e.what());
        }
    }
    TdmDatabase database(dbOptions);
    // A missing ID ends here with ECountingNotFound ("no counting with ID ... in ...").
    std::vector<std::string> csv;
    auto stream = CountingReport(database, static_cast<std::int32_t>(id), &csv, reportOptions);

    // The PDF and the CSV are written together or not at all: a CSV that cannot be written leaves
    // no PDF behind.
    std::vector<std::pair<std::string, std::string>> files;
    if (!output.empty())
        files.emplace_back(output, stream->str());
    if (csvFile)
        files.emplace_back(*csvFile, ReportCsvText(csv));
    cli::WriteOutputFiles(files);
    return 0;
}

} // namespace

std::vector<cli::Command> cli::ReportCommands()
{
    return {
        cli::Command{"report", "write the counting report of a stored counting as PDF (and CSV)",
                     "usage: tallywise-cli report ID [-o FILE.pdf] [--csv FILE.csv] [--db PATH] [--logo PICTURE]\n"
                     "Writes the report of counting ID: the header (till, batch, date, time, company,\n"
                     "employee, currency) and the cash sheet, in the language and number formats of the\n"
                     "user's locale, as PDF (-o), as CSV (--csv) or both; one of them is needed.\n"
                     "The CSV holds the report's lines (\";\" separated, CRLF line\n"
                     "ends; fields holding \";\", quotes or line breaks are quoted). --db names the database\n"
                     "(a local file or host:/path; default: the configured one); --logo a JPEG, PNG or BMP\n"
                     "picture (default: the LogoFile setting).\n",
                     &runReport},
    };
}
