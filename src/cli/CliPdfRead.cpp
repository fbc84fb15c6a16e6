// tallywise-cli pdf info | pdf render: read a PDF with the program's own reader and draw a page
// with its renderer, as the viewer does.
#include "cli/CliCommand.h"

#include "pdf/PDFCrypto.h"
#include "pdf/PDFError.h"
#include "pdf/PDFReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef TW_HAVE_RENDERER
#include "cli/QtModule.h"
#endif

namespace {

// Help text for pdf info.
const char *kInfoUsage = "usage: tallywise-cli pdf info FILE [--password-stdin]\n"
                         "Prints the PDF version, the page count, each page's box (left bottom right top, in points)\n"
                         "and rotation, and the encryption of FILE.\n"
                         "--password-stdin reads the password of an encrypted FILE (its user or its owner password)\n"
                         "from the first line of standard input, so that it never shows in the process list.\n";

// Help text for pdf render.
const char *kRenderUsage = "usage: tallywise-cli pdf render FILE [-p N] [-r DPI] [-q QUALITY] [--password-stdin] -o "
                           "OUT.png\n"
                           "Draws page N (default 1) of FILE at DPI dots per inch (default 150) into a PNG file\n"
                           "(or PPM/PGM when OUT ends in .ppm or .pgm).\n"
                           "QUALITY 2 to 4 (default 2) draws that many times larger and averages, as the viewer does;\n"
                           "1 draws directly.\n"
                           "--password-stdin reads the password of an encrypted FILE (user or owner password) from\n"
                           "the first line of standard input.\n";

// Formats a coordinate with at most six significant digits and no trailing zeros: 595.0 prints as
// "595" and 841.8898 as "841.89".
std::string number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

// The password of an encrypted document from the first line of standard input (a password on the
// command line would show in the process list and the shell's history).
std::string passwordFrom(const cli::Args &a)
{
    // Without the flag, the document is opened with an empty password.
    if (!a.has("--password-stdin"))
        return {};
    // The two messages cover the two failures: no line at all on standard input, or an empty line.
    return cli::ReadPasswordLine("no password on standard input (--password-stdin)",
                                 "the password on standard input is empty");
}

int runPdfInfo(const std::vector<std::string> &args)
{
    cli::Args a(args, {}, {"--password-stdin"});
    a.expectPositional(1, "one PDF file");
    const std::string password = passwordFrom(a);
    // The same password string is used below to tell whether an empty password or a supplied one
    // opened the file.
    auto reader = TPDFReader::FromFile(a.positional()[0], password);
    std::cout << "Version: " << reader->MajorVersion() << "." << reader->MinorVersion() << "\n";
    std::cout << "Pages: " << reader->PageCount() << "\n";
    // A non-empty Damage text means the reader had to rebuild its object list by scanning the
    // whole file.
    if (!reader->Damage().empty())
        std::cout << "Damaged: " << reader->Damage() << "; the objects were found by reading the whole file\n";
    // Crypto returns null for an unencrypted file; KeyLength is multiplied by 8 to give bits, so
    // 16 prints as 128.
    if (const TPDFCrypto *crypto = reader->Crypto())
        std::cout << "Encryption: " << crypto->CipherName() << ", revision " << crypto->Revision() << ", "
                  << crypto->KeyLength() * 8 << "-bit key, "
                  << (password.empty()               ? "empty user password"
                      : crypto->OwnerAuthenticated() ? "opened with the owner password"
                                                     : "opened with the user password")
                  << "\n";
    else
        std::cout << "Encryption: none\n";
    // Pages are indexed from 0 in the reader but numbered from 1 in the output.
    for (int p = 0; p < reader->PageCount(); ++p) {
        const TPDFRect box = reader->PageBox(p);
        std::cout << "Page " << p + 1 << ": box " << number(box.Left) << " " << number(box.Bottom) << " "
                  << number(box.Right) << " " << number(box.Top) << ", rotation " << reader->PageRotation(p) << "\n";
    }
    return 0;
}

// Checks the output name and the numeric ranges before any rendering, then hands the job to the
// function returned by cli::RenderPageFunction and writes the encoded image it returns.
int runPdfRender(const std::vector<std::string> &args)
{
    cli::Args a(args, {"-p", "-r", "-q", "-o"}, {"--password-stdin"});
    a.expectPositional(1, "one PDF file");
    const std::string output = a.required("-o");
    // The image format follows the name; a name promising another format would get PNG bytes.
    std::string extension = output.substr(std::min(output.size(), output.rfind('.')));
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png" && extension != ".ppm" && extension != ".pgm")
        throw cli::UsageError("-o must name a .png, .ppm or .pgm file (the formats pdf render writes), not \"" +
                              output + "\"");
    // Each option is bounded: page 1 to 1000000, dpi 1 to 2400, quality 1 to 4; these bounds keep
    // the int conversions below in range.
    const long long page = a.integer("-p", 1, 1, 1000000);
    const long long dpi = a.integer("-r", 150, 1, 2400);
    const long long quality = a.integer("-q", 2, 1, 4);
#ifdef TW_HAVE_RENDERER
    cli::qt::RenderJob job;
    job.file = a.positional()[0];
    job.password = passwordFrom(a);
    job.page = static_cast<int>(page);
    job.dpi = static_cast<int>(dpi);
    job.quality = static_cast<int>(quality);
    // The format follows the already-checked extension, and PNG covers the remaining case, ".png".
    job.format = extension == ".pgm"   ? cli::qt::ImageFormat::Pgm
                 : extension == ".ppm" ? cli::qt::ImageFormat::Ppm
                                       : cli::qt::ImageFormat::Png;
    cli::qt::RenderResult result;
    cli::RenderPageFunction()(job, result);
    // As with printing, a non-empty error text becomes EPDFError and notes go to standard error.
    if (!result.error.empty())
        throw EPDFError(result.error);
    for (const std::string &d : result.notes)
        std::cerr << "tallywise-cli pdf render: note: " << d << "\n";
    cli::WriteOutputFile(output, result.encoded);
    std::cout << output << ": page " << page << ", " << result.width << " x " << result.height << " pixels\n";
    return 0;
#else
    (void)page;
    (void)dpi;
    (void)quality;
    (void)output;
    throw EPDFError("this build has no page renderer (built without Qt)");
#endif
}

} // namespace

// Registers the pdf info and pdf render commands.
std::vector<cli::Command> cli::PdfReadCommands()
{
    return {
        cli::Command{"pdf info", "show the version, pages, page boxes and encryption of a PDF file", kInfoUsage,
                     &runPdfInfo},
        cli::Command{"pdf render", "draw a page of a PDF file into a PNG image", kRenderUsage, &runPdfRender},
    };
}
