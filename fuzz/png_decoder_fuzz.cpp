// The PNG decoder over any bytes, then the conversion of what it decoded into each bitmap kind,
// which decoding straight into a bitmap of that kind must match.
#include "FuzzInput.h"

#include "png/PNGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Expecting([&] {
        TPNGFile png;
        png.LoadFromMemory(data, size);
        if (png.Empty())
            return;
        // Pictures the fuzzer makes can be large; converting one kind is enough for big ones.
        const bool small = static_cast<std::uint64_t>(png.Width()) * png.Height() <= 256 * 256;
        for (int kind = 0; kind <= static_cast<int>(TPNGTargetKind::Premultiplied); ++kind) {
            fuzz::Expecting([&] {
                const TDIBitmap converted = png.ToBitmap(static_cast<TPNGTargetKind>(kind));
                // Decoding straight into a bitmap accepts the same file and gives the same pixels.
                TPNGFile direct;
                const TDIBitmap decoded = direct.DecodeMemory(data, size, static_cast<TPNGTargetKind>(kind));
                fuzz::Check(decoded.BitsPerPixel() == converted.BitsPerPixel() &&
                            decoded.Pixels() == converted.Pixels() && decoded.Palette == converted.Palette);
            });
            if (!small)
                break;
        }
    });
    return 0;
}
