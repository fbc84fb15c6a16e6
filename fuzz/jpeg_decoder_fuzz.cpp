// The JPEG decoder of the DCTDecode filter over any bytes: baseline, progressive, arithmetic-coded,
// grey, RGB, CMYK (Adobe or not), with restart markers or cut short. The first byte chooses the
// call and the pixel budget (whole, or read at 1/2 to 1/8 to stay below one), the rest is the data.
// What the decoder hands back must be as large as the size it reports.
#include "FuzzInput.h"

#include "pdf/PDFDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const double budgets[] = {0, 4096, 65536, 1e6};
    const std::uint8_t choice = data[0];
    const std::string_view jpeg = fuzz::Text(data + 1, size - 1);
    fuzz::Expecting([&] {
        if (choice & 4) {
            int width = 0, height = 0, components = 0;
            const std::string pixels = pdfdecode::dctDecodeToBytes(jpeg, &width, &height, &components);
            fuzz::Check(components == 1 || components == 3);
            fuzz::Check(pixels.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                             static_cast<std::size_t>(components));
        } else {
            const pdfdecode::JpegImage image = pdfdecode::dctDecode(jpeg, budgets[choice % 4]);
            fuzz::Check(image.components == 1 || image.components == 3 || image.components == 4);
            fuzz::Check(image.pixels.size() == static_cast<std::size_t>(image.width) *
                                                   static_cast<std::size_t>(image.height) *
                                                   static_cast<std::size_t>(image.components));
        }
    });
    return 0;
}
