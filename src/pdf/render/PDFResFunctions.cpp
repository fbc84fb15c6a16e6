// PDF functions as colour transforms and shadings use them: exponential, stitching and the
// PostScript calculator.
#include "pdf/render/PDFResources.h"

#include "pdf/PDFLimits.h"
#include "pdf/render/PDFCalculator.h"
#include "pdf/render/PDFResourceValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace pdfres;

namespace {

// Type 2 computes out = C0 + x^N (C1 − C0) for each output. The defaults C0 [0], C1 [1] and Domain
// [0 1] stay when the dictionary omits them.
class ExponentialFunction : public TPDFFunction {
public:
    std::vector<double> c0{0}, c1{1}, domain{0, 1};
    double n = 1;
    void Evaluate(const double *in, double *out) const override
    {
        // Only the first input is used, and it is clamped to the domain before the power. With
        // Domain [0 1] and N 2, an input of 1.5 gives p = 1 and out = C1.
        const double x = std::clamp(in[0], domain[0], domain[1]);
        const double p = std::pow(x, n);
        for (std::size_t i = 0; i < c0.size(); ++i)
            out[i] = c0[i] + p * (c1[i] - c0[i]);
    }
    int Outputs() const override { return static_cast<int>(c0.size()); }
};

// Type 3 splits the domain at Bounds into one subdomain per part. The input is mapped through that
// subdomain's Encode pair before the part is evaluated.
class StitchingFunction : public TPDFFunction {
public:
    std::vector<std::unique_ptr<TPDFFunction>> parts;
    std::vector<double> bounds, encode, domain{0, 1};
    void Evaluate(const double *in, double *out) const override
    {
        const double x = std::clamp(in[0], domain[0], domain[1]);
        std::size_t k = 0;
        // k counts the bounds at or below x, which makes it the subdomain's index. A value equal
        // to a bound goes to the part on its right: with Bounds [0.5] and x 0.5, k is 1.
        while (k < bounds.size() && x >= bounds[k])
            ++k;
        const double lo = k == 0 ? domain[0] : bounds[k - 1];
        const double hi = k < bounds.size() ? bounds[k] : domain[1];
        // An Encode pair that is missing falls back to [0 1].
        const double e0 = encode.size() > 2 * k + 1 ? encode[2 * k] : 0,
                     e1 = encode.size() > 2 * k + 1 ? encode[2 * k + 1] : 1;
        // This maps [lo, hi] linearly onto [e0, e1], and an empty subdomain yields e0 instead of
        // dividing by zero. Example: Domain [0 1], Bounds [0.5], Encode [0 1 0 1] and x 0.75 give
        // k 1, lo 0.5, hi 1 and t 0.5.
        const double t = hi > lo ? e0 + (x - lo) * (e1 - e0) / (hi - lo) : e0;
        // The index is clamped to the last part, so a bounds list longer than the parts still
        // evaluates an existing part.
        parts[std::min(k, parts.size() - 1)]->Evaluate(&t, out);
    }
    // Make refuses an empty Functions array, so front() always has a part to ask.
    int Outputs() const override { return parts.front()->Outputs(); }
};

// Type 0: a table of samples over the domain, interpolated linearly between its neighbours.
class SampledFunction : public TPDFFunction {
public:
    std::vector<int> size;
    std::vector<double> domain, encode, decode, range;
    std::vector<double> samples; // decoded, output-major per grid point
    int outputs = 1;
    void Evaluate(const double *in, double *out) const override
    {
        const std::size_t m = size.size();
        // The grid cell of the input and the position inside it, per input.
        std::vector<int> low(m);
        std::vector<double> frac(m);
        for (std::size_t i = 0; i < m; ++i) {
            const double d0 = domain[2 * i], d1 = domain[2 * i + 1];
            const double x = std::clamp(in[i], std::min(d0, d1), std::max(d0, d1));
            // The input goes through its Encode pair into sample-index space and is then clamped
            // to the grid [0, size−1]. A zero-width domain maps to index 0.
            double e = d1 != d0 ? encode[2 * i] + (x - d0) * (encode[2 * i + 1] - encode[2 * i]) / (d1 - d0) : 0;
            e = std::clamp(e, 0.0, static_cast<double>(size[i] - 1));
            // low is kept at most size−2 so that low+1 stays inside the grid. With Size 5 and e
            // 4.0, low is 3 and frac is 1, which lands on the last sample.
            low[i] = std::min(static_cast<int>(e), std::max(size[i] - 2, 0));
            // A one-sample dimension gets frac 0 and contributes only its single sample.
            frac[i] = size[i] > 1 ? e - low[i] : 0;
        }
        for (int k = 0; k < outputs; ++k)
            out[k] = 0;
        // Multilinear: every corner of the cell weighted by its share.
        for (unsigned corner = 0; corner < (1u << m); ++corner) {
            double weight = 1;
            std::size_t index = 0, stride = 1;
            for (std::size_t i = 0; i < m; ++i) {
                // Bit i of corner picks the upper neighbour along input i. A one-sample dimension
                // has no upper neighbour, so those corners drop out.
                const bool up = (corner >> i) & 1u;
                if (up && size[i] < 2) {
                    weight = 0;
                    break;
                }
                weight *= up ? frac[i] : 1 - frac[i];
                // The grid point is addressed with the first input varying fastest. For Size [3
                // 4], point (2,1) is 2 + 1·3 = 5, and each point holds `outputs` consecutive
                // samples.
                index += static_cast<std::size_t>(low[i] + (up ? 1 : 0)) * stride;
                stride *= static_cast<std::size_t>(size[i]);
            }
            if (weight == 0)
                continue;
            for (int k = 0; k < outputs; ++k)
                out[k] += weight * samples[index * outputs + k];
        }
        // Results are clamped to Range, whose pairs may be given in either order.
        for (int k = 0; k < outputs; ++k)
            out[k] =
                std::clamp(out[k], std::min(range[2 * k], range[2 * k + 1]), std::max(range[2 * k], range[2 * k + 1]));
    }
    int Outputs() const override { return outputs; }
};

// Builds a type 0 function from a stream. It returns null for a dictionary without a stream, for a
// dimension count outside 1 to 4, for a short Domain, for an empty or odd-length Range, for an
// unsupported BitsPerSample, and for a table that is too large.
std::unique_ptr<TPDFFunction> makeSampled(TPDFReader &doc, TPDFDictionary *dict)
{
    if (dict->GetStreamState() == pssNone)
        return nullptr;
    auto f = std::make_unique<SampledFunction>();
    f->domain = numbersOf(doc, dict->Find("Domain"));
    f->range = numbersOf(doc, dict->Find("Range"));
    const auto size = numbersOf(doc, dict->Find("Size"));
    const int bits = pdflimits::ToInt(numberOf(doc, dict->Find("BitsPerSample"), 0), 1, 32, 0);
    const std::size_t m = size.size();
    if (m == 0 || m > 4 || f->domain.size() < 2 * m || f->range.size() < 2 || f->range.size() % 2 ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 12 && bits != 16 && bits != 24 && bits != 32))
        return nullptr;
    f->outputs = static_cast<int>(f->range.size() / 2);
    // points is a double so the product of Sizes cannot overflow before the limit test. Size [256
    // 256] with 3 outputs gives 196608 samples, under 1 << 22 (4194304).
    double points = 1;
    for (double v : size) {
        const int n = pdflimits::ToInt(v, 1, 1 << 16, 0);
        if (n < 1)
            return nullptr;
        f->size.push_back(n);
        points *= n;
    }
    if (points * f->outputs > 1 << 22)
        return nullptr;
    f->encode = numbersOf(doc, dict->Find("Encode"));
    // A missing or short Encode defaults to [0 Size−1] per input, so the domain spans the whole
    // grid.
    if (f->encode.size() < 2 * m) {
        f->encode.clear();
        for (int n : f->size) {
            f->encode.push_back(0);
            f->encode.push_back(n - 1);
        }
    }
    f->decode = numbersOf(doc, dict->Find("Decode"));
    // A missing or short Decode defaults to Range.
    if (f->decode.size() < f->range.size())
        f->decode = f->range;
    const std::string data = doc.StreamData(*dict);
    const auto count = static_cast<std::size_t>(points) * static_cast<std::size_t>(f->outputs);
    f->samples.resize(count);
    // maxValue is 2^bits − 1, so a raw value v decodes to Decode[2k] + v·(Decode[2k+1] −
    // Decode[2k]) / maxValue. With 8 bits and Decode [0 1], 255 becomes 1.
    const double maxValue = std::ldexp(1.0, bits) - 1;
    // Short data reads as zeros.
    BitReader reader(data);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t v = 0;
        if (!reader.Read(bits, v))
            v = 0;
        // Samples are interleaved by output, so i modulo the output count picks the Decode pair.
        const std::size_t k = i % static_cast<std::size_t>(f->outputs);
        f->samples[i] =
            f->decode[2 * k] + static_cast<double>(v) * (f->decode[2 * k + 1] - f->decode[2 * k]) / maxValue;
    }
    return f;
}

} // namespace

