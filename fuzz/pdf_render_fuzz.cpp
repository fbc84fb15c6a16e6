// The page renderer over any bytes: the document is read as pdf_reader does, then every page is
// drawn at a low resolution, alternately with and without supersampling (the viewer's bands and
// the printer's direct path).
#include "FuzzRender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::StartGui();
    fuzz::Expecting([&] {
        TPDFReader reader(fuzz::Text(data, size));
        fuzz::RenderEveryPage(reader, size % 2 ? 2 : 1);
    });
    return 0;
}
