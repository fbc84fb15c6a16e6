/*
 * Decodes JPEG 2000 and JBIG2 image data held in memory into plain pixel buffers. jpxDecode feeds
 * OpenJPEG through callbacks over a MemoryReader and checks the header's size before decoding. It
 * then scales every component to 8 bits on a full-size interleaved grid and turns sYCC into RGB.
 * jbig2Decode loads the optional globals into a context of their own, decodes the page with them,
 * and inverts the bits so that 0 means black. Library messages are caught in a local string, and
 * the first one (the first fatal one, for JBIG2) becomes the text of the thrown EPDFDecodeError.
 */
#include "pdf/PDFImageCodecs.h"

#include "pdf/PDFDecoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// After the standard headers: jbig2.h defines names that break them when it comes first.
#include <jbig2.h>
#include <openjpeg.h>

namespace pdfdecode {

// ---------------------------------------------------------------------------------------------
// JPXDecode

namespace {

// OpenJPEG reads through callbacks; this one serves a byte range.
struct MemoryReader {
    // Not owned: the viewed bytes must stay valid until the stream is destroyed.
    std::string_view data;
    // Read position, kept within [0, data.size()] by all three callbacks.
    std::size_t at = 0;
};

// Copies up to `bytes` from the current position and returns a short count for the tail. Once at
// the end it returns (OPJ_SIZE_T)-1, which OpenJPEG takes as end of stream.
OPJ_SIZE_T readMemory(void *buffer, OPJ_SIZE_T bytes, void *user)
{
    auto *r = static_cast<MemoryReader *>(user);
    if (r->at >= r->data.size())
        return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(bytes, r->data.size() - r->at);
    std::memcpy(buffer, r->data.data() + r->at, n);
    r->at += n;
    return n;
}

// Moves by a signed amount, clamped to the buffer, and returns the distance actually moved: at 10
// of 16 bytes, skipping 20 moves 6 and skipping -15 moves -10.
OPJ_OFF_T skipMemory(OPJ_OFF_T bytes, void *user)
{
    auto *r = static_cast<MemoryReader *>(user);
    const auto target =
        std::clamp<OPJ_OFF_T>(static_cast<OPJ_OFF_T>(r->at) + bytes, 0, static_cast<OPJ_OFF_T>(r->data.size()));
    const OPJ_OFF_T moved = target - static_cast<OPJ_OFF_T>(r->at);
    r->at = static_cast<std::size_t>(target);
    return moved;
}

// Absolute seek. A negative target or one past the end is refused; seeking exactly to the end is
// allowed.
OPJ_BOOL seekMemory(OPJ_OFF_T to, void *user)
{
    auto *r = static_cast<MemoryReader *>(user);
    if (to < 0 || static_cast<std::size_t>(to) > r->data.size())
        return OPJ_FALSE;
    r->at = static_cast<std::size_t>(to);
    return OPJ_TRUE;
}

// Info and warning messages are dropped.
void quiet(const char *, void *) {}

// Keeps only the first error message, with trailing newlines and spaces cut, so the thrown text
// names the first failure.
void remember(const char *message, void *user)
{
    auto *text = static_cast<std::string *>(user);
    if (text->empty()) {
        *text = message;
        while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
            text->pop_back();
    }
}

[[noreturn]] void jpxFail(const std::string &what) { throw EPDFDecodeError("JPXDecode: " + what); }

} // namespace

JpxImage jpxDecode(std::string_view data)
{
    // Only these eight leading bytes mark a JP2 file, and only the two checked bytes mark a bare
    // code stream; anything else is refused before OpenJPEG sees it.
    static const unsigned char jp2Signature[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
    const bool jp2 = data.size() >= 8 && std::memcmp(data.data(), jp2Signature, 8) == 0;
    const bool codestream =
        data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0x4F;
    if (!jp2 && !codestream)
        jpxFail("neither a JP2 file nor a JPEG 2000 code stream");

    // The codec type follows the detected format. The unique_ptrs with the library's destroy
    // functions free codec, stream and image on every throw below.
    std::unique_ptr<opj_codec_t, decltype(&opj_destroy_codec)> codec(
        opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K), &opj_destroy_codec);
    std::string error;
    opj_set_info_handler(codec.get(), quiet, nullptr);
    opj_set_warning_handler(codec.get(), quiet, nullptr);
    // `error` then serves as the failure text whenever OpenJPEG reported something.
    opj_set_error_handler(codec.get(), remember, &error);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        jpxFail("cannot set up the decoder");

    MemoryReader reader{data, 0};
    // A 64 KiB read buffer; the user data length gives OpenJPEG the total size of the input.
    std::unique_ptr<opj_stream_t, decltype(&opj_stream_destroy)> stream(opj_stream_create(1 << 16, OPJ_TRUE),
                                                                        &opj_stream_destroy);
    opj_stream_set_user_data(stream.get(), &reader, nullptr);
    opj_stream_set_user_data_length(stream.get(), data.size());
    opj_stream_set_read_function(stream.get(), readMemory);
    opj_stream_set_skip_function(stream.get(), skipMemory);
    opj_stream_set_seek_function(stream.get(), seekMemory);

    opj_image_t *raw = nullptr;
    if (!opj_read_header(stream.get(), codec.get(), &raw) || !raw)
        jpxFail(error.empty() ? "damaged header" : error);
    std::unique_ptr<opj_image_t, decltype(&opj_image_destroy)> image(raw, &opj_image_destroy);
    // An empty or inverted image area gives 0 and is refused below.
    const std::size_t width = raw->x1 > raw->x0 ? raw->x1 - raw->x0 : 0;
    const std::size_t height = raw->y1 > raw->y0 ? raw->y1 - raw->y0 : 0;
    // Checked before decoding: the header alone may claim any size.
    if (width == 0 || height == 0 || raw->numcomps == 0 || raw->numcomps > 4 ||
        width * height * raw->numcomps > kMaxDecodedSize)
        jpxFail("unsupported size " + std::to_string(width) + " x " + std::to_string(height) + " x " +
                std::to_string(raw->numcomps));
    // Decodes into raw's component buffers; opj_end_decompress then reads the rest of the code
    // stream.
    if (!opj_decode(codec.get(), stream.get(), raw) || !opj_end_decompress(codec.get(), stream.get()))
        jpxFail(error.empty() ? "damaged data" : error);

    JpxImage out;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.components = static_cast<int>(raw->numcomps);
    for (OPJ_UINT32 c = 0; c < raw->numcomps; ++c) {
        const opj_image_comp_t &comp = raw->comps[c];
        // Every component is checked before any is read, so the conversion loop can index data and
        // divide by dx and dy. A prec above 31 would overflow the shifts below.
        if (!comp.data || comp.w == 0 || comp.h == 0 || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 ||
            comp.prec > 31)
            jpxFail("component " + std::to_string(c) + " is empty");
        // Any component flagged as alpha sets out.alpha.
        out.alpha = out.alpha || comp.alpha != 0;
    }
    out.pixels.resize(width * height * raw->numcomps);
    for (OPJ_UINT32 c = 0; c < raw->numcomps; ++c) {
        const opj_image_comp_t &comp = raw->comps[c];
        // Maps each component's full range to 0..255: 1 bit gives steps of 255, 12 bits steps of
        // 255/4095. Signed samples are first shifted up by half the range, so with 8 signed bits
        // -128 becomes 0 and 127 becomes 255.
        const double scale = 255.0 / ((std::uint64_t(1) << comp.prec) - 1);
        const int offset = comp.sgnd ? 1 << (comp.prec - 1) : 0;
        for (std::size_t y = 0; y < height; ++y) {
            // Subsampled components (chroma of YCC pictures) are spread over the full grid.
            const std::size_t cy = std::min<std::size_t>(y / comp.dy, comp.h - 1);
            for (std::size_t x = 0; x < width; ++x) {
                // With dx = 2, x = 5 reads the sample at cx = 2; the min keeps edge rounding
                // within comp.w.
                const std::size_t cx = std::min<std::size_t>(x / comp.dx, comp.w - 1);
                const double v = (comp.data[cy * comp.w + cx] + offset) * scale;
                // Interleaved: the components of pixel (x, y) sit at consecutive bytes.
                out.pixels[(y * width + x) * raw->numcomps + c] =
                    static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
    }
    // The first three components, already scaled to bytes, go from sYCC to RGB with Cb and Cr
    // centred on 128: Y = 100 with Cb = Cr = 128 stays grey 100 in all three. A fourth component
    // is left as it is.
    if (raw->color_space == OPJ_CLRSPC_SYCC && raw->numcomps >= 3) {
        for (std::size_t i = 0; i < width * height; ++i) {
            std::uint8_t *p = out.pixels.data() + i * raw->numcomps;
            const double yv = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
            auto clamp = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
            p[0] = clamp(yv + 1.402 * cr);
            p[1] = clamp(yv - 0.344136 * cb - 0.714136 * cr);
            p[2] = clamp(yv + 1.772 * cb);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// JBIG2Decode

namespace {

// Keeps the first fatal message only; other severities are ignored.
void jbig2Message(void *data, const char *message, Jbig2Severity severity, uint32_t)
{
    auto *text = static_cast<std::string *>(data);
    if (severity == JBIG2_SEVERITY_FATAL && text->empty() && message)
        *text = message;
}

// Deleters so that unique_ptr frees jbig2dec contexts through the library.
struct ContextFree {
    void operator()(Jbig2Ctx *ctx) const { jbig2_ctx_free(ctx); }
};
struct GlobalFree {
    void operator()(Jbig2GlobalCtx *ctx) const { jbig2_global_ctx_free(ctx); }
};

[[noreturn]] void jbig2Fail(const std::string &what) { throw EPDFDecodeError("JBIG2Decode: " + what); }

} // namespace

std::string jbig2Decode(std::string_view data, std::string_view globals, int *width, int *height)
{
    std::string error;
    std::unique_ptr<Jbig2GlobalCtx, GlobalFree> global;
    if (!globals.empty()) {
        // The globals are parsed in a context of their own, which is then turned into the shared
        // global context.
        Jbig2Ctx *ctx = jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, nullptr, jbig2Message, &error);
        if (!ctx)
            jbig2Fail("cannot set up the decoder");
        if (jbig2_data_in(ctx, reinterpret_cast<const unsigned char *>(globals.data()), globals.size()) < 0) {
            // Not yet owned by a unique_ptr, so it is freed by hand before the throw.
            jbig2_ctx_free(ctx);
            jbig2Fail(error.empty() ? "damaged globals" : error);
        }
        // The context becomes the globals and is freed with them.
        global.reset(jbig2_make_global_ctx(ctx));
    }
    // `global` is declared before ctx, so it is destroyed after the page context that uses it.
    std::unique_ptr<Jbig2Ctx, ContextFree> ctx(
        jbig2_ctx_new(nullptr, JBIG2_OPTIONS_EMBEDDED, global.get(), jbig2Message, &error));
    if (!ctx)
        jbig2Fail("cannot set up the decoder");
    if (jbig2_data_in(ctx.get(), reinterpret_cast<const unsigned char *>(data.data()), data.size()) < 0)
        jbig2Fail(error.empty() ? "damaged data" : error);
    // Finishes the current page even when the data does not end it, so jbig2_page_out can return
    // it.
    jbig2_complete_page(ctx.get());
    Jbig2Image *page = jbig2_page_out(ctx.get());
    if (!page)
        jbig2Fail(error.empty() ? "no page in the data" : error);
    std::string out;
    // Bytes per output row: a width of 10 needs 2.
    const std::size_t rowBytes = (static_cast<std::size_t>(page->width) + 7) / 8;
    // The page is handed back on this path too, as on success.
    if (page->width == 0 || page->height == 0 || rowBytes * page->height > kMaxDecodedSize) {
        jbig2_release_page(ctx.get(), page);
        jbig2Fail("unsupported page size");
    }
    // Output rows are rowBytes apart and the library's rows page->stride apart; only the first
    // rowBytes of each are copied.
    out.resize(rowBytes * page->height);
    // jbig2dec sets bits for black; PDF image samples are 0 for black.
    for (std::size_t y = 0; y < page->height; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            out[y * rowBytes + i] = static_cast<char>(~page->data[y * page->stride + i]);
    *width = static_cast<int>(page->width);
    *height = static_cast<int>(page->height);
    // Returned to the context while ctx still exists; ctx is freed only when the function returns.
    jbig2_release_page(ctx.get(), page);
    return out;
}

} // namespace pdfdecode
