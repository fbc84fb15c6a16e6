// Form XObjects: content, bounding box, matrix and resources.
#include "pdf/render/PDFResources.h"

#include "pdf/render/PDFResourceValues.h"

#include <algorithm>

using namespace pdfres;

// Every field is read from the stream dictionary here. BBox and Matrix keep their defaults when
// their arrays hold too few numbers.
TPDFResForm::TPDFResForm(TPDFReader &doc, TPDFDictionary *stream)
{
    Dictionary = stream;
    Content = doc.StreamData(*stream);
    const auto box = numbersOf(doc, stream->Find("BBox"));
    if (box.size() >= 4) {
        // The corners may come in any order, and min/max sorts them. For example, [10 20 0 0]
        // gives Left 0, Right 10, Bottom 0 and Top 20.
        BBox.Left = std::min(box[0], box[2]);
        BBox.Right = std::max(box[0], box[2]);
        BBox.Bottom = std::min(box[1], box[3]);
        BBox.Top = std::max(box[1], box[3]);
    }
    const auto m = numbersOf(doc, stream->Find("Matrix"));
    if (m.size() >= 6)
        Matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    Resources = doc.ResolveAs<TPDFDictionary>(stream->Find("Resources"));
}
