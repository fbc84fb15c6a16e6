/*
 * Builds the renderer's resource objects from PDF dictionaries: colour spaces with the functions
 * that tint or stitch them, simple, CID and Type3 fonts with their glyph lookup and widths, images
 * decoded into QImage, and forms. PDFMakeColorSpace and PDFMakeFont choose a class from the family
 * or Subtype, and the constructors do nearly all parsing up front, so ToRGB, Width, GlyphOf and
 * Outline later only read tables built then. Values of the wrong kind fall back to defaults
 * through numberOf and nameOf, while structural failures throw EPDFRenderError. Each font caches
 * its outlines by code, and an image may build a second TPDFResImage for its mask.
 */
#include "pdf/render/PDFResources.h"

#include "base/AsciiText.h"
#include "pdf/PDFDecoders.h"
#include "pdf/PDFImageCodecs.h"
#include "pdf/render/PDFCalculator.h"
#include "pdf/render/PDFCalibrated.h"
#include "pdf/render/PDFEncodings.h"
#include "pdf/PDFLexer.h"
#include "pdf/PDFLimits.h"

#include <QFont>
#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace {

// References are resolved before the type test, so an indirect number reads as the number; a
// non-number, infinity or NaN reads as the fallback.
double numberOf(TPDFReader &doc, TPDFObject *object, double fallback = 0)
{
    if (auto *n = doc.ResolveAs<TPDFNumeric>(object)) {
        const double v = static_cast<double>(n->AsFloat());
        if (std::isfinite(v))
            return v;
    }
    return fallback;
}

// Each element goes through numberOf, so a non-numeric element becomes 0 instead of being dropped
// and positions are kept; reading stops after 65536 elements. A missing or non-array object gives
// an empty vector, which callers take as "not given".
std::vector<double> numbersOf(TPDFReader &doc, TPDFObject *object)
{
    std::vector<double> out;
    if (auto *a = doc.ResolveAs<TPDFArray>(object))
        for (int i = 0; i < a->Count() && i < 65536; ++i)
            out.push_back(numberOf(doc, a->Item(i)));
    return out;
}

// Maps a component in 0..1 to 0..255 with rounding: 0.5 gives 0.5*255+0.5 = 128. The negated test
// sends NaN and negatives to 0, and 1 or more gives 255.
int clampByte(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 255;
    return static_cast<int>(v * 255 + 0.5);
}

// "Flags" of a font descriptor, a 32-bit field; a number outside it sets only "Nonsymbolic".
int fontFlags(TPDFReader &doc, TPDFDictionary *descriptor)
{
    // Read as a double so values up to 0xFFFFFFFF survive; negatives and larger values become 32,
    // the same fallback used when the key is absent. The uint32 cast keeps the bit pattern once
    // stored in an int.
    const double v = numberOf(doc, descriptor->Find("Flags"), 32);
    return v >= 0 && v <= 0xFFFFFFFFu ? static_cast<int>(static_cast<std::uint32_t>(v)) : 32;
}

