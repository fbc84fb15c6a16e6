// Writing a 100-page text-and-table document: our PDF printer against Qt's QPdfWriter drawing the
// same content (a heading and a 40-row, 4-column table per page).
#include "pdf/PDFPrinter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPages = 100;
constexpr int kRows = 40;

std::string Cell(int page, int row, int column)
{
    switch (column) {
    case 0:
        return "Denomination " + std::to_string(row % 12 + 1);
    case 1:
        return std::to_string((page * 37 + row * 11) % 97);
    case 2:
        return std::to_string((page * 37 + row * 11) % 97 * 5) + ",00";
    default:
        return row % 5 == 0 ? "checked" : "-";
    }
}

void Tallywise(benchmark::State &state)
{
    size_t bytes = 0;
    for (auto _ : state) {
        TPDFPrinter printer;
        printer.SetCompress(true);
        printer.BeginDoc();
        for (int page = 0; page < kPages; ++page) {
            if (page > 0)
                printer.NewPage();
            TPDFCanvas &c = printer.Canvas();
            c.Font = TPDFCanvasFont();
            c.Font.Weight = 700;
            c.Font.SetSize(16);
            c.TextOutUtf8(600, 600, "Counting " + std::to_string(page + 1));
            c.Font.Weight = 400;
            c.Font.SetSize(9);
            c.Pen = TPDFPen{0x808080, 2, kPenSolid};
            for (int row = 0; row < kRows; ++row) {
                const int y = 900 + row * 120;
                c.MoveTo(600, y + 110);
                c.LineTo(4360, y + 110);
                for (int column = 0; column < 4; ++column)
                    c.TextOutUtf8(620 + column * 940, y + 20, Cell(page, row, column));
            }
        }
        printer.EndDoc();
        bytes = printer.PDFStream().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void EnsureGuiApplication()
{
    static int argc = 1;
    static char name[] = "writer_bench";
    static char *argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

void QtPdfWriter(benchmark::State &state)
{
    EnsureGuiApplication();
    size_t bytes = 0;
    for (auto _ : state) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(600);
        QPainter painter(&writer);
        QFont heading("Arial");
        heading.setBold(true);
        heading.setPointSizeF(16);
        QFont body("Arial");
        body.setPointSizeF(9);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
        for (int page = 0; page < kPages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.setFont(heading);
            painter.drawText(0, 100, QString::fromStdString("Counting " + std::to_string(page + 1)));
            painter.setFont(body);
            for (int row = 0; row < kRows; ++row) {
                const int y = 300 + row * 120;
                painter.drawLine(0, y + 110, 3760, y + 110);
                for (int column = 0; column < 4; ++column)
                    painter.drawText(20 + column * 940, y + 90, QString::fromStdString(Cell(page, row, column)));
            }
        }
        painter.end();
        bytes = static_cast<size_t>(buffer.size());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(Tallywise)->Name("PDF100Pages/TPDFPrinter")->Unit(benchmark::kMillisecond);
BENCHMARK(QtPdfWriter)->Name("PDF100Pages/QPdfWriter")->Unit(benchmark::kMillisecond);
