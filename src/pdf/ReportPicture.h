// Pictures for reports (the counting report's logo): JPEG through libjpeg, PNG through our own
// decoder, anything else read as a Windows bitmap file. Errors raise EReportPictureError (or the
// PNG decoder's own error); the report catches them and goes without the picture.
#pragma once

#include "pdf/PDFError.h"

#include "png/DIBitmap.h"

#include <string>

class EReportPictureError : public EPDFError {
public:
    using EPDFError::EPDFError;
};

// By the file's extension, compared in lower case: ".jpg" / ".jpeg", ".png", else a bitmap file.
TDIBitmap LoadReportPicture(const std::string &fileName);
TDIBitmap LoadJPEGPicture(const std::string &fileName);
TDIBitmap LoadBMPPicture(const std::string &fileName);

// The size of a picture fitted into a square box of `box` with its aspect ratio kept.
struct TFittedSize {
    int Width, Height;
};
TFittedSize FitPicture(int width, int height, int box);