// An empty string stands for "not a name", so an absent key and an unknown name take the same
// branch in callers.
std::string nameOf(TPDFReader &doc, TPDFObject *object)
{
    if (auto *n = doc.ResolveAs<TPDFName>(object))
        return n->Value;
    return {};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Colour spaces

void TPDFColorSpace::DecodeRange(int, int, double &low, double &high) const
{
    // The device spaces decode every component to 0..1; Lab and Indexed override this.
    low = 0;
    high = 1;
}

QRgb TPDFDeviceGrayColorSpace::ToRGB(const double *c) const
{
    const int g = clampByte(c[0]);
    return qRgb(g, g, g);
}

QRgb TPDFDeviceRGBColorSpace::ToRGB(const double *c) const
{
    return qRgb(clampByte(c[0]), clampByte(c[1]), clampByte(c[2]));
}

QRgb TPDFDeviceCMYKColorSpace::ToRGB(const double *c) const
{
    // The plain complement formula; without ICC data any choice is an approximation.
    const double k = std::clamp(c[3], 0.0, 1.0);
    // Each input is clamped to 0..1 first, so no channel can go negative. Example: C=M=Y=0, K=0.5
    // gives (1-0)*(1-0.5) = 0.5 per channel, grey 128.
    return qRgb(clampByte((1 - std::clamp(c[0], 0.0, 1.0)) * (1 - k)),
                clampByte((1 - std::clamp(c[1], 0.0, 1.0)) * (1 - k)),
                clampByte((1 - std::clamp(c[2], 0.0, 1.0)) * (1 - k)));
}

TPDFCIELabColorSpace::TPDFCIELabColorSpace(const double whitePoint[3], const double range[4])
{
    // The arrays are copied, so the caller's buffers need only live for the call; three
    // white-point values and four range values must be readable.
    std::copy(whitePoint, whitePoint + 3, m_white);
    std::copy(range, range + 4, m_range);
}

std::vector<double> TPDFCIELabColorSpace::InitialColor() const
{
    // L starts at 0 and a, b at 0 pulled into the range, so a range that excludes zero starts at
    // its nearest end.
    return {0, std::clamp(0.0, m_range[0], m_range[1]), std::clamp(0.0, m_range[2], m_range[3])};
}

void TPDFCIELabColorSpace::DecodeRange(int component, int, double &low, double &high) const
{
    // L always decodes to 0..100; component 1 takes range[0..1] and component 2 range[2..3].
    if (component == 0) {
        low = 0;
        high = 100;
    } else {
        low = m_range[(component - 1) * 2];
        high = m_range[(component - 1) * 2 + 1];
    }
}

QRgb TPDFCIELabColorSpace::ToRGB(const double *c) const
{
    // Only a and b are clamped to the range; L is used as given.
    const double L = c[0], a = std::clamp(c[1], m_range[0], m_range[1]), b = std::clamp(c[2], m_range[2], m_range[3]);
    // g inverts the Lab companding: above 6/29 it cubes, below it uses the linear segment.
    // Example: L=100, a=b=0 gives M=1 and g(1)=1, so X, Y, Z equal the white point.
    auto g = [](double x) { return x >= 6.0 / 29 ? x * x * x : 108.0 / 841 * (x - 4.0 / 29); };
    const double M = (L + 16) / 116;
    const double X = m_white[0] * g(M + a / 500), Y = m_white[1] * g(M), Z = m_white[2] * g(M - b / 200);
    // XYZ (D65-relative, sRGB matrix) to sRGB with its transfer curve.
    double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    double gg = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    double bb = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
    // Clamping before the curve keeps pow away from negatives and holds out-of-gamut colours at
    // the gamut edge.
    auto gamma = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    return qRgb(clampByte(gamma(r)), clampByte(gamma(gg)), clampByte(gamma(bb)));
}

TPDFIndexedColorSpace::TPDFIndexedColorSpace(std::shared_ptr<TPDFColorSpace> base, int highValue, std::string lookup)
    : m_base(std::move(base)), m_high(std::clamp(highValue, 0, 255))
{
    // The whole palette is converted once here, so ToRGB is a table lookup; m_high is already
    // clamped to 0..255, giving at most 256 entries.
    const int n = m_base->Components();
    m_palette.resize(static_cast<std::size_t>(m_high) + 1, qRgb(0, 0, 0));
    for (int i = 0; i <= m_high; ++i) {
        // Up to 32 base components are filled; the buffer starts zeroed.
        double comps[32] = {};
        for (int k = 0; k < n && k < 32; ++k) {
            // Entry i takes n consecutive bytes from i*n; bytes past the end of a short table read
            // as 0 instead of failing.
            const std::size_t at = static_cast<std::size_t>(i) * n + k;
            const double v = at < lookup.size() ? static_cast<unsigned char>(lookup[at]) / 255.0 : 0.0;
            double lo, hi;
            // Each byte is spread over the base space's range at 8 bits: for a Lab base, byte 255
            // in component 0 becomes 100, for a device base it becomes 1.
            m_base->DecodeRange(k, 8, lo, hi);
            comps[k] = lo + v * (hi - lo);
        }
        m_palette[static_cast<std::size_t>(i)] = m_base->ToRGB(comps);
    }
}

QRgb TPDFIndexedColorSpace::ToRGB(const double *c) const
{
    // The index is rounded and clamped to 0..m_high: 3.6 selects entry 4 and -1 selects entry 0,
    // so any input finds an entry.
    const int i = pdflimits::ClampToInt(std::round(c[0]), 0, m_high);
    return m_palette[static_cast<std::size_t>(i)];
}

void TPDFIndexedColorSpace::DecodeRange(int, int bitsPerComponent, double &low, double &high) const
{
    low = 0;
    // Indexed samples decode to raw index values: with 8 bits the range is 0..255, so the image
    // code's low + v*(high-low)/255 returns v itself.
    high = (1 << bitsPerComponent) - 1;
}

namespace {

// Type 2 function: out = C0 + x^N * (C1 - C0) with x clamped to the domain. Example: C0=[0],
// C1=[1], N=2, x=0.5 gives 0.25.
class ExponentialFunction : public TPDFFunction {
public:
    std::vector<double> c0{0}, c1{1}, domain{0, 1};
    double n = 1;
    void Evaluate(const double *in, double *out) const override
    {
        const double x = std::clamp(in[0], domain[0], domain[1]);
        const double p = std::pow(x, n);
        // out must have room for c0.size() values; Make caps that at 32, the size of the buffer
        // TPDFTintColorSpace passes.
        for (std::size_t i = 0; i < c0.size(); ++i)
            out[i] = c0[i] + p * (c1[i] - c0[i]);
    }
    int Outputs() const override { return static_cast<int>(c0.size()); }
};

// Type 3 function: the domain is split at Bounds, and each piece maps its x through its Encode
// pair into one sub-function.
class StitchingFunction : public TPDFFunction {
public:
    std::vector<std::unique_ptr<TPDFFunction>> parts;
    std::vector<double> bounds, encode, domain{0, 1};
    void Evaluate(const double *in, double *out) const override
    {
        const double x = std::clamp(in[0], domain[0], domain[1]);
        std::size_t k = 0;
        // k counts the bounds at or below x and so selects the piece. Example: domain [0 1],
        // bounds [0.5], encode [0 1 0 1], x=0.7 gives k=1, lo=0.5, hi=1, t = 0 + 0.2*1/0.5 = 0.4,
        // passed to parts[1].
        while (k < bounds.size() && x >= bounds[k])
            ++k;
        const double lo = k == 0 ? domain[0] : bounds[k - 1];
        const double hi = k < bounds.size() ? bounds[k] : domain[1];
        // A piece without its own Encode pair maps onto 0..1.
        const double e0 = encode.size() > 2 * k + 1 ? encode[2 * k] : 0,
                     e1 = encode.size() > 2 * k + 1 ? encode[2 * k + 1] : 1;
        // A piece of zero width (hi <= lo) maps every x to e0, avoiding a division by zero.
        const double t = hi > lo ? e0 + (x - lo) * (e1 - e0) / (hi - lo) : e0;
        // When more pieces are implied by Bounds than parts exist, the last part takes the excess;
        // Make guarantees at least one part.
        parts[std::min(k, parts.size() - 1)]->Evaluate(&t, out);
    }
    int Outputs() const override { return parts.front()->Outputs(); }
};

} // namespace

std::unique_ptr<TPDFFunction> TPDFFunction::Make(TPDFReader &doc, TPDFObject *object, int depth)
{
    auto *dict = doc.ResolveAs<TPDFDictionary>(object);
    // depth limits nesting of stitching functions to four levels below the top, so a Functions
    // array that refers back to itself ends in nullptr.
    if (!dict || depth > 4)
        return nullptr;
    // Any FunctionType outside 0..4 becomes -1; types 0 and 1 have no branch below and, like -1,
    // give nullptr.
    const int type = pdflimits::ToInt(numberOf(doc, dict->Find("FunctionType"), -1), 0, 4, -1);
    if (type == 2) {
        auto f = std::make_unique<ExponentialFunction>();
        if (dict->Has("C0"))
            f->c0 = numbersOf(doc, dict->Find("C0"));
        if (dict->Has("C1"))
            f->c1 = numbersOf(doc, dict->Find("C1"));
        // C0 and C1 default to [0] and [1], so omitting both gives a one-output ramp; unequal
        // lengths or more than 32 outputs refuse the function.
        if (f->c0.size() != f->c1.size() || f->c0.empty() || f->c0.size() > 32)
            return nullptr;
        f->n = numberOf(doc, dict->Find("N"), 1);
        auto d = numbersOf(doc, dict->Find("Domain"));
        if (d.size() >= 2)
            f->domain = {d[0], d[1]};
        return f;
    }
    if (type == 4) {
        // A calculator function needs its program text from the stream, so a plain dictionary
        // cannot be one.
        if (dict->GetStreamState() == pssNone)
            return nullptr;
        return TPDFCalculatorFunction::Parse(doc.StreamData(*dict), numbersOf(doc, dict->Find("Domain")),
                                             numbersOf(doc, dict->Find("Range")));
    }
    if (type == 3) {
        auto f = std::make_unique<StitchingFunction>();
        auto *functions = doc.ResolveAs<TPDFArray>(dict->Find("Functions"));
        // Every part must build, one level deeper, or the whole stitching function is refused.
        if (!functions || functions->Count() == 0)
            return nullptr;
        for (int i = 0; i < functions->Count(); ++i) {
            auto part = Make(doc, functions->Item(i), depth + 1);
            if (!part)
                return nullptr;
            f->parts.push_back(std::move(part));
        }
        // Bounds and Encode are taken as given; Evaluate copes with short Encode arrays and extra
        // bounds.
        f->bounds = numbersOf(doc, dict->Find("Bounds"));
        f->encode = numbersOf(doc, dict->Find("Encode"));
        auto d = numbersOf(doc, dict->Find("Domain"));
        if (d.size() >= 2)
            f->domain = {d[0], d[1]};
        return f;
    }
    return nullptr;
}

TPDFTintColorSpace::TPDFTintColorSpace(int components, std::shared_ptr<TPDFColorSpace> alternate,
                                       std::unique_ptr<TPDFFunction> tint, bool isNone)
    : m_components(components), m_alternate(std::move(alternate)), m_tint(std::move(tint)), m_none(isNone)
{}

QRgb TPDFTintColorSpace::ToRGB(const double *c) const
{
    // Separation "None" paints white here.
    if (m_none)
        return qRgb(255, 255, 255);
    // The tint transform is used only when its outputs match what the alternate space reads;
    // otherwise the grey fallback below applies.
    if (m_tint && m_alternate && m_tint->Outputs() == m_alternate->Components()) {
        // 32 slots match the output cap Make places on exponential functions and the component cap
        // of DeviceN.
        double out[32] = {};
        m_tint->Evaluate(c, out);
        return m_alternate->ToRGB(out);
    }
    // Fallback: the strongest tint sets the grey, e.g. tints 0.25 and 0.1 give 1-0.25 = 0.75, byte
    // 191.
    double darkness = 0;
    for (int i = 0; i < m_components; ++i)
        darkness = std::max(darkness, c[i]);
    const int g = clampByte(1 - darkness);
    return qRgb(g, g, g);
}

std::shared_ptr<TPDFColorSpace> PDFMakeColorSpace(TPDFReader &doc, TPDFObject *object, TPDFDictionary *resources,
                                                  int depth)
{
    // Names, Indexed bases, alternates and resource lookups recurse; past eight levels the space
    // is refused with an exception, which ends cycles through the ColorSpace resource dictionary.
    if (depth > 8)
        throw EPDFRenderError("Colour space nested too deeply");
    // Resolved once here, so the name and array tests below see the target object.
    object = doc.Resolve(object);
    if (auto *name = dynamic_cast<TPDFName *>(object)) {
        const std::string &n = name->Value;
        // Bare Cal* names carry no dictionary, so they draw as the matching device spaces.
        if (n == "DeviceGray" || n == "G" || n == "CalGray")
            return std::make_shared<TPDFDeviceGrayColorSpace>();
        if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB")
            return std::make_shared<TPDFDeviceRGBColorSpace>();
        if (n == "DeviceCMYK" || n == "CMYK" || n == "CalCMYK")
            return std::make_shared<TPDFDeviceCMYKColorSpace>();
        if (n == "Pattern")
            return std::make_shared<TPDFPatternColorSpace>();
        // Any other name is looked up in the resources' ColorSpace dictionary and parsed as
        // whatever it names; without resources or an entry the result is nullptr.
        if (resources) {
            if (auto *spaces = doc.ResolveAs<TPDFDictionary>(resources->Find("ColorSpace")))
                if (TPDFObject *named = spaces->Find(n))
                    return PDFMakeColorSpace(doc, named, resources, depth + 1);
        }
        return nullptr;
    }
    auto *array = dynamic_cast<TPDFArray *>(object);
    if (!array || array->Count() == 0)
        return nullptr;
    // The array's first element names its family; a non-name gives an empty string, matches
    // nothing and ends in nullptr.
    const std::string family = nameOf(doc, array->Item(0));
    if (family == "CalGray" || family == "CalRGB") {
        // Drawn calibrated; without a dictionary they are the device spaces.
        if (auto *d = doc.ResolveAs<TPDFDictionary>(array->Count() > 1 ? array->Item(1) : nullptr)) {
            // Each key keeps its default when missing or short: white point, unit gammas, identity
            // matrix. CalGray reads one gamma value, CalRGB three.
            const int n = family == "CalGray" ? 1 : 3;
            std::array<double, 3> white = {0.9505, 1.0, 1.089}, gamma = {1, 1, 1};
            std::array<double, 9> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            if (const auto w = numbersOf(doc, d->Find("WhitePoint")); w.size() >= 3)
                std::copy(w.begin(), w.begin() + 3, white.begin());
            const auto g = numbersOf(doc, d->Find("Gamma"));
            if (n == 1 && !g.empty())
                gamma[0] = g[0];
            else if (n == 3 && g.size() >= 3)
                std::copy(g.begin(), g.begin() + 3, gamma.begin());
            if (const auto m = numbersOf(doc, d->Find("Matrix")); m.size() >= 9)
                std::copy(m.begin(), m.begin() + 9, matrix.begin());
            return std::make_shared<TPDFCalibratedColorSpace>(n, white, gamma, matrix);
        }
    }
    // Also reached by CalGray or CalRGB arrays without a dictionary, and by device names written
    // as one-element arrays.
    if (family == "DeviceGray" || family == "CalGray" || family == "G")
        return std::make_shared<TPDFDeviceGrayColorSpace>();
    if (family == "DeviceRGB" || family == "CalRGB" || family == "RGB")
        return std::make_shared<TPDFDeviceRGBColorSpace>();
    if (family == "DeviceCMYK" || family == "CalCMYK" || family == "CMYK")
        return std::make_shared<TPDFDeviceCMYKColorSpace>();
    if (family == "Lab") {
        double white[3] = {0.9505, 1.0, 1.089}, range[4] = {-100, 100, -100, 100};
        // Missing or short WhitePoint and Range keep the defaults above; Range needs all four
        // values.
        if (auto *d = doc.ResolveAs<TPDFDictionary>(array->Item(1))) {
            auto w = numbersOf(doc, d->Find("WhitePoint"));
            if (w.size() >= 3)
                std::copy(w.begin(), w.begin() + 3, white);
            auto r = numbersOf(doc, d->Find("Range"));
            if (r.size() >= 4)
                std::copy(r.begin(), r.begin() + 4, range);
        }
        return std::make_shared<TPDFCIELabColorSpace>(white, range);
    }
    if (family == "ICCBased") {
        auto *stream = doc.ResolveAs<TPDFDictionary>(array->Item(1));
        if (stream) {
            // An Alternate that parses wins; otherwise N picks a device space: 1 grey, 4 CMYK,
            // anything else (values outside 1..4 read as 3) RGB.
            if (TPDFObject *alternate = stream->Find("Alternate"))
                if (auto space = PDFMakeColorSpace(doc, alternate, resources, depth + 1))
                    return space;
            const int n = pdflimits::ToInt(numberOf(doc, stream->Find("N"), 3), 1, 4, 3);
            if (n == 1)
                return std::make_shared<TPDFDeviceGrayColorSpace>();
            if (n == 4)
                return std::make_shared<TPDFDeviceCMYKColorSpace>();
        }
        return std::make_shared<TPDFDeviceRGBColorSpace>();
    }
    if (family == "Indexed" || family == "I") {
        // Indexed needs base, hival and lookup; a pattern base is refused since its palette could
        // not be converted to colours.
        if (array->Count() < 4)
            return nullptr;
        auto base = PDFMakeColorSpace(doc, array->Item(1), resources, depth + 1);
        if (!base || base->IsPattern())
            return nullptr;
        std::string lookup;
        // The lookup may be a string or a stream; any other object leaves it empty, so every
        // palette entry reads as zeros.
        TPDFObject *table = doc.Resolve(array->Item(3));
        if (auto *s = dynamic_cast<TPDFString *>(table))
            lookup = s->Value;
        else if (auto *d = dynamic_cast<TPDFDictionary *>(table); d && d->GetStreamState() != pssNone)
            lookup = doc.StreamData(*d);
        return std::make_shared<TPDFIndexedColorSpace>(
            base, pdflimits::ClampToInt(numberOf(doc, array->Item(2), 0), 0, 255), lookup);
    }
    if (family == "Separation" || family == "DeviceN") {
        int components = 1;
        bool none = false;
        if (family == "DeviceN") {
            // DeviceN has one component per colourant name, limited to 1..32 so the 32-slot tint
            // buffers suffice; Separation always has one.
            auto *names = doc.ResolveAs<TPDFArray>(array->Item(1));
            components = names ? std::clamp(names->Count(), 1, 32) : 1;
        } else {
            none = nameOf(doc, array->Item(1)) == "None";
        }
        // Alternate and tint function are optional; TPDFTintColorSpace falls back to grey when
        // either is missing or they disagree.
        auto alternate = array->Count() > 2 ? PDFMakeColorSpace(doc, array->Item(2), resources, depth + 1) : nullptr;
        auto tint = array->Count() > 3 ? TPDFFunction::Make(doc, array->Item(3)) : nullptr;
        return std::make_shared<TPDFTintColorSpace>(components, alternate, std::move(tint), none);
    }
    if (family == "Pattern")
        return std::make_shared<TPDFPatternColorSpace>();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Glyph names and embedded TrueType programs

std::shared_ptr<const TTextSearchTrie> PDFDataTable(const std::string &name, std::string &problem)
{
    // A failure to load the table becomes a message in problem and a null result, leaving the
    // caller to decide how to report it; no exception escapes.
    try {
        return TTextSearchTrie::PDFData(name);
    } catch (const std::exception &e) {
        problem = e.what();
        return nullptr;
    }
}

std::optional<std::string> PDFStandardFontTable(std::string baseFont)
{
    // Matches exact base names only, so a subset-prefixed name misses. An empty table name marks
    // the Courier family, whose widths are fixed and need no table; unknown fonts give nullopt.
    static const std::map<std::string, std::string, std::less<>> tables = {
        {"Courier", ""},
        {"Courier-Bold", ""},
        {"Courier-Oblique", ""},
        {"Courier-BoldOblique", ""},
        {"CourierNew", ""},
        {"CourierNew,Bold", ""},
        {"CourierNew,Italic", ""},
        {"CourierNew,BoldItalic", ""},
        {"Helvetica", "HELVETICA"},
        {"Helvetica-Bold", "HELVETICABOLD"},
        {"Helvetica-Oblique", "HELVETICAOBLIQUE"},
        {"Helvetica-BoldOblique", "HELVETICABOLDOBLIQUE"},
        {"Arial", "HELVETICA"},
        {"Arial,Bold", "HELVETICABOLD"},
        {"Arial,Italic", "HELVETICAOBLIQUE"},
        {"Arial,BoldItalic", "HELVETICABOLDOBLIQUE"},
        {"Times-Roman", "TIMESROMAN"},
        {"Times-Bold", "TIMESBOLD"},
        {"Times-Italic", "TIMESITALIC"},
        {"Times-BoldItalic", "TIMESBOLDITALIC"},
        {"TimesNewRoman", "TIMESROMAN"},
        {"TimesNewRoman,Bold", "TIMESBOLD"},
        {"TimesNewRoman,Italic", "TIMESITALIC"},
        {"TimesNewRoman,BoldItalic", "TIMESBOLDITALIC"},
        {"Symbol", "SYMBOL"},
        {"ZapfDingbats", "ZAPFDINGBATS"},
    };
    auto it = tables.find(baseFont);
    if (it == tables.end())
        return std::nullopt;
    return it->second;
}

char32_t PDFGlyphNameToUnicode(const std::string &fullName)
{
    // Anything after the first dot is dropped, so "A.sc" looks up "A"; a name starting with a dot
    // becomes empty and gives 0.
    std::string name = fullName.substr(0, fullName.find('.'));
    if (name.empty())
        return 0;
    // The glyph-name table is consulted first; the uniXXXX and uXXXX forms below are tried only
    // when it is unavailable or has no entry.
    std::string problem;
    if (auto glyphs = PDFDataTable("GLYPHS", problem))
        if (auto c = glyphs->Find(name))
            return static_cast<char32_t>(*c);
    // Parses exactly len hex digits starting at from; too few characters or any non-hex digit
    // gives -1.
    auto hex = [](const std::string &s, std::size_t from, std::size_t len) -> long {
        if (s.size() < from + len)
            return -1;
        long v = 0;
        for (std::size_t i = from; i < from + len; ++i) {
            const char c = s[i];
            const int d = HexDigitValue(static_cast<unsigned char>(c));
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    };
    // Only the four digits after "uni" are read: "uni0041" gives U+0041, and "uni00410042" also
    // gives U+0041.
    if (name.rfind("uni", 0) == 0 && name.size() >= 7) {
        const long v = hex(name, 3, 4);
        if (v >= 0)
            return static_cast<char32_t>(v);
    }
    // Four to six hex digits after "u", accepted up to 0x10FFFF: "u1F600" gives U+1F600.
    if (name[0] == 'u' && name.size() >= 5 && name.size() <= 7) {
        const long v = hex(name, 1, name.size() - 1);
        if (v >= 0 && v <= 0x10FFFF)
            return static_cast<char32_t>(v);
    }
    // 0 means no Unicode value is known; callers fall back to ToUnicode or the code itself.
    return 0;
}

namespace {

// Big-endian reads for sfnt and cmap fields, CIDToGIDMap entries and two-byte codes; callers check
// bounds before calling.
uint16_t be16(const char *p)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1]));
}

