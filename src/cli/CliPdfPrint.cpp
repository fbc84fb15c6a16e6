// tallywise-cli pdf print: prints a PDF with the viewer's printing code, without a display: to a
// named CUPS printer or into a PDF file.
#include "cli/CliCommand.h"

#include "pdf/PDFReader.h"

#include <cstdlib>
#include <iostream>

#ifdef TW_HAVE_RENDERER
#include "pdf/print/PDFPrinting.h"

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#endif

namespace {

const char *kPrintUsage = "usage: tallywise-cli pdf print FILE [--printer NAME | -o OUT.pdf] [--title TEXT]\n"
                          "Prints every page of FILE over the whole sheet (A4, portrait; a landscape page is turned),\n"
                          "on the printer NAME (default: the system's default printer) or into the PDF file OUT.pdf.\n";

int runPdfPrint(const std::vector<std::string> &args)
{
    cli::Args a(args, {"--printer", "-o", "--title"});
    a.expectPositional(1, "one PDF file");
    const auto printerName = a.value("--printer");
    const auto output = a.value("-o");
    if (printerName && output)
        throw cli::UsageError("give either --printer or -o, not both");
    const std::string title = a.value("--title", "");
#ifdef TW_HAVE_RENDERER
    // Printing needs a GUI application object (fonts, paint engines); offscreen serves without a display.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tallywise-cli";
    static char *argv[] = {name, nullptr};
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << message.toStdString() << "\n";
    });
    static QGuiApplication *app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)app;

    auto reader = TPDFReader::FromFile(a.positional()[0]);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    if (output) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(*output));
    } else {
        const QPrinterInfo info = printerName ? QPrinterInfo::printerInfo(QString::fromStdString(*printerName))
                                              : QPrinterInfo::defaultPrinter();
        if (info.isNull())
            throw std::runtime_error(printerName ? "no printer named " + *printerName
                                                 : std::string("no default printer"));
        printer.setPrinterName(info.printerName());
        printer.setOutputFormat(QPrinter::NativeFormat);
    }
    TPDFPrinting printing(reader.get());
    printing.Print(printer, QString::fromStdString(title));
    for (const std::string &d : printing.Diagnostics())
        std::cerr << "tallywise-cli pdf print: note: " << d << "\n";
    std::cout << a.positional()[0] << ": " << reader->PageCount() << " page(s) printed to "
              << (output ? *output : printer.printerName().toStdString()) << "\n";
    return 0;
#else
    (void)title;
    throw std::runtime_error("this build has no printing support (built without Qt)");
#endif
}

} // namespace

TW_CLI_COMMAND({"pdf print", "print a PDF file on a printer or into a PDF file", kPrintUsage, &runPdfPrint});
