// tallywise-cli pdf print: prints a PDF with the viewer's printing code, without a display: to a
// named CUPS printer or into a PDF file.
#include "cli/CliCommand.h"
#include "pdf/PDFError.h"

#include <iostream>

#ifdef TW_HAVE_RENDERER
#include "cli/QtModule.h"
#endif

namespace {

// Help text for pdf print, registered with the command in PdfPrintCommands.
const char *kPrintUsage = "usage: tallywise-cli pdf print FILE [--printer NAME | -o OUT.pdf] [--title TEXT]\n"
                          "Prints every page of FILE over the whole sheet (A4, portrait; a landscape page is turned),\n"
                          "on the printer NAME (default: the system's default printer) or into the PDF file OUT.pdf.\n";

// Checks the arguments, hands a print job to the function returned by cli::PrintFunction, and
// reports the result; without --printer or -o, the printer field stays empty, and the usage text
// says the default printer is then used.
int runPdfPrint(const std::vector<std::string> &args)
{
    cli::Args a(args, {"--printer", "-o", "--title"});
    a.expectPositional(1, "one PDF file");
    const auto printerName = a.value("--printer");
    const auto output = a.value("-o");
    if (printerName && output)
        throw cli::UsageError("give either --printer or -o, not both");
    // An absent --title gives an empty title instead of an unset one.
    const std::string title = a.value("--title", "");
#ifdef TW_HAVE_RENDERER
    cli::qt::PrintJob job;
    job.file = a.positional()[0];
    job.printer = printerName;
    job.output = output;
    job.title = title;
    cli::qt::PrintResult result;
    cli::PrintFunction()(job, result);
    // Failures come back as text in result.error and are turned into EPDFError; notes are only
    // warnings and go to standard error.
    if (!result.error.empty())
        throw EPDFError(result.error);
    for (const std::string &d : result.notes)
        std::cerr << "tallywise-cli pdf print: note: " << d << "\n";
    // Only the -o case writes a file here, from the document bytes in the result.
    if (output)
        cli::WriteOutputFile(*output, result.document);
    std::cout << job.file << ": " << result.pages << " page(s) printed to " << result.printedTo << "\n";
    return 0;
#else
    (void)title;
    // The argument checks above still run in builds without the renderer, so usage errors come
    // before this error.
    throw EPDFError("this build has no printing support (built without Qt)");
#endif
}

} // namespace

// Registers the pdf print command.
std::vector<cli::Command> cli::PdfPrintCommands()
{
    return {
        cli::Command{"pdf print", "print a PDF file on a printer or into a PDF file", kPrintUsage, &runPdfPrint},
    };
}