uint32_t be32(const char *p) { return static_cast<uint32_t>(be16(p)) << 16 | be16(p + 2); }

// Counter for unique font names, atomic so fonts may be built on several threads.
std::atomic<unsigned> g_fontSerial{0};

} // namespace

TEmbeddedTTFont::TEmbeddedTTFont(const std::string &data, const std::string &fontName)
{
    // The table directory must name the tables every TrueType rasteriser needs.
    bool head = false, hhea = false, maxp = false;
    if (data.size() >= 12) {
        // The table count sits at offset 4 of the sfnt header, and 16-byte table records begin at
        // offset 12 with their four-letter tag; records past the data are not read.
        const unsigned tables = be16(data.data() + 4);
        for (unsigned i = 0; i < tables && 12 + 16 * (i + 1) <= data.size(); ++i) {
            const std::string tag = data.substr(12 + 16 * i, 4);
            head |= tag == "head";
            hhea |= tag == "hhea";
            maxp |= tag == "maxp";
        }
    }
    if (!head)
        throw EPDFRenderError("No head found in embedded font " + fontName);
    if (!hhea)
        throw EPDFRenderError("No hhea found in embedded font " + fontName);
    if (!maxp)
        throw EPDFRenderError("No maxp found in embedded font " + fontName);
    char unique[16];
    // "X" plus eight hex digits; fetch_add returns the old value, so the first font built is
    // X00000001.
    std::snprintf(unique, sizeof unique, "X%8.8x", g_fontSerial.fetch_add(1) + 1);
    m_uniqueName = unique;
    // Loaded at pixel size 1000 so advances and paths come out in thousandths of an em, the unit
    // of PDF widths.
    m_font.loadFromData(QByteArray(data.data(), static_cast<qsizetype>(data.size())), 1000, QFont::PreferNoHinting);
    if (!m_font.isValid())
        throw EPDFRenderError("Embedded font cannot be loaded: " + fontName);
    // The cmap comes from the loaded font, so it is read only after Qt accepted the program.
    ReadCmap(m_font.fontTable("cmap"));
}

