// PDF functions as colour transforms and shadings use them: exponential, stitching and the
// PostScript calculator.
#include "pdf/render/PDFResources.h"

#include "pdf/PDFLimits.h"
#include "pdf/render/PDFCalculator.h"
#include "pdf/render/PDFResourceValues.h"

#include <algorithm>
#include <cmath>

using namespace pdfres;

namespace {

class ExponentialFunction : public TPDFFunction {
public:
    std::vector<double> c0{0}, c1{1}, domain{0, 1};
    double n = 1;
    void Evaluate(const double *in, double *out) const override
    {
        const double x = std::clamp(in[0], domain[0], domain[1]);
        const double p = std::pow(x, n);
        for (std::size_t i = 0; i < c0.size(); ++i)
            out[i] = c0[i] + p * (c1[i] - c0[i]);
    }
    int Outputs() const override { return static_cast<int>(c0.size()); }
};

class StitchingFunction : public TPDFFunction {
public:
    std::vector<std::unique_ptr<TPDFFunction>> parts;
    std::vector<double> bounds, encode, domain{0, 1};
    void Evaluate(const double *in, double *out) const override
    {
        const double x = std::clamp(in[0], domain[0], domain[1]);
        std::size_t k = 0;
        while (k < bounds.size() && x >= bounds[k])
            ++k;
        const double lo = k == 0 ? domain[0] : bounds[k - 1];
        const double hi = k < bounds.size() ? bounds[k] : domain[1];
        const double e0 = encode.size() > 2 * k + 1 ? encode[2 * k] : 0,
                     e1 = encode.size() > 2 * k + 1 ? encode[2 * k + 1] : 1;
        const double t = hi > lo ? e0 + (x - lo) * (e1 - e0) / (hi - lo) : e0;
        parts[std::min(k, parts.size() - 1)]->Evaluate(&t, out);
    }
    int Outputs() const override { return parts.front()->Outputs(); }
};

} // namespace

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
        if (f->c0.size() != f->c1.size() || f->c0.empty() || f->c0.size() > 32)
            return nullptr;
        f->n = numberOf(doc, dict->Find("N"), 1);
        auto d = numbersOf(doc, dict->Find("Domain"));
        if (d.size() >= 2)
            f->domain = {d[0], d[1]};
        return f;
    }
    if (type == 4) {
        if (dict->GetStreamState() == pssNone)
            return nullptr;
        return TPDFCalculatorFunction::Parse(doc.StreamData(*dict), numbersOf(doc, dict->Find("Domain")),
                                             numbersOf(doc, dict->Find("Range")));
    }
    if (type == 3) {
        auto f = std::make_unique<StitchingFunction>();
        auto *functions = doc.ResolveAs<TPDFArray>(dict->Find("Functions"));
        if (!functions || functions->Count() == 0)
            return nullptr;
        for (int i = 0; i < functions->Count(); ++i) {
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
