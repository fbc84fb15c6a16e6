#include "data/CountingReportBuilder.h"

void TMyReportBuilder::GetMargins(int &top, int &bottom)
{
    top = 7200;
    bottom = PageHeight() - 7200;
}

void TMyReportBuilder::CellHook(TPDFReportBuilder &builder, int column, int)
{
    builder.Renderer->Alignment = column >= 3 ? TReportRenderer::alRight : TReportRenderer::alLeft;
}