void TEmbeddedTTFont::ReadCmap(const QByteArray &table)
{
    const char *t = table.constData();
    const std::size_t size = static_cast<std::size_t>(table.size());
    if (size < 4)
        return;
    // cmap header: the record count at offset 2, then 8-byte records of platform, encoding and a
    // 32-bit offset from the table start.
    const unsigned count = be16(t + 2);
    for (unsigned i = 0; i < count && 4 + 8 * (i + 1) <= size; ++i) {
        const unsigned platform = be16(t + 4 + 8 * i), encoding = be16(t + 6 + 8 * i);
        const std::size_t offset = be32(t + 8 + 8 * i);
        std::unordered_map<unsigned, unsigned> *target = nullptr;
        // (3,1) and (3,10) feed the Unicode map, (3,0) the symbol map, (1,0) the Macintosh map;
        // once a map has entries, later subtables for it are skipped.
        if (platform == 3 && (encoding == 1 || encoding == 10))
            target = &m_cmap31;
        else if (platform == 3 && encoding == 0)
            target = &m_cmap30;
        else if (platform == 1 && encoding == 0)
            target = &m_cmap10;
        if (!target || offset + 6 > size || !target->empty())
            continue;
        const char *s = t + offset;
        const unsigned format = be16(s);
        // Format 0: 256 one-byte glyph ids at offset 6, code c mapping to s[6+c].
        if (format == 0 && offset + 262 <= size) {
            for (unsigned c = 0; c < 256; ++c)
                (*target)[c] = static_cast<unsigned char>(s[6 + c]);
        } else if (format == 4) {
            // The declared length is cut to what remains of the table, so later reads stay inside
            // it.
            const std::size_t length = std::min<std::size_t>(be16(s + 2), size - offset);
            // segCountX2 at offset 6 is halved; the four parallel arrays (end codes at 14, a
            // two-byte pad, start codes, deltas, range offsets) must fit within the length.
            const unsigned segments = be16(s + 6) / 2;
            if (14 + 8 * segments + 2 > length)
                continue;
            const char *ends = s + 14, *starts = ends + 2 * segments + 2, *deltas = starts + 2 * segments,
                       *ranges = deltas + 2 * segments;
            for (unsigned k = 0; k < segments; ++k) {
                const unsigned end = be16(ends + 2 * k), start = be16(starts + 2 * k);
                const unsigned delta = be16(deltas + 2 * k), rangeOffset = be16(ranges + 2 * k);
                // Stopping at 0xFFFF keeps the unsigned counter from wrapping when a segment ends
                // there.
                for (unsigned c = start; c <= end && c != 0xFFFF; ++c) {
                    unsigned glyph;
                    if (rangeOffset == 0) {
                        // Delta arithmetic is modulo 65536: code 0x41 with delta 0xFFE3 (-29)
                        // gives glyph 0x24.
                        glyph = (c + delta) & 0xFFFF;
                    } else {
                        // idRangeOffset counts bytes from its own slot, so the glyph id lies at
                        // that slot's offset + rangeOffset + 2*(c - start) from the subtable
                        // start.
                        const std::size_t at =
                            static_cast<std::size_t>(ranges + 2 * k - s) + rangeOffset + 2 * (c - start);
                        // An index past the subtable ends this segment; codes already read stay.
                        if (at + 2 > length)
                            break;
                        glyph = be16(s + at);
                        // Glyph 0 from the array means missing and is not shifted by the delta.
                        if (glyph)
                            glyph = (glyph + delta) & 0xFFFF;
                    }
                    // Glyph 0 is never stored, so an unmapped code misses the lookup and returns 0
                    // the same way.
                    if (glyph)
                        (*target)[c] = glyph;
                }
            }
        } else if (format == 6) {
            // Format 6: entryCount glyph ids for consecutive codes from firstCode; entries past
            // the table end are skipped.
            const unsigned first = be16(s + 6), n = be16(s + 8);
            for (unsigned k = 0; k < n && offset + 10 + 2 * (k + 1) <= size; ++k)
                (*target)[first + k] = be16(s + 10 + 2 * k);
        } else if (format == 12 && offset + 16 <= size) {
            // Format 12: 12-byte groups of start code, end code and start glyph from offset 16; at
            // most 65536 groups and 65536 codes per group are expanded, bounding the map's size.
            const uint32_t groups = be32(s + 12);
            for (uint32_t g = 0; g < groups && offset + 16 + 12 * (g + 1) <= size && g < 65536; ++g) {
                const uint32_t start = be32(s + 16 + 12 * g), end = be32(s + 20 + 12 * g),
                               glyph = be32(s + 24 + 12 * g);
                for (uint32_t c = start; c <= end && c - start < 65536; ++c)
                    (*target)[c] = glyph + (c - start);
            }
        }
    }
}

unsigned TEmbeddedTTFont::GlyphForUnicode(char32_t unicode) const
{
    // Unicode lookups use only the (3,1)/(3,10) map; 0 means no glyph.
    auto it = m_cmap31.find(unicode);
    return it != m_cmap31.end() ? it->second : 0;
}

unsigned TEmbeddedTTFont::GlyphForSymbolCode(unsigned code) const
{
    // Symbol fonts often place glyphs at 0xF000 plus the code, so code 0x41 is tried as 0x41,
    // 0xF041, 0xF141 and 0xF241 in the (3,0) map, then as is in the Macintosh and Unicode maps.
    for (unsigned candidate : {code, 0xF000 | code, 0xF100 | code, 0xF200 | code}) {
        auto it = m_cmap30.find(candidate);
        if (it != m_cmap30.end())
            return it->second;
    }
    auto it = m_cmap10.find(code);
    if (it != m_cmap10.end())
        return it->second;
    it = m_cmap31.find(code);
    return it != m_cmap31.end() ? it->second : 0;
}

// ---------------------------------------------------------------------------------------------
// Fonts

std::vector<TPDFCharCode> TPDFResFont::Codes(const std::string &bytes) const
{
    // Simple fonts: each byte is one code of length 1, so n bytes give n codes.
    std::vector<TPDFCharCode> codes;
    codes.reserve(bytes.size());
    for (unsigned char c : bytes)
        codes.push_back({c, 1});
    return codes;
}

const QPainterPath *TPDFResFont::CachedOutline(unsigned code, unsigned glyph, const QRawFont &font)
{
    // Cached by code, with empty paths cached too, so a missing glyph is looked up once and
    // afterwards answers nullptr.
    auto it = m_outlines.find(code);
    if (it != m_outlines.end())
        return it->second.isEmpty() ? nullptr : &it->second;
    QPainterPath path;
    // Glyph paths come in units of a 1000-pixel font with y down; scaling by 0.001 and -0.001
    // gives glyph-space units with y up.
    if (font.isValid() && glyph)
        path = QTransform::fromScale(0.001, -0.001).map(font.pathForGlyph(glyph));
    // The caller uses an outline before asking for the next, so a full cache may start over.
    if (m_outlines.size() >= pdflimits::kGlyphCacheEntries)
        m_outlines.clear();
    // The path is stored first and the pointer refers into the cache, not to the local.
    auto &stored = m_outlines[code] = path;
    return stored.isEmpty() ? nullptr : &stored;
}

namespace {

// Installed family for a PDF font name: the standard 14 by their names, others by the name
// itself (fontconfig substitutes), "Arial" when nothing is known.
QRawFont installedFont(std::string baseName, bool bold, bool italic, bool fixedPitch, bool serif)
{
    // A subset prefix is six characters and "+", so "ABCDEF+Garamond" becomes "Garamond"; a "+"
    // elsewhere stays.
    const std::size_t plus = baseName.find('+');
    if (plus == 6)
        baseName = baseName.substr(7);
    std::string lower = baseName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Weight and slant words in the name can add bold or italic but never remove what the caller
    // passed.
    bold = bold || lower.find("bold") != std::string::npos || lower.find("black") != std::string::npos ||
           lower.find("heavy") != std::string::npos;
    italic = italic || lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos;
    QString family;
    // Keyword families are tested in this order, so "TimesMono" picks Courier; fixed pitch from
    // the descriptor also picks Courier.
    if (lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos || fixedPitch)
        family = "Courier";
    else if (lower.find("times") != std::string::npos || lower.find("roman") != std::string::npos)
        family = "Times";
    else if (lower.find("helvetica") != std::string::npos || lower.find("arial") != std::string::npos)
        family = "Helvetica";
    else if (lower.find("symbol") != std::string::npos)
        family = "Symbol";
    else if (lower.find("dingbats") != std::string::npos)
        family = "Dingbats";
    else {
        // Otherwise the name up to the first "," or "-" is requested, e.g. "Garamond-Bold" asks
        // for "Garamond"; an empty head means "Arial", or "Times" for a serif font.
        std::string plain = baseName.substr(0, baseName.find_first_of(",-"));
        family = QString::fromStdString(plain.empty() ? "Arial" : plain);
        if (serif && plain.empty())
            family = "Times";
    }
    QFont font(family);
    // The style hint lets the font system pick a similar family when the named one is not
    // installed.
    font.setStyleHint(fixedPitch ? QFont::Monospace : serif ? QFont::Serif : QFont::SansSerif, QFont::PreferOutline);
    font.setBold(bold);
    font.setItalic(italic);
    // Pixel size 1000 makes advances come out in thousandths, matching PDF widths and the 0.001
    // outline scale.
    font.setPixelSize(1000);
    font.setHintingPreference(QFont::PreferNoHinting);
    QRawFont raw = QRawFont::fromFont(font);
    // If no usable font came back, Arial with the same bold and italic is tried; the result may
    // still be invalid, which callers test with isValid.
    if (!raw.isValid()) {
        QFont fallback("Arial");
        fallback.setPixelSize(1000);
        fallback.setBold(bold);
        fallback.setItalic(italic);
        raw = QRawFont::fromFont(fallback);
    }
    return raw;
}

void applyEncoding(TPDFReader &doc, TPDFObject *encoding, std::string (&names)[256], bool &hasEncoding)
{
    // Encoding may be a name, a dictionary with BaseEncoding and Differences, or absent; absent
    // leaves names unchanged.
    encoding = doc.Resolve(encoding);
    std::string base;
    TPDFArray *differences = nullptr;
    if (auto *n = dynamic_cast<TPDFName *>(encoding)) {
        base = n->Value;
    } else if (auto *d = dynamic_cast<TPDFDictionary *>(encoding)) {
        base = nameOf(doc, d->Find("BaseEncoding"));
        differences = doc.ResolveAs<TPDFArray>(d->Find("Differences"));
    }
    // A base that names a known table replaces all 256 names; otherwise the names already there
    // (the font's built-in ones) stay.
    if (const char *const *table = pdfenc::Encoding(base)) {
        hasEncoding = true;
        for (int i = 0; i < 256; ++i)
            names[i] = table[i];
    }
    if (differences) {
        hasEncoding = true;
        // A number sets the next code, each name fills it and advances. Example: [32 /space
        // /exclam 65 /A] sets codes 32, 33 and 65.
        int code = 0;
        for (int i = 0; i < differences->Count(); ++i) {
            TPDFObject *item = doc.Resolve(differences->Item(i));
            if (auto *n = dynamic_cast<TPDFNumeric *>(item)) {
                // Codes are 0..255; any other number names no code until the next number.
                const long double v = n->AsFloat();
                // Setting code to 256 skips the following names until the next number; the counter
                // keeps growing without being used.
                code = v >= 0 && v < 256 ? static_cast<int>(v) : 256;
            } else if (auto *name = dynamic_cast<TPDFName *>(item)) {
                if (code >= 0 && code < 256)
                    names[code] = name->Value;
                ++code;
            }
        }
    }
}

// ToUnicode CMaps: "bfchar" and "bfrange" sections.
std::unordered_map<unsigned, char32_t> readToUnicode(TPDFReader &doc, TPDFObject *object)
{
    std::unordered_map<unsigned, char32_t> map;
    auto *stream = doc.ResolveAs<TPDFDictionary>(object);
    if (!stream || stream->GetStreamState() == pssNone)
        return map;
    std::string data;
    try {
        data = doc.StreamData(*stream);
    } catch (const std::exception &) {
        return map;
    }
    // Source codes are read big-endian from up to four bytes: <0102> gives 0x0102.
    auto codeOf = [](const std::string &s) {
        unsigned v = 0;
        for (std::size_t i = 0; i < s.size() && i < 4; ++i)
            v = v << 8 | static_cast<unsigned char>(s[i]);
        return v;
    };
    // Destinations are UTF-16BE and only the first character is kept: <D83DDE00> gives 0x1F600, a
    // lone byte reads as itself, an empty string gives 0.
    auto unicodeOf = [](const std::string &s) -> char32_t {
        if (s.size() >= 4) {
            const unsigned hi = static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
            const unsigned lo = static_cast<unsigned char>(s[2]) << 8 | static_cast<unsigned char>(s[3]);
            if (hi >= 0xD800 && hi < 0xDC00 && lo >= 0xDC00 && lo < 0xE000)
                return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        }
        if (s.size() >= 2)
            return static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]);
        return s.empty() ? 0 : static_cast<unsigned char>(s[0]);
    };
    try {
        TPDFLexer lexer(data);
        std::vector<TPDFToken> operands;
        // The token count bounds the work on a stream that never ends its tokens.
        for (int guard = 0; guard < 1000000; ++guard) {
            TPDFToken t = lexer.Next();
            if (t.Kind == TPDFTokenKind::End)
                break;
            if (t.Kind == TPDFTokenKind::Keyword && t.Text == "endbfchar") {
                // bfchar operands pair up as source and destination; an odd one left over is
                // dropped.
                for (std::size_t i = 0; i + 1 < operands.size(); i += 2)
                    map[codeOf(operands[i].Text)] = unicodeOf(operands[i + 1].Text);
                operands.clear();
            } else if (t.Kind == TPDFTokenKind::Keyword && t.Text == "endbfrange") {
                // bfrange triples assign consecutive values: <0020> <0022> <0041> maps 0x20, 0x21,
                // 0x22 to U+0041..U+0043. Reversed ranges and ranges over 65536 codes are skipped.
                for (std::size_t i = 0; i + 2 < operands.size(); i += 3) {
                    const unsigned lo = codeOf(operands[i].Text), hi = codeOf(operands[i + 1].Text);
                    if (hi < lo || hi - lo > 65535)
                        continue;
                    const char32_t first = unicodeOf(operands[i + 2].Text);
                    // Counted, not compared against hi: a range ending at <FFFFFFFF> would wrap.
                    for (unsigned k = 0; k <= hi - lo; ++k)
                        map[lo + k] = first + k;
                }
                operands.clear();
            } else if (t.Kind == TPDFTokenKind::HexString || t.Kind == TPDFTokenKind::String) {
                operands.push_back(t);
            } else if (t.Kind == TPDFTokenKind::ArrayOpen) {
                // bfrange with an array of destinations: take the first as the start
                TPDFToken first = lexer.Next();
                while (true) {
                    TPDFToken n = lexer.Next();
                    if (n.Kind == TPDFTokenKind::ArrayClose || n.Kind == TPDFTokenKind::End)
                        break;
                }
                operands.push_back(first);
            } else if (t.Kind == TPDFTokenKind::Keyword) {
                operands.clear();
            }
        }
    } catch (const EPDFSyntaxError &) {
    }
    return map;
}

