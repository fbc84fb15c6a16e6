// tallywise-cli osprey listen PORT: the reports an Osprey scale prints on a serial line, parsed
// and printed as CSV.
#include "cli/CliCommand.h"

#include "shell/Csv.h"
#include "devices/OspreyCapture.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace {

// The header holds the field names, then one line per record. Integer fields print in decimal, any
// other type through GetAnsiString, and a null as an empty cell. The flush sends each report out
// as soon as it is parsed, even when standard output is a pipe.
void PrintCsv(const IMemDataSetPtr &result)
{
    for (int f = 0; f < result->FieldCount(); ++f)
        std::cout << (f ? ";" : "") << CsvCell(result->FieldName(f), ';');
    std::cout << '\n';
    for (TMemRecord *record = result->First(); record; record = record->Next()) {
        for (int f = 0; f < result->FieldCount(); ++f) {
            std::string text;
            if (!record->IsNull(f))
                text = result->FieldType(f) == mftInteger ? std::to_string(record->GetInteger(f))
                                                          : record->GetAnsiString(f);
            std::cout << (f ? ";" : "") << CsvCell(text, ';');
        }
        std::cout << '\n';
    }
    std::cout.flush();
}

int RunOspreyListen(const std::vector<std::string> &arguments)
{
    const cli::Args args(arguments, {"--timeout"}, {"--once"});
    args.expectPositional(1, "the serial port, e.g. /dev/ttyUSB0");
    const bool once = args.has("--once");
    // The fallback 0 means no deadline; a given --timeout must run from one second to a year.
    const long long timeout = args.integer("--timeout", 0, 1, 24LL * 3600 * 365);

    platform::LoopDispatcher loop;
    TBrenmarkOspreyPrinterCapture capture(loop);
    int results = 0;
    // The callbacks run inside loop.ProcessUntil below and count reports in results, which the
    // loop reads after each slice.
    capture.OnResult = [&](TBrenmarkOspreyPrinterCapture &c) {
        ++results;
        PrintCsv(c.Result());
    };
    capture.OnError = [](TBrenmarkOspreyPrinterCapture &c) { std::cerr << "error: " << c.LastError() << std::endl; };
    capture.UsePort(args.positional()[0]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    for (;;) {
        // Slices of at most 200 ms keep the line's state and the deadline checked often; with 350
        // ms left, the slices are 200 then 150.
        auto slice = std::chrono::milliseconds(200);
        if (timeout > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            slice = std::min(slice, left);
        }
        // The predicate lets ProcessUntil return early once --once has its first report.
        loop.ProcessUntil([&] { return once && results > 0; }, slice);
        if (once && results > 0)
            return 0;
        // A line that stopped receiving ends the command with its error instead of waiting out the
        // timeout.
        if (!capture.Serial().Receiving())
            throw cli::CommandError("the serial line " + args.positional()[0] +
                                    " was lost: " + capture.Serial().ReceiveError());
    }
    // Only a timed run reaches here; when at least one report came in, it exits 0.
    if (results == 0)
        throw cli::CommandError("no report came in " + std::to_string(timeout) + " seconds");
    return 0;
}

} // namespace

std::vector<cli::Command> cli::OspreyCommands()
{
    return {
        cli::Command{"osprey listen", "print the reports an Osprey scale prints on a serial port",
                     "usage: tallywise-cli osprey listen PORT [--once] [--timeout S]\n"
                     "Opens PORT (e.g. /dev/ttyUSB0) at 9600 baud, 8 data bits, no parity, one stop bit, parses each\n"
                     "printed report and prints its result as CSV (separator \";\", a header line, the \"<SUM>\" row\n"
                     "last). Errors in a report are printed as \"error: TEXT\" on standard error.\n"
                     "  --once          exit 0 after the first complete report\n"
                     "  --timeout S     stop after S seconds; exit 1 when no report came in that time\n",
                     &RunOspreyListen},
    };
}
