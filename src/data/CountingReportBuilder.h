// The page layout of the counting report on top of the general flow layout.
#pragma once

#include "pdf/PDFReport.h"

// The counting report's builder: one inch at top and bottom, columns 1 and 2 left-aligned and
// the figures from column 3 on right-aligned.
class TMyReportBuilder : public TPDFReportBuilder {
public:
    using TPDFReportBuilder::TPDFReportBuilder;
    void GetMargins(int &top, int &bottom) override;
    static void CellHook(TPDFReportBuilder &builder, int column, int row);
};