// An empty string means no program: no descriptor, no key, or not a stream.
std::string fontProgram(TPDFReader &doc, TPDFDictionary *descriptor, const char *key)
{
    if (!descriptor)
        return {};
    auto *stream = doc.ResolveAs<TPDFDictionary>(descriptor->Find(key));
    if (!stream || stream->GetStreamState() == pssNone)
        return {};
    return doc.StreamData(*stream);
}

} // namespace

TPDFResFontType1::TPDFResFontType1(TPDFReader &doc, TPDFDictionary *font, bool trueType) : m_trueType(trueType)
{
    Dictionary = font;
    // The steps run in order because later ones read what earlier ones set: program and glyph
    // names feed m_unicode, which the condensation pass reads through GlyphOf.
    const std::string baseFont = nameOf(doc, font->Find("BaseFont"));
    auto *descriptor = doc.ResolveAs<TPDFDictionary>(font->Find("FontDescriptor"));
    // Without a descriptor the flags default to 32, so the font counts as non-symbolic; flag value
    // 4 marks symbolic fonts.
    const int flags = descriptor ? fontFlags(doc, descriptor) : 32;
    m_symbolic = (flags & 4) != 0;

    // The font program first (embedded TrueType, embedded Type1/CFF, or later an installed family):
    // a Type1/CFF program's own encoding is the base of the codes.
    const std::string trueTypeProgram = fontProgram(doc, descriptor, "FontFile2");
    // FontFile2 takes precedence; FontFile and FontFile3 are tried only without it, and the first
    // that Qt loads supplies glyph names.
    bool embeddedType1 = false;
    if (trueTypeProgram.empty()) {
        for (const char *key : {"FontFile", "FontFile3"}) {
            std::string program = fontProgram(doc, descriptor, key);
            if (program.empty())
                continue;
            m_font.loadFromData(QByteArray(program.data(), static_cast<qsizetype>(program.size())), 1000,
                                QFont::PreferNoHinting);
            if (m_font.isValid()) {
                // Type1 and CFF programs store glyph names and built-in encoding in different
                // formats, hence two readers.
                m_programNames = std::string(key) == "FontFile" ? pdfenc::FontProgramNames::FromType1(program)
                                                                : pdfenc::FontProgramNames::FromCFF(program);
                embeddedType1 = true;
                break;
            }
        }
    }

    // Glyph names: the font's implicit encoding (an embedded program's built-in one), then "Encoding".
    std::string lower = baseFont;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Symbol and Dingbats fonts default to their own encodings, TrueType fonts to WinAnsi, others
    // to Standard.
    const char *const *builtin = pdfenc::Encoding(lower.find("symbol") != std::string::npos     ? "SymbolEncoding"
                                                  : lower.find("dingbats") != std::string::npos ? "ZapfDingbatsEncoding"
                                                  : trueType                                    ? "WinAnsiEncoding"
                                                                                                : "StandardEncoding");
    // An embedded program's own encoding, when it has one, replaces the default before Encoding is
    // applied on top.
    for (int i = 0; i < 256; ++i)
        m_names[i] = m_programNames.HasEncoding() ? m_programNames.EncodedName(static_cast<unsigned>(i)) : builtin[i];
    applyEncoding(doc, font->Find("Encoding"), m_names, m_hasEncoding);
    const auto toUnicode = readToUnicode(doc, font->Find("ToUnicode"));
    // Without the glyph-name table only uniXXXX and uXXXX names resolve; this is reported once per
    // font.
    if (std::string problem; !PDFDataTable("GLYPHS", problem))
        Diagnostics.push_back(problem + "; glyph names other than uniXXXX are not understood");
    for (int i = 0; i < 256; ++i) {
        // A glyph name's Unicode value wins; ToUnicode fills only codes whose names gave nothing.
        m_unicode[i] = PDFGlyphNameToUnicode(m_names[i]);
        if (!m_unicode[i]) {
            auto it = toUnicode.find(static_cast<unsigned>(i));
            m_unicode[i] = it != toUnicode.end() ? it->second : 0;
        }
    }

    if (auto *widths = doc.ResolveAs<TPDFArray>(font->Find("Widths"))) {
        m_hasWidths = true;
        // FirstChar is limited to ±2^24 so code - FirstChar cannot overflow; no more than 256
        // widths are kept.
        m_firstChar = pdflimits::ToInt(numberOf(doc, font->Find("FirstChar"), 0), -(1 << 24), 1 << 24, 0);
        for (int i = 0; i < widths->Count() && i < 256; ++i)
            m_widths.push_back(numberOf(doc, widths->Item(i)));
    }
    if (descriptor && descriptor->Find("MissingWidth")) {
        m_missingWidth = numberOf(doc, descriptor->Find("MissingWidth"), 0);
        m_hasMissingWidth = true;
    }

    // TEmbeddedTTFont throws when required tables are missing or Qt rejects the program, failing
    // the whole font.
    if (!trueTypeProgram.empty()) {
        m_embedded = std::make_unique<TEmbeddedTTFont>(trueTypeProgram, baseFont);
        // An embedded TrueType program makes the font TrueType whatever its Subtype.
        m_trueType = true;
        return;
    }
    // Embedded Type1/CFF glyphs are used as they are, with no standard metrics and no
    // condensation.
    if (embeddedType1) {
        m_fontIsEmbedded = true;
        return;
    }
    // A standard font drawn with an installed family keeps the standard metrics, whatever the
    // substitute's own advances.
    if (auto table = PDFStandardFontTable(baseFont)) {
        std::string problem;
        if (table->empty())
            m_standard = true; // Courier
        else if ((m_standardWidths = PDFDataTable(*table, problem)))
            m_standard = true;
        else
            Diagnostics.push_back(problem + "; the installed font's widths are used");
    }
    // Bold from FontWeight of 600 or more or flag 0x40000, italic from flag 64, fixed pitch from
    // flag 1, serif from flag 2.
    const double weight = descriptor ? numberOf(doc, descriptor->Find("FontWeight"), 400) : 400;
    m_font = installedFont(baseFont, weight >= 600 || (flags & 0x40000), (flags & 64) != 0, (flags & 1) != 0,
                           (flags & 2) != 0);
    // A substitute wider than the font it stands for is condensed until each of its lower-case
    // letters fits the document's width for it, so that glyphs placed at those widths neither
    // overlap nor hide the spaces.
    if (m_hasWidths && m_font.isValid()) {
        // Example: a document width of 500 for "m" against a substitute advance of 600 gives
        // 0.833; the smallest ratio over a..z is kept, applied only below 0.95 and never below
        // 0.25.
        double ratio = 1;
        for (unsigned code = 0; code < 256; ++code) {
            // Only codes that map to a..z, have a positive declared width and find a glyph count.
            const int index = static_cast<int>(code) - m_firstChar;
            if (m_unicode[code] < U'a' || m_unicode[code] > U'z' || index < 0 ||
                index >= static_cast<int>(m_widths.size()) || m_widths[static_cast<std::size_t>(index)] <= 0)
                continue;
            const unsigned glyph = GlyphOf(code);
            const QList<QPointF> advances =
                glyph ? m_font.advancesForGlyphIndexes(QList<quint32>{glyph}) : QList<QPointF>();
            if (advances.isEmpty() || advances.front().x() <= 0)
                continue;
            // The advance is scaled by 1000/pixelSize into thousandths, the unit of Widths.
            ratio = std::min(ratio, m_widths[static_cast<std::size_t>(index)] /
                                        (advances.front().x() * 1000.0 / m_font.pixelSize()));
        }
        if (ratio < 0.95)
            m_condensation = std::max(0.25, ratio);
    }
}

