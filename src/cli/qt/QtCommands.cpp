// tallywise-cli-qt.so: the page renderer and the printing of tallywise-cli, with the Qt Gui
// application object they need (offscreen when there is no display).
#include "cli/qt/QtCommands.h"

#include "pdf/PDFError.h"
#include "pdf/PDFReader.h"
#include "pdf/print/PDFPrinting.h"
#include "pdf/render/PDFRenderer.h"
#include "png/PNGWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

#define TW_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void startGuiApplication(bool offscreenUnlessDisplay)
{
    // Fonts and paint engines need a GUI application object; without a display the offscreen
    // platform serves. Printing never uses the display, so it always may go offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") &&
        (!offscreenUnlessDisplay || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (QGuiApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tallywise-cli";
    static char *argv[] = {name, nullptr};
    // Qt's start-up chatter (no runtime folder and the like) is not for this tool's users.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << message.toStdString() << "\n";
    });
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
}

std::string encode(const QImage &image, cli::qt::ImageFormat format)
{
    if (format == cli::qt::ImageFormat::Png) {
        // Our own encoder at zlib's fastest level: the toolkit's writer tries every filter on every
        // row at the default level, which cost more than drawing the page.
        const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
        return png::EncodeRgb(rgb.width(), rgb.height(),
                              [&rgb](int y) { return reinterpret_cast<const std::uint32_t *>(rgb.constScanLine(y)); });
    }
    const bool grey = format == cli::qt::ImageFormat::Pgm;
    const QImage saved = grey ? image.convertToFormat(QImage::Format_Grayscale8) : image;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!saved.save(&buffer, grey ? "PGM" : "PPM"))
        throw EPDFError(std::string("cannot encode the page as ") + (grey ? "PGM" : "PPM"));
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

} // namespace

TW_MODULE_EXPORT void tallywise_cli_render_page(const cli::qt::RenderJob &job, cli::qt::RenderResult &result)
{
    try {
        startGuiApplication(true);
        auto reader = TPDFReader::FromFile(job.file, job.password);
        if (job.page > reader->PageCount())
            throw EPDFError("page " + std::to_string(job.page) + " does not exist; the document has " +
                            std::to_string(reader->PageCount()) + " page(s)");
        TPDFRenderer renderer;
        renderer.SetDocument(reader.get());
        const QImage image = renderer.RenderPage(job.page - 1, static_cast<double>(job.dpi), job.quality);
        result.notes = renderer.Diagnostics();
        result.encoded = encode(image, job.format);
        result.width = image.width();
        result.height = image.height();
    } catch (const std::exception &e) {
        result.error = e.what();
    }
}

TW_MODULE_EXPORT void tallywise_cli_print(const cli::qt::PrintJob &job, cli::qt::PrintResult &result)
{
    try {
        startGuiApplication(false);
        auto reader = TPDFReader::FromFile(job.file);
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // A PDF output is printed into a temporary file first: the program writes the result the
        // one way it writes files (complete or not at all; links, devices and modes honoured),
        // and a device that cannot take it (a full disk) is reported instead of passed over.
        QTemporaryFile printed;
        if (job.output) {
            if (!printed.open())
                throw EPDFError("cannot make a temporary file to print into: " + printed.errorString().toStdString());
            printed.close();
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed.fileName());
        } else {
            const QPrinterInfo info = job.printer ? QPrinterInfo::printerInfo(QString::fromStdString(*job.printer))
                                                  : QPrinterInfo::defaultPrinter();
            if (info.isNull())
                throw EPDFError(job.printer ? "no printer named " + *job.printer : std::string("no default printer"));
            printer.setPrinterName(info.printerName());
            printer.setOutputFormat(QPrinter::NativeFormat);
        }
        TPDFPrinting printing(reader.get());
        printing.Print(printer, QString::fromStdString(job.title));
        if (job.output) {
            QFile file(printed.fileName());
            if (!file.open(QIODevice::ReadOnly))
                throw EPDFError("cannot read the printed PDF back: " + file.errorString().toStdString());
            const QByteArray bytes = file.readAll();
            if (bytes.isEmpty())
                throw EPDFError("nothing was printed: the document has no pages");
            result.document.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        result.notes = printing.Diagnostics();
        result.pages = reader->PageCount();
        result.printedTo = job.output ? *job.output : printer.printerName().toStdString();
    } catch (const std::exception &e) {
        result.error = e.what();
    }
}
