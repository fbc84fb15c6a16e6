// The comparison document drawn with Qt's QPdfWriter into a device (a buffer or a file).
#pragma once

#include "PagesContent.h"

#include <QtGui/QPageSize>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

namespace pages_content {

// False when the device cannot be written.
inline bool DrawWithQPdfWriter(QIODevice &device)
{
    QPdfWriter writer(&device);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 600 units per inch, every coordinate below is in 1/600 inch: columns sit 940 units (about
    // 1.57 inch) apart and rows 120 units (0.2 inch) apart.
    writer.setResolution(600);
    QPainter painter(&writer);
    // The painter is inactive when the writer cannot begin on the device, which is the false case.
    if (!painter.isActive())
        return false;
    QFont heading(QStringLiteral("Arial"));
    heading.setBold(true);
    heading.setPointSizeF(16);
    QFont body(QStringLiteral("Arial"));
    body.setPointSizeF(9);
    painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
    for (int page = 0; page < kPages; ++page) {
        // The writer already holds the first page, so a new one is opened only between pages.
        if (page > 0)
            writer.newPage();
        painter.setFont(heading);
        painter.drawText(0, 100, QString::fromStdString(Heading(page)));
        painter.setFont(body);
        for (int row = 0; row < kRows; ++row) {
            // Row 39 ends at y = 300 + 39 × 120 = 4980, with its rule drawn at 5090.
            const int y = 300 + row * 120;
            painter.drawLine(0, y + 110, 3760, y + 110);
            for (int column = 0; column < kColumns; ++column)
                painter.drawText(20 + column * 940, y + 90, QString::fromStdString(Cell(page, row, column)));
        }
    }
    return painter.end();
}

} // namespace pages_content
