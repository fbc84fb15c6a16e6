// Colour spaces: device, Lab, indexed, calibrated, Separation/DeviceN, pattern, and the factory
// that makes one from a name or an array.
#include "pdf/render/PDFResources.h"

#include "pdf/PDFLimits.h"
#include "pdf/render/PDFCalibrated.h"
#include "pdf/render/PDFResourceValues.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace pdfres;

// Default for every space that doesn't override it: each component decodes over 0..1, whatever its
// index or bit depth.
void TPDFColorSpace::DecodeRange(int, int, double &low, double &high) const
{
    low = 0;
    high = 1;
}

// The gray level is repeated in all three channels, so a component of 0.5 gives the same byte in
// red, green and blue.
QRgb TPDFDeviceGrayColorSpace::ToRGB(const double *c) const
{
    const int g = clampByte(c[0]);
    return qRgb(g, g, g);
}

QRgb TPDFDeviceRGBColorSpace::ToRGB(const double *c) const
{
    return qRgb(clampByte(c[0]), clampByte(c[1]), clampByte(c[2]));
}

// Each channel is (1 − ink) × (1 − black) after clamping to 0..1. For example, C=0, M=1, Y=0,
// K=0.5 gives red 0.5, green 0 and blue 0.5 before the byte conversion.
QRgb TPDFDeviceCMYKColorSpace::ToRGB(const double *c) const
{
    // The plain complement formula; without ICC data any choice is an approximation.
    const double k = std::clamp(c[3], 0.0, 1.0);
    return qRgb(clampByte((1 - std::clamp(c[0], 0.0, 1.0)) * (1 - k)),
                clampByte((1 - std::clamp(c[1], 0.0, 1.0)) * (1 - k)),
                clampByte((1 - std::clamp(c[2], 0.0, 1.0)) * (1 - k)));
}

// Copies three white-point values and four range bounds (a min, a max, b min, b max), so callers
// must pass arrays at least that long.
TPDFCIELabColorSpace::TPDFCIELabColorSpace(const double whitePoint[3], const double range[4])
{
    std::copy(whitePoint, whitePoint + 3, m_white);
    std::copy(range, range + 4, m_range);
}

// L starts at 0, and a and b start at 0 pulled into their ranges; an a range of 10..50 gives an
// initial a of 10.
std::vector<double> TPDFCIELabColorSpace::InitialColor() const
{
    return {0, std::clamp(0.0, m_range[0], m_range[1]), std::clamp(0.0, m_range[2], m_range[3])};
}

// L always decodes over 0..100. Component 1 (a) uses m_range[0..1] and component 2 (b) uses
// m_range[2..3].
void TPDFCIELabColorSpace::DecodeRange(int component, int, double &low, double &high) const
{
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
    // Only a and b are clamped to their ranges; L is used as given.
    const double L = c[0], a = std::clamp(c[1], m_range[0], m_range[1]), b = std::clamp(c[2], m_range[2], m_range[3]);
    // g inverts the CIE Lab cube-root function, with a linear part below 6/29 whose slope 108/841
    // equals 3·(6/29)².
    auto g = [](double x) { return x >= 6.0 / 29 ? x * x * x : 108.0 / 841 * (x - 4.0 / 29); };
    // Worked case: L=100 and a=b=0 give M=1 and g(1)=1, so XYZ equals the white point and the
    // result is near white.
    const double M = (L + 16) / 116;
    const double X = m_white[0] * g(M + a / 500), Y = m_white[1] * g(M), Z = m_white[2] * g(M - b / 200);
    // XYZ (D65-relative, sRGB matrix) to sRGB with its transfer curve.
    double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    double gg = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    double bb = 0.0557 * X - 0.2040 * Y + 1.0570 * Z;
    // Each linear channel is clamped to 0..1 first, so out-of-gamut colours saturate; below
    // 0.0031308 the sRGB curve is linear.
    auto gamma = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    };
    return qRgb(clampByte(gamma(r)), clampByte(gamma(gg)), clampByte(gamma(bb)));
}

// The palette is built once. Each of the high+1 entries reads n bytes of lookup starting at i·n,
// scales each byte from 0..255 into the base space's decode range and converts the result to RGB.
TPDFIndexedColorSpace::TPDFIndexedColorSpace(std::shared_ptr<TPDFColorSpace> base, int highValue, std::string lookup)
    : m_base(std::move(base)), m_high(std::clamp(highValue, 0, 255))
{
    const int n = m_base->Components();
    // high is already clamped to 0..255, so the palette holds 1 to 256 entries and every index
    // ToRGB produces lies inside it.
    m_palette.resize(static_cast<std::size_t>(m_high) + 1, qRgb(0, 0, 0));
    for (int i = 0; i <= m_high; ++i) {
        double comps[32] = {};
        // At most 32 base components fit the scratch array.
        for (int k = 0; k < n && k < 32; ++k) {
            const std::size_t at = static_cast<std::size_t>(i) * n + k;
            // Bytes past the end of a short lookup read as 0, the low end of the component's
            // range. For a Lab base, byte 128 for L gives 0 + 128/255 × 100 ≈ 50.2.
            const double v = at < lookup.size() ? static_cast<unsigned char>(lookup[at]) / 255.0 : 0.0;
            double lo, hi;
            m_base->DecodeRange(k, 8, lo, hi);
            comps[k] = lo + v * (hi - lo);
        }
        m_palette[static_cast<std::size_t>(i)] = m_base->ToRGB(comps);
    }
}

