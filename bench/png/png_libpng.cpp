// The peer of `tallywise-cli png decode` in scripts/bench.sh: libpng's low-level reading API
// decoding to 8-bit straight-alpha RGBA and writing the pixels raw, as our command does. It also
// writes the large test pictures (libpng's writer, so our encoder is not judged by itself).
//   png_libpng decode IN.png OUT.rgba
//   png_libpng make OUT.png WIDTH HEIGHT rgb8|rgba8|gray8|palette8|rgb16 LEVEL [interlaced]
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Closes the stream when it goes out of scope, so every return below also closes it; f is null
// when fopen failed, and callers check that first.
struct File {
    std::FILE *f;
    explicit File(const char *path, const char *mode) : f(std::fopen(path, mode)) {}
    ~File()
    {
        if (f)
            std::fclose(f);
    }
};

int decode(const char *in, const char *out)
{
    File file(in, "rb");
    if (!file.f)
        return std::fprintf(stderr, "cannot open %s\n", in), 1;
    // With no error callbacks given, libpng reports errors by longjmp back to the setjmp below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::unique_ptr<png_byte[]> pixels;
    // Any later libpng error jumps back here with a nonzero value; both structs are destroyed and
    // 1 is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::fprintf(stderr, "libpng failed on %s\n", in), 1;
    }
    png_init_io(png, file.f);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    png_set_expand(png); // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    // Together, these transforms turn any input into 8-bit RGBA. 16-bit samples keep only their
    // high byte, grey is copied into R, G and B, and an opaque 0xFF alpha is appended where none
    // exists.
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER); // no-op where alpha already exists
    // This returns 7 for Adam7 images, where libpng builds each row over seven sweeps, and 1
    // otherwise.
    const int passes = png_set_interlace_handling(png);
    // It must come after the transforms so that rowbytes reflects the 4-byte RGBA output; for
    // example, width 32 gives 128.
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    pixels.reset(new png_byte[rowBytes * height]); // every byte written by the passes
    // Each pass reads every row into the same place in the buffer, and libpng merges that pass's
    // pixels with what the earlier passes left there.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, pixels.get() + y * rowBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    File target(out, "wb");
    // The output is raw RGBA rows with no header; a failed open or a short write gives exit status
    // 1.
    if (!target.f || std::fwrite(pixels.get(), 1, rowBytes * height, target.f) != rowBytes * height)
        return std::fprintf(stderr, "cannot write %s\n", out), 1;
    // The size goes to stdout as WIDTHxHEIGHT, since the .rgba file does not carry it.
    std::printf("%ux%u\n", static_cast<unsigned>(width), static_cast<unsigned>(height));
    return 0;
}

// A photo-like picture: smooth gradients with a little noise, so that every filter type and the
// compressor have real work.
struct Format {
    // The defaults describe 8-bit RGB; make changes only the fields a kind needs.
    int colorType = PNG_COLOR_TYPE_RGB, depth = 8, channels = 3;
};

int write(const char *out, int width, int height, const Format &format, int level, bool interlaced)
{
    const int colorType = format.colorType, depth = format.depth, channels = format.channels;
    File file(out, "wb");
    if (!file.f)
        return std::fprintf(stderr, "cannot write %s\n", out), 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Write errors jump back here; the struct is destroyed and 1 is returned.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::fprintf(stderr, "libpng failed writing %s\n", out), 1;
    }
    png_init_io(png, file.f);
    // level is handed to zlib as its compression level.
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Palette images get a fixed 256-entry palette in which entry i is (i, 255 - i, i * 7
        // truncated to a byte); for example, entry 40 is (40, 215, 24).
        std::vector<png_color> palette(256);
        for (int i = 0; i < 256; ++i)
            palette[static_cast<std::size_t>(i)] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                                                    static_cast<png_byte>(i * 7)};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    png_write_info(png, info);
    // This returns 7 for Adam7, so full rows are supplied once per pass and libpng picks out that
    // pass's pixels.
    const int passes = png_set_interlace_handling(png);
    // This is 1 for depth 8 and 2 for rgb16; row holds width * channels samples of that size.
    const std::size_t bytesPerSample = depth / 8;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * channels * bytesPerSample);
    for (int pass = 0; pass < passes; ++pass) {
        // The seed restarts with each pass, so every pass is fed identical rows and the passes
        // describe one consistent picture.
        std::uint32_t seed = 12345;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>((seed >> 16) & 7);
                // Channel c takes v[c]: red and green ramps with noise, a sine band for blue, and
                // a falling value that rgba8 uses as alpha. The grey and palette kinds use only
                // v[0], and the byte cast wraps large values.
                const int v[4] = {x / 16 + noise, y / 12 + noise,
                                  static_cast<int>(128 + 100 * std::sin(x * 0.01 + y * 0.02)), 255 - (x + y) / 32};
                for (int c = 0; c < channels; ++c) {
                    const std::size_t at = (static_cast<std::size_t>(x) * channels + c) * bytesPerSample;
                    row[at] = static_cast<png_byte>(v[c]);
                    // In a 16-bit sample the first byte is the high one; the second, v[c] * 37
                    // truncated, makes the low byte vary too.
                    if (bytesPerSample == 2)
                        row[at + 1] = static_cast<png_byte>(v[c] * 37);
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

int make(const char *out, int width, int height, const std::string &kind, int level, bool interlaced)
{
    Format f;
    // rgb16 keeps RGB and raises only the depth, and rgb8 keeps every default; any other kind
    // returns 2 before a file is opened.
    if (kind == "rgba8")
        f.colorType = PNG_COLOR_TYPE_RGB_ALPHA, f.channels = 4;
    else if (kind == "gray8")
        f.colorType = PNG_COLOR_TYPE_GRAY, f.channels = 1;
    else if (kind == "palette8")
        f.colorType = PNG_COLOR_TYPE_PALETTE, f.channels = 1;
    else if (kind == "rgb16")
        f.depth = 16;
    else if (kind != "rgb8")
        return std::fprintf(stderr, "unknown kind %s\n", kind.c_str()), 2;
    return write(out, width, height, f, level, interlaced);
}

} // namespace

int main(int argc, char **argv)
{
    // decode needs exactly IN and OUT. make takes six or seven arguments, and only the literal
    // word interlaced as the seventh turns on Adam7.
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return decode(argv[2], argv[3]);
    if ((argc == 7 || argc == 8) && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], std::atoi(argv[6]),
                    argc == 8 && std::strcmp(argv[7], "interlaced") == 0);
    std::fprintf(stderr,
                 "usage: png_libpng decode IN.png OUT.rgba\n"
                 "       png_libpng make OUT.png WIDTH HEIGHT rgb8|rgba8|gray8|palette8|rgb16 LEVEL [interlaced]\n");
    // Any other argument shape exits with 2, the same status as an unknown kind.
    return 2;
}