// Dispatches on FunctionType and yields null for a non-dictionary, for any other type, or for a
// failed part. depth counts stitching levels and stops nesting beyond four, which also ends
// reference cycles.
std::unique_ptr<TPDFFunction> TPDFFunction::Make(TPDFReader &doc, TPDFObject *object, int depth)
{
    auto *dict = doc.ResolveAs<TPDFDictionary>(object);
    if (!dict || depth > 4)
        return nullptr;
    const int type = pdflimits::ToInt(numberOf(doc, dict->Find("FunctionType"), -1), 0, 4, -1);
    if (type == 2) {
        auto f = std::make_unique<ExponentialFunction>();
        if (dict->Has("C0"))
            f->c0 = numbersOf(doc, dict->Find("C0"));
        if (dict->Has("C1"))
            f->c1 = numbersOf(doc, dict->Find("C1"));
        // C0 and C1 must have the same non-zero length, with at most 32 outputs.
        if (f->c0.size() != f->c1.size() || f->c0.empty() || f->c0.size() > 32)
            return nullptr;
        f->n = numberOf(doc, dict->Find("N"), 1);
        auto d = numbersOf(doc, dict->Find("Domain"));
        if (d.size() >= 2)
            f->domain = {d[0], d[1]};
        return f;
    }
    if (type == 0)
        return makeSampled(doc, dict);
    if (type == 4) {
        if (dict->GetStreamState() == pssNone)
            return nullptr;
        // For type 4, the program text is parsed by the calculator together with the Domain and
        // Range.
        return TPDFCalculatorFunction::Parse(doc.StreamData(*dict), numbersOf(doc, dict->Find("Domain")),
                                             numbersOf(doc, dict->Find("Range")));
    }
    if (type == 3) {
        auto f = std::make_unique<StitchingFunction>();
        auto *functions = doc.ResolveAs<TPDFArray>(dict->Find("Functions"));
        if (!functions || functions->Count() == 0)
            return nullptr;
        for (int i = 0; i < functions->Count(); ++i) {
            // Each part is built one level deeper, and one failed part rejects the whole stitching
            // function.
            auto part = Make(doc, functions->Item(i), depth + 1);
            if (!part)
                return nullptr;
            f->parts.push_back(std::move(part));
        }
        f->bounds = numbersOf(doc, dict->Find("Bounds"));
        f->encode = numbersOf(doc, dict->Find("Encode"));
        auto d = numbersOf(doc, dict->Find("Domain"));
        if (d.size() >= 2)
            f->domain = {d[0], d[1]};
        return f;
    }
    return nullptr;
}