// The index is rounded, then clamped to 0..high: 3.6 picks entry 4, and 300 with high 255 picks
// entry 255.
QRgb TPDFIndexedColorSpace::ToRGB(const double *c) const
{
    const int i = pdflimits::ClampToInt(std::round(c[0]), 0, m_high);
    return m_palette[static_cast<std::size_t>(i)];
}

// An index spans the full integer range of its bit depth: 8 bits decode to 0..255, 4 bits to
// 0..15.
void TPDFIndexedColorSpace::DecodeRange(int, int bitsPerComponent, double &low, double &high) const
{
    low = 0;
    high = (1 << bitsPerComponent) - 1;
}

TPDFTintColorSpace::TPDFTintColorSpace(int components, std::shared_ptr<TPDFColorSpace> alternate,
                                       std::unique_ptr<TPDFFunction> tint, bool isNone)
    : m_components(components), m_alternate(std::move(alternate)), m_tint(std::move(tint)), m_none(isNone)
{}

// Three paths: a "None" colorant gives white; a tint function whose output count matches the
// alternate space converts through it; otherwise a gray is made from the strongest tint.
QRgb TPDFTintColorSpace::ToRGB(const double *c) const
{
    if (m_none)
        return qRgb(255, 255, 255);
    // The counts must match because out is handed to the alternate space as its whole component
    // array.
    if (m_tint && m_alternate && m_tint->Outputs() == m_alternate->Components()) {
        double out[32] = {};
        m_tint->Evaluate(c, out);
        return m_alternate->ToRGB(out);
    }
    // Darkness is the largest tint: tints 0.2 and 0.7 give darkness 0.7 and a gray level of 0.3.
    double darkness = 0;
    for (int i = 0; i < m_components; ++i)
        darkness = std::max(darkness, c[i]);
    const int g = clampByte(1 - darkness);
    return qRgb(g, g, g);
}

