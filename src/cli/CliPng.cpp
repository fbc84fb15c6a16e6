// tallywise-cli png decode: a PNG file through our decoder into raw 8-bit RGBA.
#include "cli/CliCommand.h"

#include "png/PNGImage.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

int runPngDecode(const std::vector<std::string> &args)
{
    cli::Args opts(args, {"-o", "--output"});
    opts.expectPositional(1, "one PNG file");
    const std::string out = opts.value("-o") ? *opts.value("-o") : opts.required("--output");

    // Rows go straight into the RGBA bitmap: the picture is not held a second time at its own depth.
    TPNGFile png;
    const TDIBitmap bmp = png.DecodeFile(opts.positional()[0], TPNGTargetKind::Color32);

    // 32-bit rows have no padding, so the bitmap's memory is the file as it stands: no copy of a
    // picture that may take hundreds of megabytes.
    const TDIBPixels &pixels = bmp.Pixels();
    cli::WriteOutputFile(out, std::string_view(reinterpret_cast<const char *>(pixels.data()), pixels.size()));
    std::cout << bmp.Width() << "x" << bmp.Height() << "\n";
    return 0;
}

} // namespace

std::vector<cli::Command> cli::PngCommands()
{
    return {
        cli::Command{"png decode", "decode a PNG file into raw 8-bit RGBA",
                     "usage: tallywise-cli png decode FILE.png -o OUT.rgba\n"
                     "Decodes FILE.png with Tallywise's own PNG decoder and writes its pixels as 8-bit\n"
                     "R, G, B, A (straight alpha), top row first, without any header. Prints WIDTHxHEIGHT.\n",
                     &runPngDecode},
    };
}
