// tallywise-cli pdf info | pdf render: read a PDF with the program's own reader and draw a page
// with its renderer, as the viewer does.
#include "cli/CliCommand.h"

#include "pdf/PDFCrypto.h"
#include "pdf/PDFReader.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#ifdef TW_HAVE_RENDERER
#include "pdf/render/PDFRenderer.h"
#include "png/PNGWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#endif

namespace {

const char *kInfoUsage = "usage: tallywise-cli pdf info FILE\n"
                         "Prints the PDF version, the page count, each page's box (left bottom right top, in points)\n"
                         "and rotation, and the encryption of FILE.\n";

const char *kRenderUsage = "usage: tallywise-cli pdf render FILE [-p N] [-r DPI] [-q QUALITY] -o OUT.png\n"
                           "Draws page N (default 1) of FILE at DPI dots per inch (default 150) into a PNG file\n"
                           "(or PPM/PGM when OUT ends in .ppm or .pgm).\n"
                           "QUALITY 2 to 4 (default 2) draws that many times larger and averages, as the viewer does;\n"
                           "1 draws directly.\n";

std::string number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

int runPdfInfo(const std::vector<std::string> &args)
{
    cli::Args a(args, {});
    a.expectPositional(1, "one PDF file");
    auto reader = TPDFReader::FromFile(a.positional()[0]);
    std::cout << "Version: 1." << reader->MinorVersion() << "\n";
    std::cout << "Pages: " << reader->PageCount() << "\n";
    if (const TPDFCrypto *crypto = reader->Crypto())
        std::cout << "Encryption: RC4, revision " << crypto->Revision() << ", " << crypto->KeyLength() * 8
                  << "-bit key, empty user password\n";
    else
        std::cout << "Encryption: none\n";
    for (int p = 0; p < reader->PageCount(); ++p) {
        const TPDFRect box = reader->PageBox(p);
        std::cout << "Page " << p + 1 << ": box " << number(box.Left) << " " << number(box.Bottom) << " "
                  << number(box.Right) << " " << number(box.Top) << ", rotation " << reader->PageRotation(p) << "\n";
    }
    return 0;
}

int runPdfRender(const std::vector<std::string> &args)
{
    cli::Args a(args, {"-p", "-r", "-q", "-o"});
    a.expectPositional(1, "one PDF file");
    const std::string output = a.required("-o");
    // The image format follows the name; a name promising another format would get PNG bytes.
    std::string extension = output.substr(std::min(output.size(), output.rfind('.')));
    for (char &c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".png" && extension != ".ppm" && extension != ".pgm")
        throw cli::UsageError("-o must name a .png, .ppm or .pgm file (the formats pdf render writes), not \"" +
                              output + "\"");
    const long long page = a.integer("-p", 1, 1, 1000000);
    const long long dpi = a.integer("-r", 150, 1, 2400);
    const long long quality = a.integer("-q", 2, 1, 4);
#ifdef TW_HAVE_RENDERER
    // Fonts need a GUI application object; without a display the offscreen platform serves.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tallywise-cli";
    static char *argv[] = {name, nullptr};
    // Qt's start-up chatter (no runtime folder and the like) is not for this tool's users.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << message.toStdString() << "\n";
    });
    static QGuiApplication *app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;

    auto reader = TPDFReader::FromFile(a.positional()[0]);
    if (page > reader->PageCount())
        throw std::runtime_error("page " + std::to_string(page) + " does not exist; the document has " +
                                 std::to_string(reader->PageCount()) + " page(s)");
    TPDFRenderer renderer;
    renderer.SetDocument(reader.get());
    const QImage image =
        renderer.RenderPage(static_cast<int>(page - 1), static_cast<double>(dpi), static_cast<int>(quality));
    for (const std::string &d : renderer.Diagnostics())
        std::cerr << "tallywise-cli pdf render: note: " << d << "\n";
    const QString out = QString::fromStdString(output);
    const char *format = out.endsWith(".pgm", Qt::CaseInsensitive)   ? "PGM"
                         : out.endsWith(".ppm", Qt::CaseInsensitive) ? "PPM"
                                                                     : "PNG";
    if (std::string(format) == "PNG") {
        // Our own encoder at zlib's fastest level: the toolkit's writer tries every filter on every
        // row at the default level, which cost more than drawing the page.
        const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
        const std::string encoded = png::EncodeRgb(rgb.width(), rgb.height(), [&rgb](int y) {
            return reinterpret_cast<const std::uint32_t *>(rgb.constScanLine(y));
        });
        cli::WriteOutputFile(output, encoded);
    } else {
        const QImage saved = std::string(format) == "PGM" ? image.convertToFormat(QImage::Format_Grayscale8) : image;
        // Encoded in memory, then written the one way the CLI writes files.
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        if (!saved.save(&buffer, format))
            throw std::runtime_error("cannot write " + output);
        cli::WriteOutputFile(output, std::string_view(encoded.constData(), static_cast<std::size_t>(encoded.size())));
    }
    std::cout << output << ": page " << page << ", " << image.width() << " x " << image.height() << " pixels\n";
    return 0;
#else
    (void)page;
    (void)dpi;
    (void)quality;
    (void)output;
    throw std::runtime_error("this build has no page renderer (built without Qt)");
#endif
}

} // namespace

TW_CLI_COMMAND({"pdf info", "show the version, pages, page boxes and encryption of a PDF file", kInfoUsage,
                &runPdfInfo});
TW_CLI_COMMAND({"pdf render", "draw a page of a PDF file into a PNG image", kRenderUsage, &runPdfRender});
