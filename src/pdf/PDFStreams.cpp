// The fixed filter table, its overrides and the filter-chain walker.
#include "pdf/PDFStreams.h"

#include "base/Assert.h"
#include "compress/ZlibStream.h"
#include "pdf/PDFDecoders.h"
#include "pdf/PDFObjects.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

const char *const kUnit = "UnitPDFStreams";
const char *const kNotFound = "Unknown stream filter: ";
// The most filters PDFFilterChain takes from one Filter array; further entries are dropped.
constexpr std::size_t kMaxChain = 16;

// A missing dictionary, a missing or non-numeric key, or a value outside ±1e9 gives the fallback.
// Fractions are cut toward zero, so 2.7 gives 2 and -1.5 gives -1.
int parmInt(const TPDFDictionary *parms, const char *key, int fallback)
{
    if (!parms)
        return fallback;
    if (auto *n = parms->FindAs<TPDFNumeric>(key)) {
        const long double v = n->AsFloat();
        if (v > -1e9 && v < 1e9)
            return static_cast<int>(v);
    }
    return fallback;
}

// A key that is absent or not a boolean gives the fallback.
bool parmBool(const TPDFDictionary *parms, const char *key, bool fallback)
{
    if (!parms)
        return fallback;
    if (auto *b = parms->FindAs<TPDFBoolean>(key))
        return b->Value;
    return fallback;
}

// Missing keys give predictor 1 (no prediction), one colour, 8 bits per component and one column,
// the PDF standard's defaults.
pdfdecode::PredictorParams predictorOf(const TPDFDictionary *parms)
{
    pdfdecode::PredictorParams p;
    p.predictor = parmInt(parms, "Predictor", 1);
    p.colors = parmInt(parms, "Colors", 1);
    p.bitsPerComponent = parmInt(parms, "BitsPerComponent", 8);
    p.columns = parmInt(parms, "Columns", 1);
    return p;
}

class LZWFilter : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *parms) const override
    {
        // EarlyChange defaults to 1 as in the PDF standard; LZW also takes the predictor
        // parameters.
        return pdfdecode::lzwDecode(data, parmInt(parms, "EarlyChange", 1), predictorOf(parms));
    }
};

class ASCII85Filter : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *) const override
    {
        return pdfdecode::ascii85Decode(data);
    }
};

class ASCIIHexFilter : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *) const override
    {
        return pdfdecode::asciiHexDecode(data);
    }
};

class RunLengthFilter : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *) const override
    {
        return pdfdecode::runLengthDecode(data);
    }
};

class CCITTFilter : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *parms) const override
    {
        // Missing keys take the PDF standard's defaults: K 0, 1728 columns, rows 0, EndOfBlock
        // true, BlackIs1 false.
        pdfdecode::CCITTParams p;
        p.k = parmInt(parms, "K", 0);
        p.endOfLine = parmBool(parms, "EndOfLine", false);
        p.encodedByteAlign = parmBool(parms, "EncodedByteAlign", false);
        p.columns = parmInt(parms, "Columns", 1728);
        p.rows = parmInt(parms, "Rows", 0);
        p.endOfBlock = parmBool(parms, "EndOfBlock", true);
        p.blackIs1 = parmBool(parms, "BlackIs1", false);
        return pdfdecode::ccittFaxDecode(data, p);
    }
};

// JPEG data becomes 8-bit grey or RGB pixels (CMYK converted), rows top first.
class DCTFilter : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *) const override
    {
        return pdfdecode::dctDecodeToBytes(data);
    }
};

// One standard filter: its full name, its abbreviation and the shared instance that serves both.
struct TableEntry {
    const char *name;
    const char *abbreviation;
    const TPDFStreamFilter *filter;
};