unsigned TPDFResFontType1::GlyphOf(unsigned code) const
{
    // Simple fonts have one-byte codes, so a larger code has no glyph.
    if (code > 255)
        return 0;
    if (m_embedded) {
        // A symbolic TrueType font is addressed by its codes; a text font by Unicode.
        if (m_symbolic || !m_embedded->HasUnicodeCmap() || (!m_hasEncoding && m_symbolic)) {
            if (unsigned g = m_embedded->GlyphForSymbolCode(code))
                return g;
        }
        // Then the Unicode value from names or ToUnicode; the last resort repeats the symbol
        // lookup, which also tries the Macintosh and Unicode maps with the raw code.
        if (m_unicode[code])
            if (unsigned g = m_embedded->GlyphForUnicode(m_unicode[code]))
                return g;
        return m_embedded->GlyphForSymbolCode(code);
    }
    // An embedded program is addressed by glyph name; Unicode serves names it does not have.
    if (m_fontIsEmbedded && !m_names[code].empty())
        if (unsigned g = m_programNames.Glyph(m_names[code]))
            return g;
    // Installed fonts, and embedded names the program lacks, go through Unicode and Qt's
    // character-to-glyph mapping.
    char32_t unicode = m_unicode[code];
    if (!unicode && !m_fontIsEmbedded)
        unicode = code; // unknown names in installed fonts: try the code itself
    if (!unicode)
        return 0;
    const QString text = QString::fromUcs4(&unicode, 1);
    const QList<quint32> glyphs = m_font.glyphIndexesForString(text);
    return glyphs.isEmpty() ? 0 : glyphs.front();
}

std::optional<double> TPDFResFontType1::StandardWidth(unsigned code) const
{
    // m_standard is set only for standard fonts drawn with an installed family, so only they
    // answer here.
    if (!m_standard || code > 255)
        return std::nullopt;
    if (!m_standardWidths) // the Courier family: fixed pitch
        return 600;
    // Looked up by glyph name, so a code renamed by Differences gets the standard width of its new
    // name; unknown names give nullopt.
    if (auto width = m_standardWidths->Find(m_names[code]))
        return *width;
    return std::nullopt;
}

double TPDFResFontType1::Width(unsigned code) const
{
    // Order: the document's Widths, then MissingWidth or the standard width, then the glyph's own
    // advance. Example: FirstChar 32 and code 65 read Widths[33].
    if (m_hasWidths) {
        const int index = static_cast<int>(code) - m_firstChar;
        if (index >= 0 && index < static_cast<int>(m_widths.size()))
            return m_widths[static_cast<std::size_t>(index)];
        // Outside the font's own widths a standard font still has its standard metrics.
        if (m_hasMissingWidth || !m_standard)
            return m_missingWidth;
    }
    if (auto width = StandardWidth(code))
        return *width;
    // No standard width known: the installed family's own advance.
    const QRawFont &font = m_embedded ? m_embedded->Font() : m_font;
    const unsigned glyph = GlyphOf(code);
    // No glyph or no usable font falls back to m_missingWidth.
    if (!glyph || !font.isValid())
        return m_missingWidth;
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
    return advances.isEmpty() ? m_missingWidth : advances.front().x() * 1000.0 / font.pixelSize();
}

const QPainterPath *TPDFResFontType1::Outline(unsigned code)
{
    // Embedded TrueType glyphs come from that program; all others from m_font, embedded Type1/CFF
    // or installed.
    return CachedOutline(code, GlyphOf(code), m_embedded ? m_embedded->Font() : m_font);
}

TPDFResFontType0::TPDFResFontType0(TPDFReader &doc, TPDFDictionary *font)
{
    Dictionary = font;
    const std::string baseFont = nameOf(doc, font->Find("BaseFont"));
    TPDFDictionary *cidFont = nullptr;
    if (auto *descendants = doc.ResolveAs<TPDFArray>(font->Find("DescendantFonts")))
        cidFont = doc.ResolveAs<TPDFDictionary>(descendants->Item(0));
    if (!cidFont)
        throw EPDFRenderError("Type0 font without descendant font: " + baseFont);
    // DW defaults to 1000 when absent or not a number.
    m_defaultWidth = numberOf(doc, cidFont->Find("DW"), 1000);
    if (auto *w = doc.ResolveAs<TPDFArray>(cidFont->Find("W"))) {
        // Two forms alternate: "c [w1 w2 ...]" for consecutive CIDs and "cfirst clast w" for a
        // run. Example: [1 [500 600] 10 20 300] gives 1→500, 2→600 and 10..20→300.
        for (int i = 0; i + 1 < w->Count();) {
            // The starting CID is clamped to 0..0xFFFF before use.
            const unsigned first = static_cast<unsigned>(pdflimits::ClampToInt(numberOf(doc, w->Item(i)), 0, 0xFFFF));
            TPDFObject *next = doc.Resolve(w->Item(i + 1));
            if (auto *list = dynamic_cast<TPDFArray *>(next)) {
                for (int k = 0; k < list->Count() && k < 65536; ++k)
                    m_widths[first + static_cast<unsigned>(k)] = numberOf(doc, list->Item(k));
                i += 2;
            } else if (i + 2 < w->Count()) {
                const unsigned last = static_cast<unsigned>(pdflimits::ClampToInt(numberOf(doc, next), 0, 0xFFFF));
                const double width = numberOf(doc, w->Item(i + 2));
                for (unsigned c = first; c <= last && c - first < 65536; ++c)
                    m_widths[c] = width;
                i += 3;
            } else {
                // A lone trailing number ends parsing; widths read so far stay.
                break;
            }
        }
    }
    // Only a stream is a map; the name Identity is no dictionary and leaves m_cidToGid empty,
    // which Outline takes as CID equals glyph.
    if (auto *map = doc.ResolveAs<TPDFDictionary>(cidFont->Find("CIDToGIDMap"));
        map && map->GetStreamState() != pssNone) {
        const std::string data = doc.StreamData(*map);
        // Two bytes per CID, big-endian; an odd trailing byte is ignored.
        m_cidToGid.resize(data.size() / 2);
        for (std::size_t i = 0; i < m_cidToGid.size(); ++i)
            m_cidToGid[i] = be16(data.data() + 2 * i);
    }
    m_toUnicode = readToUnicode(doc, font->Find("ToUnicode"));
    auto *descriptor = doc.ResolveAs<TPDFDictionary>(cidFont->Find("FontDescriptor"));
    // Embedded TrueType first, then CFF if Qt loads it, else an installed family; a CFF that fails
    // to load falls through to the installed font.
    if (std::string tt = fontProgram(doc, descriptor, "FontFile2"); !tt.empty()) {
        m_embedded = std::make_unique<TEmbeddedTTFont>(tt, baseFont);
        return;
    }
    if (std::string cff = fontProgram(doc, descriptor, "FontFile3"); !cff.empty()) {
        m_font.loadFromData(QByteArray(cff.data(), static_cast<qsizetype>(cff.size())), 1000, QFont::PreferNoHinting);
        m_fontIsEmbedded = m_font.isValid();
        if (m_fontIsEmbedded)
            return;
    }
    const int flags = descriptor ? fontFlags(doc, descriptor) : 32;
    // Bold here comes only from words in the name, which installedFont checks.
    m_font = installedFont(baseFont, false, (flags & 64) != 0, (flags & 1) != 0, (flags & 2) != 0);
}

std::vector<TPDFCharCode> TPDFResFontType0::Codes(const std::string &bytes) const
{
    std::vector<TPDFCharCode> codes;
    codes.reserve(bytes.size() / 2 + 1);
    // Two-byte big-endian codes: bytes 00 41 00 give one code 0x0041; an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        codes.push_back({be16(bytes.data() + i), 2});
    return codes;
}

double TPDFResFontType0::Width(unsigned code) const
{
    auto it = m_widths.find(code);
    // CIDs absent from W take DW.
    return it != m_widths.end() ? it->second : m_defaultWidth;
}

const QPainterPath *TPDFResFontType0::Outline(unsigned code)
{
    if (m_embedded) {
        // Without a map the CID is the glyph index; a CID past the map's end gets glyph 0 and so
        // no outline.
        const unsigned glyph = m_cidToGid.empty() ? code : code < m_cidToGid.size() ? m_cidToGid[code] : 0;
        return CachedOutline(code, glyph, m_embedded->Font());
    }
    // An embedded CFF program is addressed with the CID as glyph index.
    if (m_fontIsEmbedded)
        return CachedOutline(code, code, m_font);
    // Not embedded: through Unicode into an installed family.
    auto it = m_toUnicode.find(code);
    unsigned glyph = 0;
    // Codes without a ToUnicode entry get glyph 0 and are cached as having no outline.
    if (it != m_toUnicode.end()) {
        const char32_t u = it->second;
        const QList<quint32> glyphs = m_font.glyphIndexesForString(QString::fromUcs4(&u, 1));
        glyph = glyphs.isEmpty() ? 0 : glyphs.front();
    }
    return CachedOutline(code, glyph, m_font);
}

TPDFResFontType3::TPDFResFontType3(TPDFReader &doc, TPDFDictionary *font) : m_doc(&doc)
{
    Dictionary = font;
    bool hasEncoding = false;
    // Type3 fonts start with no names, so only Encoding fills m_names, and codes it leaves empty
    // have no CharProc.
    applyEncoding(doc, font->Find("Encoding"), m_names, hasEncoding);
    m_charProcs = doc.ResolveAs<TPDFDictionary>(font->Find("CharProcs"));
    m_resources = doc.ResolveAs<TPDFDictionary>(font->Find("Resources"));
    const auto m = numbersOf(doc, font->Find("FontMatrix"));
    // FontMatrix defaults to a 0.001 scale; fewer than six numbers also take the default.
    m_matrix = m.size() >= 6 ? QTransform(m[0], m[1], m[2], m[3], m[4], m[5]) : QTransform(0.001, 0, 0, 0.001, 0, 0);
    m_firstChar = pdflimits::ToInt(numberOf(doc, font->Find("FirstChar"), 0), -(1 << 24), 1 << 24, 0);
    m_widths = numbersOf(doc, font->Find("Widths"));
}

