// The peer in the PDF-writing row of scripts/bench.sh as a whole process: the same 100-page
// document written with Qt's QPdfWriter to a file.
//   pages_qpdfwriter OUT.pdf
#include "PagesQt.h"

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pages_qpdfwriter OUT.pdf\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !pages_content::DrawWithQPdfWriter(file)) {
        std::fprintf(stderr, "pages_qpdfwriter: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
