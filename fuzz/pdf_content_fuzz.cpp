// A page's content stream over any bytes, inside a fixed document holding a resource of every
// kind the interpreter looks up: fonts (standard, Type3, composite with ToUnicode), colour spaces
// (Indexed, Separation with a function, Lab, ICCBased, Pattern), an ExtGState, images (RGB, a mask,
// an Indexed one with a soft mask), forms (one drawing another) and an annotation appearance.
#include "FuzzRender.h"

#include <string>

namespace {

std::string documentAround(std::string_view content)
{
    using namespace std::string_literals;
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Annots [14 0 R] /Resources << "
        "/Font << /F1 5 0 R /F3 6 0 R /F0 7 0 R >> "
        "/ColorSpace << /Ix [/Indexed /DeviceRGB 1 <FF000000FF00>] /Sep [/Separation /Spot /DeviceCMYK 9 0 R] "
        "/Lab [/Lab << /WhitePoint [0.95 1 1.09] >>] /Icc [/ICCBased 10 0 R] /Pat /Pattern >> "
        "/ExtGState << /GS1 << /LW 2 /CA 0.5 /ca 0.7 /D [[1 1] 0] /Font [5 0 R 12] >> >> "
        "/XObject << /Im1 11 0 R /Im2 12 0 R /Fm1 13 0 R /Fm2 15 0 R >> >> >>",
        fuzz::StreamObject("", std::string(content)),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 /Widths [500 500 500] >>",
        "<< /Type /Font /Subtype /Type3 /FontMatrix [0.1 0 0 0.1 0 0] /CharProcs << /a 16 0 R >> "
        "/Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [10] >>",
        "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [8 0 R] "
        "/ToUnicode 17 0 R >>",
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Cid /DW 500 /W [1 [600 700] 10 20 400] >>",
        "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 1 1 0] /N 1 >>",
        fuzz::StreamObject("/N 3", ""),
        fuzz::StreamObject(
            "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
            "\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF"s),
        fuzz::StreamObject("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ImageMask true /SMask 11 0 R",
                           "\xAA\x55"s),
        fuzz::StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Matrix [1 0 0 1 5 5] "
                           "/Resources << /XObject << /Inner 15 0 R >> >>",
                           "0 g 0 0 20 20 re f /Inner Do"),
        "<< /Type /Annot /Subtype /Square /Rect [150 150 190 190] /AP << /N 13 0 R >> >>",
        fuzz::StreamObject("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 5 5 re f"),
        fuzz::StreamObject("", "10 0 d0 0 0 5 5 re f"),
        fuzz::StreamObject("", "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0001> <0002> "
                               "<0041> endbfrange 1 beginbfchar <000A> <0042> endbfchar"),
    };
    return fuzz::DocumentOf(objects);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::StartGui();
    const std::string document = documentAround(fuzz::Text(data, size));
    // The fixed part must always read: a failure here is the target's fault, not the input's.
    TPDFReader reader(document);
    fuzz::Check(reader.PageCount() == 1);
    fuzz::RenderEveryPage(reader, size % 2 ? 2 : 1);
    return 0;
}