double TPDFResFontType3::Width(unsigned code) const
{
    // Codes outside FirstChar..FirstChar+count-1 have width 0. Example: width 500 with the default
    // matrix gives 500*0.001*1000 = 500; only m11 of the matrix scales it.
    const int index = static_cast<int>(code) - m_firstChar;
    if (index < 0 || index >= static_cast<int>(m_widths.size()))
        return 0;
    // Glyph space widths through the font matrix, in thousandths of text space.
    return m_widths[static_cast<std::size_t>(index)] * m_matrix.m11() * 1000.0;
}

TPDFDictionary *TPDFResFontType3::CharProc(unsigned code) const
{
    // Glyph procedures are found by name through Encoding and resolved on each call; a missing
    // name or non-dictionary entry gives nullptr.
    if (code > 255 || !m_charProcs || m_names[code].empty())
        return nullptr;
    return m_doc->ResolveAs<TPDFDictionary>(m_charProcs->Find(m_names[code]));
}

std::shared_ptr<TPDFResFont> PDFMakeFont(TPDFReader &doc, TPDFDictionary *font, const std::string &name)
{
    const std::string subtype = nameOf(doc, font->Find("Subtype"));
    std::shared_ptr<TPDFResFont> result;
    // Any other Subtype, including a missing one, is built as a Type1-style font with trueType
    // false.
    if (subtype == "Type0")
        result = std::make_shared<TPDFResFontType0>(doc, font);
    else if (subtype == "Type3")
        result = std::make_shared<TPDFResFontType3>(doc, font);
    else if (subtype == "TrueType")
        result = std::make_shared<TPDFResFontTypeTT>(doc, font);
    else
        result = std::make_shared<TPDFResFontType1>(doc, font, false);
    // The resource name is set after construction, so constructors cannot use it.
    result->Name = name;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Images

namespace {

// Reads samples of `bits` bits from packed rows.
class SampleReader {
public:
    SampleReader(const std::string &data, std::size_t rowBytes) : m_data(data), m_rowBytes(rowBytes) {}
    // Rows start on whole bytes, and samples are packed most significant bit first. Example: 4
    // bits, index 3 is bit 12, byte 1 of the row, shift 8-4-4 = 0, the low nibble.
    unsigned Sample(int row, std::size_t index, int bits) const
    {
        const std::size_t bit = index * bits;
        const std::size_t at = static_cast<std::size_t>(row) * m_rowBytes + bit / 8;
        // 16-bit samples are big-endian pairs; any sample whose bytes lie past the data reads as
        // 0.
        if (bits == 16)
            return at + 1 < m_data.size()
                       ? (static_cast<unsigned char>(m_data[at]) << 8 | static_cast<unsigned char>(m_data[at + 1]))
                       : 0;
        if (at >= m_data.size())
            return 0;
        const unsigned byte = static_cast<unsigned char>(m_data[at]);
        if (bits == 8)
            return byte;
        return (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    }

private:
    const std::string &m_data;
    std::size_t m_rowBytes;
};

} // namespace

TPDFResImage::TPDFResImage(TPDFReader &doc, TPDFDictionary *stream, TPDFDictionary *resources,
                           const std::string *inlineData)
{
    Dictionary = stream;
    // Inline images use abbreviated keys, so each key falls back to its short form.
    auto get = [&](const char *key, const char *abbreviation) {
        TPDFObject *v = stream->Find(key);
        return v ? v : stream->Find(abbreviation);
    };
    const double declaredWidth = numberOf(doc, get("Width", "W"), 0);
    const double declaredHeight = numberOf(doc, get("Height", "H"), 0);
    // The samples are read from the declared size; what is kept may be a reduction of it.
    const int width = pdflimits::ToInt(declaredWidth, 1, 1 << 20, 0);
    const int height = pdflimits::ToInt(declaredHeight, 1, 1 << 20, 0);
    if (width <= 0 || height <= 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Image size is invalid (%.0f x %.0f pixels)", declaredWidth, declaredHeight);
        throw EPDFRenderError(text);
    }
    auto *maskFlag = doc.ResolveAs<TPDFBoolean>(get("ImageMask", "IM"));
    IsMask = maskFlag && maskFlag->Value;
    auto *interpolate = doc.ResolveAs<TPDFBoolean>(get("Interpolate", "I"));
    Interpolate = interpolate && interpolate->Value;
    // Stencil masks are 1 bit whatever BitsPerComponent says; other images default to 8, and
    // values outside 0..64 become 0, which the supported-depth check later refuses.
    int bpc = IsMask ? 1 : pdflimits::ToInt(numberOf(doc, get("BitsPerComponent", "BPC"), 8), 0, 64, 0);

    std::string imageFilter;
    // Stream data comes back decoded up to an image filter, whose name is returned in imageFilter;
    // inline data comes decoded from the caller.
    std::string data = inlineData ? *inlineData : doc.StreamData(*stream, true, &imageFilter);
    if (inlineData) {
        // Inline image data is already decoded by the caller except for JPEG.
        TPDFObject *f = doc.Resolve(get("Filter", "F"));
        std::string last;
        if (auto *n = dynamic_cast<TPDFName *>(f))
            last = n->Value;
        else if (auto *a = dynamic_cast<TPDFArray *>(f); a && a->Count() > 0)
            last = nameOf(doc, a->Item(a->Count() - 1));
        // Only the last filter matters, as it is the one still applied to the data handed over.
        if (last == "DCTDecode" || last == "DCT")
            imageFilter = "DCTDecode";
    }
    if (imageFilter == "JBIG2Decode") {
        // 1-bit samples like any others once decoded; the shared symbols sit in a globals stream.
        std::string globals;
        TPDFObject *parms = doc.Resolve(get("DecodeParms", "DP"));
        // With an array of parameters, the last entry belongs to the last filter, JBIG2.
        if (auto *list = dynamic_cast<TPDFArray *>(parms); list && list->Count() > 0)
            parms = doc.Resolve(list->Item(list->Count() - 1));
        if (auto *p = dynamic_cast<TPDFDictionary *>(parms))
            if (auto *g = doc.ResolveAs<TPDFDictionary>(p->Find("JBIG2Globals")); g && g->GetStreamState() != pssNone)
                globals = doc.StreamData(*g);
        int jbigWidth = 0, jbigHeight = 0;
        // The decoded bitmap then takes the generic path as 1-bit samples, sized by the
        // dictionary's width and height.
        data = pdfdecode::jbig2Decode(data, globals, &jbigWidth, &jbigHeight);
        imageFilter.clear();
        bpc = 1;
    }

    std::shared_ptr<TPDFColorSpace> space;
    if (!IsMask) {
        TPDFObject *cs = get("ColorSpace", "CS");
        if (cs)
            space = PDFMakeColorSpace(doc, cs, resources);
        // JPEG and JPEG 2000 data carry their own colours, so only the other paths require a
        // space.
        if (!space && imageFilter.empty())
            throw EPDFRenderError("Image colour space not supported");
    }

    if (imageFilter == "DCTDecode") {
        pdfdecode::JpegImage jpeg = pdfdecode::dctDecode(data, pdflimits::kImagePixels);
        Image = QImage(jpeg.width, jpeg.height, QImage::Format_RGB32);
        if (Image.isNull())
            throw EPDFRenderError("Not enough memory for an image");
        // In a PDF the samples are taken as stored, whatever an Adobe marker says about inversion:
        // documents with inverted CMYK say so with a Decode array such as [1 0 1 0 1 0 1 0].
        const auto decode = numbersOf(doc, get("Decode", "D"));
        const bool decoded = decode.size() >= static_cast<std::size_t>(2 * jpeg.components);
        // One table per component maps each byte through Decode: with Decode [1 0] on grey, byte 0
        // becomes 255.
        std::array<std::array<uint8_t, 256>, 4> map{};
        for (int k = 0; k < jpeg.components && k < 4; ++k)
            for (int v = 0; v < 256; ++v) {
                const double low = decoded ? decode[2 * k] : 0, high = decoded ? decode[2 * k + 1] : 1;
                map[k][v] = static_cast<uint8_t>(std::lround(std::clamp(low + v * (high - low) / 255, 0.0, 1.0) * 255));
            }
        for (int y = 0; y < jpeg.height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(Image.scanLine(y));
            const uint8_t *src = jpeg.pixels.data() + static_cast<std::size_t>(y) * jpeg.width * jpeg.components;
            for (int x = 0; x < jpeg.width; ++x, src += jpeg.components) {
                if (jpeg.components == 1) {
                    const int g = map[0][src[0]];
                    row[x] = qRgb(g, g, g);
                } else if (jpeg.components == 3) {
                    row[x] = qRgb(map[0][src[0]], map[1][src[1]], map[2][src[2]]);
                } else {
                    double c[4];
                    for (int k = 0; k < 4; ++k)
                        c[k] = map[k][src[k]] / 255.0;
                    // Four-component data is converted with the plain CMYK formula; inversion
                    // comes only from Decode.
                    row[x] = TPDFDeviceCMYKColorSpace().ToRGB(c);
                }
            }
        }
    } else if (imageFilter == "JPXDecode") {
        const pdfdecode::JpxImage jpx = pdfdecode::jpxDecode(data);
        // The picture's own colour unless the dictionary gives a space of as many components.
        const int colours = jpx.components - (jpx.alpha && jpx.components > 1 ? 1 : 0);
        // The dictionary's space is used only when its component count matches; otherwise 4 or
        // more colours draw as CMYK, 3 as RGB, fewer as grey.
        const bool ownSpace = !space || space->Components() != colours;
        std::vector<double> low(static_cast<std::size_t>(colours), 0), high(static_cast<std::size_t>(colours), 1);
        if (!ownSpace)
            for (int k = 0; k < colours; ++k)
                space->DecodeRange(k, 8, low[k], high[k]);
        // Checked after decoding and in double, so the product cannot overflow.
        if (static_cast<double>(jpx.width) * jpx.height > pdflimits::kImagePixels)
            throw EPDFRenderError("JPEG 2000 image of " + std::to_string(jpx.width) + " x " +
                                  std::to_string(jpx.height) + " pixels is too large");
        Image = QImage(jpx.width, jpx.height, QImage::Format_RGB32);
        if (Image.isNull())
            throw EPDFRenderError("Not enough memory for an image");
        std::vector<double> comps(static_cast<std::size_t>(std::max(colours, 4)));
        for (int y = 0; y < jpx.height; ++y) {
            auto *row = reinterpret_cast<QRgb *>(Image.scanLine(y));
            const uint8_t *src = jpx.pixels.data() + static_cast<std::size_t>(y) * jpx.width * jpx.components;
            for (int x = 0; x < jpx.width; ++x, src += jpx.components) {
                if (!ownSpace) {
                    for (int k = 0; k < colours; ++k)
                        comps[k] = low[k] + src[k] * (high[k] - low[k]) / 255;
                    row[x] = space->ToRGB(comps.data());
                } else if (colours >= 4) {
                    for (int k = 0; k < 4; ++k)
                        comps[k] = src[k] / 255.0;
                    row[x] = TPDFDeviceCMYKColorSpace().ToRGB(comps.data());
                } else if (colours == 3) {
                    row[x] = qRgb(src[0], src[1], src[2]);
                } else {
                    row[x] = qRgb(src[0], src[0], src[0]);
                }
            }
        }
    } else {
        if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
            throw EPDFRenderError("Bitmap BPC value not supported.");
        const int components = IsMask ? 1 : space->Components();
        if (components < 1 || components > 32)
            throw EPDFRenderError("Image colour space not supported");
        // Bytes per row, rounded up: width 10 with 3 components at 4 bits is 120 bits, 15 bytes.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * components * bpc + 7) / 8;
        // Short data reads as zeros (the visible part of a truncated image still shows) without
        // being padded: a small file may declare an image of gigabytes.
        // An image larger than is ever needed on a page is read at every step-th sample in both
        // directions, so that neither its pixels nor the colour conversions grow without bound.
        int step = 1;
        // step grows until both the pixel and the sample counts fit; an image of four times the
        // pixel limit needs step 2, reading every second row and column.
        while ((double(width) / step) * (double(height) / step) > pdflimits::kImagePixels ||
               (double(width) / step) * (double(height) / step) * components > pdflimits::kImageSamples)
            ++step;
        // Division truncates, so 1001 columns at step 2 keep 500; at least one pixel remains each
        // way.
        const int outWidth = std::max(1, width / step), outHeight = std::max(1, height / step);
        std::vector<double> low(components), high(components);
        const auto decode = numbersOf(doc, get("Decode", "D"));
        for (int k = 0; k < components; ++k) {
            if (IsMask) {
                low[k] = 0;
                high[k] = 1;
            } else {
                space->DecodeRange(k, bpc, low[k], high[k]);
            }
            // A Decode array replaces the space's ranges only when it covers every component.
            if (decode.size() >= static_cast<std::size_t>(2 * components)) {
                low[k] = decode[2 * k];
                high[k] = decode[2 * k + 1];
            }
        }
        // Largest sample value: 255 for 8 bits, 1 for 1 bit.
        const double maxValue = (1u << bpc) - 1;
        SampleReader samples(data, rowBytes);
        if (IsMask) {
            // Sample 0 paints with the default Decode [0 1]; [1 0] paints the ones.
            Image = QImage(outWidth, outHeight, QImage::Format_Alpha8);
            if (Image.isNull())
                throw EPDFRenderError("Not enough memory for an image");
            // Alpha8 holds coverage, 255 where the mask paints. With the default [0 1], low <
            // high, so samples of 0 paint and samples of 1 stay clear.
            const bool paintOnes = low[0] > high[0];
            for (int y = 0; y < outHeight; ++y) {
                uchar *row = Image.scanLine(y);
                for (int x = 0; x < outWidth; ++x)
                    row[x] =
                        (samples.Sample(y * step, static_cast<std::size_t>(x) * step, 1) != 0) == paintOnes ? 255 : 0;
            }
        } else {
            Image = QImage(outWidth, outHeight, QImage::Format_RGB32);
            if (Image.isNull())
                throw EPDFRenderError("Not enough memory for an image");
            // One table per component maps sample values to component values (16 bits: computed).
            std::vector<std::vector<double>> tables(components);
            // Up to 8 bits every sample value is tabled: 4 bits gives 16 entries, with v=15
            // mapping to high.
            if (bpc <= 8)
                for (int k = 0; k < components; ++k) {
                    tables[k].resize(static_cast<std::size_t>(maxValue) + 1);
                    for (int v = 0; v <= static_cast<int>(maxValue); ++v)
                        tables[k][v] = low[k] + v * (high[k] - low[k]) / maxValue;
                }
            std::vector<double> comps(components), lastComps(components);
            QRgb last = 0;
            bool haveLast = false;
            // Direct byte copy for 8-bit DeviceRGB with the default Decode, every row present and
            // nothing skipped; ToRGB would give the same bytes, so skipping it changes no colour.
            const bool fastRGB = step == 1 && data.size() >= rowBytes * height && bpc == 8 && components == 3 &&
                                 dynamic_cast<TPDFDeviceRGBColorSpace *>(space.get()) && low[0] == 0 && high[0] == 1 &&
                                 low[1] == 0 && high[1] == 1 && low[2] == 0 && high[2] == 1;
            for (int y = 0; y < outHeight; ++y) {
                auto *row = reinterpret_cast<QRgb *>(Image.scanLine(y));
                if (fastRGB) {
                    const auto *src = reinterpret_cast<const unsigned char *>(data.data()) + y * rowBytes;
                    for (int x = 0; x < width; ++x)
                        row[x] = qRgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]);
                    continue;
                }
                for (int x = 0; x < outWidth; ++x) {
                    // same starts false for the first pixel, forcing one conversion.
                    bool same = haveLast;
                    for (int k = 0; k < components; ++k) {
                        const unsigned v =
                            samples.Sample(y * step, static_cast<std::size_t>(x) * step * components + k, bpc);
                        // 16-bit samples are scaled on the fly instead of through a table.
                        comps[k] = bpc <= 8 ? tables[k][v] : low[k] + v * (high[k] - low[k]) / maxValue;
                        same = same && comps[k] == lastComps[k];
                    }
                    // Runs of one colour (flat areas, missing data) are converted once.
                    if (!same) {
                        last = space->ToRGB(comps.data());
                        lastComps = comps;
                        haveLast = true;
                    }
                    row[x] = last;
                }
            }
        }
    }

    // A soft mask ("SMask", grey levels) or an explicit stencil mask ("Mask" stream, painted
    // samples visible) gives the image transparency; colour-key masks are not applied.
    static thread_local int maskDepth = 0; // a mask's own mask is not followed (no cycles)
    // Masks apply to stream images only; the thread-local depth keeps a mask image from loading a
    // mask of its own.
    if (!IsMask && !inlineData && maskDepth == 0) {
        // The guard restores the depth even when building the mask throws.
        struct DepthGuard {
            DepthGuard() { ++maskDepth; }
            ~DepthGuard() { --maskDepth; }
        } guard;
        // SMask is preferred; Mask is used only as a stream dictionary, so a colour-key array is
        // ignored.
        auto *mask = doc.ResolveAs<TPDFDictionary>(stream->Find("SMask"));
        if (!mask)
            mask = doc.ResolveAs<TPDFDictionary>(stream->Find("Mask"));
        if (mask && mask->GetStreamState() != pssNone && mask != stream) {
            std::unique_ptr<TPDFResImage> maskImage;
            // A mask that fails to build is recorded in Diagnostics and the image is drawn without
            // it.
            try {
                maskImage = std::make_unique<TPDFResImage>(doc, mask, resources);
            } catch (const std::exception &e) {
                Diagnostics.push_back(std::string("Image mask ignored: ") + e.what());
            }
            if (maskImage && !maskImage->Image.isNull()) {
                // The mask is scaled to the image's size; stencil masks keep hard edges with fast
                // scaling, soft masks are smoothed.
                const QImage alpha =
                    maskImage->Image.scaled(Image.size(), Qt::IgnoreAspectRatio,
                                            maskImage->IsMask ? Qt::FastTransformation : Qt::SmoothTransformation);
                QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
                for (int y = 0; y < argb.height(); ++y) {
                    auto *row = reinterpret_cast<QRgb *>(argb.scanLine(y));
                    const uchar *maskRow = alpha.constScanLine(y);
                    for (int x = 0; x < argb.width(); ++x) {
                        // A stencil mask is Alpha8, so its byte is the alpha; a soft mask is an
                        // RGB32 grey image whose grey level becomes the alpha.
                        const int a =
                            maskImage->IsMask ? maskRow[x] : qGray(reinterpret_cast<const QRgb *>(maskRow)[x]);
                        row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), a);
                    }
                }
                // Stored premultiplied, the format Qt paints fastest with alpha.
                Image = argb.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Forms

TPDFResForm::TPDFResForm(TPDFReader &doc, TPDFDictionary *stream)
{
    Dictionary = stream;
    // The content stream is decoded at construction and kept with the form.
    Content = doc.StreamData(*stream);
    // Corners may come in any order and are sorted so Left ≤ Right and Bottom ≤ Top; fewer than
    // four numbers leave BBox unchanged.
    const auto box = numbersOf(doc, stream->Find("BBox"));
    if (box.size() >= 4) {
        BBox.Left = std::min(box[0], box[2]);
        BBox.Right = std::max(box[0], box[2]);
        BBox.Bottom = std::min(box[1], box[3]);
        BBox.Top = std::max(box[1], box[3]);
    }
    const auto m = numbersOf(doc, stream->Find("Matrix"));
    // The form matrix is set only when all six numbers are present.
    if (m.size() >= 6)
        Matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    // Resources may be absent, leaving nullptr.
    Resources = doc.ResolveAs<TPDFDictionary>(stream->Find("Resources"));
}