// The one table of standard filters; built once, never changed.
const std::vector<TableEntry> &Table()
{
    // Function-local statics are built once, on first call, with thread-safe initialisation, and
    // live to program end. That is what lets PDFStreamFilter hand out references to them.
    static const TPDFSCFlate flate;
    static const LZWFilter lzw;
    static const ASCII85Filter ascii85;
    static const ASCIIHexFilter asciiHex;
    static const RunLengthFilter runLength;
    static const CCITTFilter ccitt;
    static const DCTFilter dct;
    static const std::vector<TableEntry> table = {
        {"ASCIIHexDecode", "AHx", &asciiHex}, {"ASCII85Decode", "A85", &ascii85},    {"LZWDecode", "LZW", &lzw},
        {"FlateDecode", "Fl", &flate},        {"RunLengthDecode", "RL", &runLength}, {"CCITTFaxDecode", "CCF", &ccitt},
        {"DCTDecode", "DCT", &dct},
    };
    return table;
}

// Registered filters keyed by full name, guarded by lock; retired only ever grows.
struct Overrides {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<TPDFStreamFilter>> filters;
    // A replaced override stays alive: callers may still hold a reference to it.
    std::vector<std::shared_ptr<TPDFStreamFilter>> retired;
};

Overrides &TheOverrides()
{
    static Overrides overrides;
    return overrides;
}

} // namespace

// The default for every filter whose CanEncode is false. PDFEncode checks CanEncode first, so
// reaching this is an internal error.
std::string TPDFStreamFilter::Encode(const std::string &) const
{
    throw EInternalError(kUnit, "this stream filter cannot encode");
}

// Maps each compressor status to a result or a message. EndFailed breaks out of the switch, and so
// would any status not listed; both reach the final throw.
std::string TPDFSCFlate::Deflate(std::string_view data)
{
    compression::DeflateResult result = compression::Deflate(data, 9);
    switch (result.Status) {
    case compression::DeflateStatus::Ok:
        return std::move(result.Data);
    case compression::DeflateStatus::InitFailed:
        throw EPDFError("Compressing a PDF stream failed: the compressor could not start");
    case compression::DeflateStatus::Unfinished:
        throw EPDFError("Compressing a PDF stream failed: the compression did not finish");
    case compression::DeflateStatus::EndFailed:
        break;
    }
    throw EPDFError("Compressing a PDF stream failed: the compressor could not end cleanly");
}

// Plain inflate with no predictor parameters, unlike Decode.
std::string TPDFSCFlate::Inflate(std::string_view data) { return pdfdecode::flateDecode(data); }

std::string TPDFSCFlate::Decode(const std::string &data, const TPDFDictionary *parms) const
{
    return pdfdecode::flateDecode(data, predictorOf(parms));
}

std::string TPDFSCFlate::Encode(const std::string &data) const { return Deflate(data); }

// A linear, case-sensitive scan of the abbreviations: "Fl" gives "FlateDecode", while "fl" or a
// full name comes back unchanged.
std::string PDFFilterFullName(const std::string &name)
{
    for (const TableEntry &entry : Table())
        if (name == entry.abbreviation)
            return entry.name;
    return name;
}

// operator[] makes an empty slot for a new name. An occupied slot's filter moves to retired before
// it is replaced, so a reference that PDFStreamFilter returned earlier stays valid.
void RegisterPDFStreamFilter(const std::string &name, std::shared_ptr<TPDFStreamFilter> filter)
{
    TW_ASSERT(filter != nullptr, kUnit);
    Overrides &overrides = TheOverrides();
    std::lock_guard guard(overrides.lock);
    auto &slot = overrides.filters[name];
    if (slot)
        overrides.retired.push_back(std::move(slot));
    slot = std::move(filter);
}

// The abbreviation is expanded first, so an override under "FlateDecode" also answers "Fl".
// Overrides win over the table, and the error message uses the name as given. The returned
// reference outlives the lock because no override is ever destroyed, only retired.
const TPDFStreamFilter &PDFStreamFilter(const std::string &name)
{
    const std::string full = PDFFilterFullName(name);
    {
        Overrides &overrides = TheOverrides();
        std::lock_guard guard(overrides.lock);
        if (auto it = overrides.filters.find(full); it != overrides.filters.end())
            return *it->second;
    }
    for (const TableEntry &entry : Table())
        if (full == entry.name)
            return *entry.filter;
    throw EPDFDecodeError(kNotFound + name);
}