// Unknown families, unresolvable names and malformed arrays yield nullptr, while nesting deeper
// than 8 throws. Each recursive step (named resource, base, alternate) passes depth+1, so a colour
// space that names itself ends in the exception.
std::shared_ptr<TPDFColorSpace> PDFMakeColorSpace(TPDFReader &doc, TPDFObject *object, TPDFDictionary *resources,
                                                  int depth)
{
    if (depth > 8)
        throw EPDFRenderError("Colour space nested too deeply");
    object = doc.Resolve(object);
    if (auto *name = dynamic_cast<TPDFName *>(object)) {
        const std::string &n = name->Value;
        // Calibrated names without parameters, and the abbreviations, map to the plain device
        // spaces.
        if (n == "DeviceGray" || n == "G" || n == "CalGray")
            return std::make_shared<TPDFDeviceGrayColorSpace>();
        if (n == "DeviceRGB" || n == "RGB" || n == "CalRGB")
            return std::make_shared<TPDFDeviceRGBColorSpace>();
        if (n == "DeviceCMYK" || n == "CMYK" || n == "CalCMYK")
            return std::make_shared<TPDFDeviceCMYKColorSpace>();
        if (n == "Pattern")
            return std::make_shared<TPDFPatternColorSpace>();
        // Any other name is looked up in the resources' ColorSpace dictionary and built from the
        // value found there.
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
    // The first array item names the family; the remaining items are that family's parameters.
    const std::string family = nameOf(doc, array->Item(0));
    if (family == "CalGray" || family == "CalRGB") {
        // Drawn calibrated; without a dictionary they are the device spaces.
        if (auto *d = doc.ResolveAs<TPDFDictionary>(array->Count() > 1 ? array->Item(1) : nullptr)) {
            const int n = family == "CalGray" ? 1 : 3;
            // Defaults for entries the dictionary lacks: the D65 white point, unit gammas and the
            // identity matrix.
            std::array<double, 3> white = {0.9505, 1.0, 1.089}, gamma = {1, 1, 1};
            std::array<double, 9> matrix = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            if (const auto w = numbersOf(doc, d->Find("WhitePoint")); w.size() >= 3)
                std::copy(w.begin(), w.begin() + 3, white.begin());
            const auto g = numbersOf(doc, d->Find("Gamma"));
            // CalGray takes one Gamma number and CalRGB takes three; a shorter Gamma array leaves
            // the defaults.
            if (n == 1 && !g.empty())
                gamma[0] = g[0];
            else if (n == 3 && g.size() >= 3)
                std::copy(g.begin(), g.begin() + 3, gamma.begin());
            if (const auto m = numbersOf(doc, d->Find("Matrix")); m.size() >= 9)
                std::copy(m.begin(), m.begin() + 9, matrix.begin());
            return std::make_shared<TPDFCalibratedColorSpace>(n, white, gamma, matrix);
        }
    }
    // CalGray and CalRGB arrays without a parameter dictionary also arrive here.
    if (family == "DeviceGray" || family == "CalGray" || family == "G")
        return std::make_shared<TPDFDeviceGrayColorSpace>();
    if (family == "DeviceRGB" || family == "CalRGB" || family == "RGB")
        return std::make_shared<TPDFDeviceRGBColorSpace>();
    if (family == "DeviceCMYK" || family == "CalCMYK" || family == "CMYK")
        return std::make_shared<TPDFDeviceCMYKColorSpace>();
    // Lab defaults are the D65 white point and a and b ranges of -100..100, until WhitePoint or
    // Range replaces them.
    if (family == "Lab") {
        double white[3] = {0.9505, 1.0, 1.089}, range[4] = {-100, 100, -100, 100};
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
    // The ICC profile itself is not read. The Alternate space is used if it builds; otherwise N
    // chooses gray, CMYK or RGB.
    if (family == "ICCBased") {
        auto *stream = doc.ResolveAs<TPDFDictionary>(array->Item(1));
        if (stream) {
            if (TPDFObject *alternate = stream->Find("Alternate"))
                if (auto space = PDFMakeColorSpace(doc, alternate, resources, depth + 1))
                    return space;
            // N is read as an integer in 1..4 with 3 as the default; 2 and 3 both end as RGB
            // below.
            const int n = pdflimits::ToInt(numberOf(doc, stream->Find("N"), 3), 1, 4, 3);
            if (n == 1)
                return std::make_shared<TPDFDeviceGrayColorSpace>();
            if (n == 4)
                return std::make_shared<TPDFDeviceCMYKColorSpace>();
        }
        // RGB is also the result when the stream dictionary can't be resolved.
        return std::make_shared<TPDFDeviceRGBColorSpace>();
    }
    if (family == "Indexed" || family == "I") {
        // Base, high value and lookup must all be present.
        if (array->Count() < 4)
            return nullptr;
        auto base = PDFMakeColorSpace(doc, array->Item(1), resources, depth + 1);
        // A pattern space has no components to fill a palette, so it is refused as a base.
        if (!base || base->IsPattern())
            return nullptr;
        std::string lookup;
        // The lookup may be a string or a stream. Anything else leaves it empty, so every entry is
        // built from zero bytes.
        TPDFObject *table = doc.Resolve(array->Item(3));
        if (auto *s = dynamic_cast<TPDFString *>(table))
            lookup = s->Value;
        else if (auto *d = dynamic_cast<TPDFDictionary *>(table); d && d->GetStreamState() != pssNone)
            lookup = doc.StreamData(*d);
        return std::make_shared<TPDFIndexedColorSpace>(
            base, pdflimits::ClampToInt(numberOf(doc, array->Item(2), 0), 0, 255), lookup);
    }
    // Separation always has one component. DeviceN has one per colorant name, limited to 1..32 to
    // fit the scratch arrays of the tint path.
    if (family == "Separation" || family == "DeviceN") {
        int components = 1;
        bool none = false;
        if (family == "DeviceN") {
            auto *names = doc.ResolveAs<TPDFArray>(array->Item(1));
            components = names ? std::clamp(names->Count(), 1, 32) : 1;
        } else {
            // Only the Separation colorant "None" sets this; ToRGB then returns white.
            none = nameOf(doc, array->Item(1)) == "None";
        }
        // Alternate and tint function are optional here; without either, ToRGB falls back to gray.
        auto alternate = array->Count() > 2 ? PDFMakeColorSpace(doc, array->Item(2), resources, depth + 1) : nullptr;
        auto tint = array->Count() > 3 ? TPDFFunction::Make(doc, array->Item(3)) : nullptr;
        return std::make_shared<TPDFTintColorSpace>(components, alternate, std::move(tint), none);
    }
    // The optional second item is the underlying space for uncoloured patterns; a missing base or
    // a pattern base is stored as nullptr.
    if (family == "Pattern") {
        auto base = array->Count() > 1 ? PDFMakeColorSpace(doc, array->Item(1), resources, depth + 1) : nullptr;
        return std::make_shared<TPDFPatternColorSpace>(base && !base->IsPattern() ? base : nullptr);
    }
    return nullptr;
}
