// tallywise-cli png decode: a PNG file through our decoder into raw 8-bit RGBA.
#include "cli/CliCommand.h"

#include "png/PNGImage.h"

#include <fstream>
#include <iostream>

namespace {

int runPngDecode(const std::vector<std::string> &args)
{
    cli::Args opts(args, {"-o", "--output"});
    opts.expectPositional(1, "one PNG file");
    const std::string out = opts.value("-o") ? *opts.value("-o") : opts.required("--output");

    TPNGFile png;
    png.LoadFromFile(opts.positional()[0]);
    const TDIBitmap bmp = png.ToBitmap(TPNGTargetKind::Color32);

    // Written to a temporary name first, so a failed run never leaves a half-written output.
    const std::string temp = out + ".part";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file)
            throw std::runtime_error("cannot write \"" + out + "\"");
        for (int y = 0; y < bmp.Height(); ++y)
            file.write(reinterpret_cast<const char *>(bmp.Row(y)), static_cast<std::streamsize>(bmp.Stride()));
        file.close();
        if (!file) {
            std::remove(temp.c_str());
            throw std::runtime_error("cannot write \"" + out + "\"");
        }
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        throw std::runtime_error("cannot write \"" + out + "\"");
    }
    std::cout << bmp.Width() << "x" << bmp.Height() << "\n";
    return 0;
}

} // namespace

TW_CLI_COMMAND({"png decode", "decode a PNG file into raw 8-bit RGBA",
                "usage: tallywise-cli png decode FILE.png -o OUT.rgba\n"
                "Decodes FILE.png with Tallywise's own PNG decoder and writes its pixels as 8-bit\n"
                "R, G, B, A (straight alpha), top row first, without any header. Prints WIDTHxHEIGHT.\n",
                &runPngDecode});