// Table names come first, in table order, then override names not already present, in the map's
// sorted order.
std::vector<std::string> PDFStreamFilterNames()
{
    std::vector<std::string> names;
    for (const TableEntry &entry : Table())
        names.push_back(entry.name);
    Overrides &overrides = TheOverrides();
    std::lock_guard guard(overrides.lock);
    for (const auto &entry : overrides.filters)
        if (std::find(names.begin(), names.end(), entry.first) == names.end())
            names.push_back(entry.first);
    return names;
}

// CanEncode is checked before Encode so the error names the requested filter. In the table only
// TPDFSCFlate passes, though an override may pass too.
std::string PDFEncode(const std::string &filterName, const std::string &data)
{
    const TPDFStreamFilter &filter = PDFStreamFilter(filterName);
    if (!filter.CanEncode())
        throw EInternalError(kUnit, "stream filter " + filterName + " cannot encode");
    return filter.Encode(data);
}

std::string PDFDecode(const std::string &filterName, const std::string &data, const TPDFDictionary *parms)
{
    return PDFStreamFilter(filterName).Decode(data, parms);
}

std::vector<TPDFFilterStep> PDFFilterChain(const TPDFDictionary &stream, const TPDFResolver &resolve)
{
    // Resolves a reference only when a resolver was given and the object exists; otherwise the
    // object passes through, null included.
    auto direct = [&resolve](TPDFObject *object) { return resolve && object ? resolve(object) : object; };
    TPDFObject *filter = direct(stream.Find("Filter"));
    if (!filter)
        filter = direct(stream.Find("F")); // inline images
    TPDFObject *decodeParms = direct(stream.Find("DecodeParms"));
    if (!decodeParms)
        decodeParms = direct(stream.Find("DP"));

    // Parameters may hold references; the filters read direct values only.
    auto copyParms = [&direct](TPDFObject *object) -> std::unique_ptr<TPDFDictionary> {
        // Anything but a dictionary yields no parameters. Entries whose value resolves to null are
        // left out, and the rest are cloned so each step owns its parameters apart from the
        // document.
        auto *parms = dynamic_cast<TPDFDictionary *>(direct(object));
        if (!parms)
            return nullptr;
        auto copy = std::make_unique<TPDFDictionary>();
        for (int k = 0; k < parms->Count(); ++k)
            if (TPDFObject *value = direct(parms->Value(k)))
                copy->Add(parms->Key(k), value->Clone(nullptr));
        return copy;
    };

    std::vector<TPDFFilterStep> steps;
    // A single name makes a one-step chain. A missing Filter, or one of any other type, yields an
    // empty chain, so the data passes through undecoded.
    if (auto *name = dynamic_cast<TPDFName *>(filter)) {
        steps.push_back({PDFFilterFullName(name->Value), copyParms(decodeParms)});
    } else if (auto *array = dynamic_cast<TPDFArray *>(filter)) {
        // When DecodeParms is not an array, every step of an array chain gets no parameters.
        auto *parmArray = dynamic_cast<TPDFArray *>(decodeParms);
        // At most kMaxChain steps are taken: an array of 20 names yields the first 16.
        for (int i = 0; i < array->Count() && static_cast<std::size_t>(i) < kMaxChain; ++i) {
            auto *n = dynamic_cast<TPDFName *>(direct(array->Item(i)));
            if (!n)
                throw EPDFDecodeError(std::string(kNotFound) + "(not a name)");
            steps.push_back({PDFFilterFullName(n->Value), parmArray ? copyParms(parmArray->Item(i)) : nullptr});
        }
    }
    return steps;
}

std::string PDFDecodeChain(const std::vector<TPDFFilterStep> &steps, std::string data, TPDFTruncatedData truncated,
                           std::size_t count)
{
    // count limits how many steps run: 0 returns the data untouched, and 1 undoes only the first
    // filter.
    for (std::size_t i = 0; i < steps.size() && i < count; ++i) {
        try {
            data = PDFDecode(steps[i].Name, data, steps[i].Parms.get());
        } catch (const EPDFTruncatedData &e) {
            if (truncated == TPDFTruncatedData::Fail)
                throw;
            // With KeepDecoded, the part decoded before the data ran out feeds the next step
            // instead of failing the chain.
            data = e.Decoded();
        }
    }
    return data;
}
