// Stream filters of the PDF engine, held in one process-wide registry by filter name.
//
// Only "FlateDecode" encodes (zlib deflate, level 9). Decoders are registered by the reading side;
// the registry knows every standard filter name from the start, and a filter whose decoder has not
// been registered yet fails with a clear message when used. Registering a filter under a name that
// exists replaces it, so a fuller decoder can take the place of the built-in one.
//
// Note for code registering filters from another file: static initialisers of a static library
// are only run when their object file is linked in, so register from a function that is certainly
// called (for example the reader's constructor), guarded by std::call_once or a static local.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPDFDictionary;

class TPDFStreamFilter {
public:
    virtual ~TPDFStreamFilter() = default;
    // Decodes data; parms is the filter's "DecodeParms" dictionary, or nullptr.
    virtual std::string Decode(const std::string &data, const TPDFDictionary *parms) const = 0;
    // Encodes data. Only "FlateDecode" encodes: asking any other filter is an internal error.
    virtual std::string Encode(const std::string &data) const;
    // Whether Encode is supported.
    virtual bool CanEncode() const { return false; }
};

// zlib deflate at level 9 / plain inflate. Encoding failures raise "TPDFSCFlate.Encode 1"
// (initialisation), "TPDFSCFlate.Encode 2" (compression did not finish) or
// "TPDFSCFlate.Encode 3" (clean-up). Decoding here handles no predictors (the reader registers a
// decoder that does); a corrupt stream fails with "Error with PDF FlateDecode filter".
class TPDFSCFlate : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *parms) const override;
    std::string Encode(const std::string &data) const override;
    bool CanEncode() const override { return true; }
    // The raw zlib calls, for users outside the registry (PNG-style predictors are the caller's).
    static std::string Deflate(std::string_view data);
    static std::string Inflate(std::string_view data);
};

// Registers (or replaces) the filter for a name.
void RegisterPDFStreamFilter(const std::string &name, std::shared_ptr<TPDFStreamFilter> filter);
// The filter for a name; an unknown name fails with "Stream enfilter/defilter not found: " + name.
const TPDFStreamFilter &PDFStreamFilter(const std::string &name);
// Names known to the registry.
std::vector<std::string> PDFStreamFilterNames();

// Convenience: encode / decode by filter name.
std::string PDFEncode(const std::string &filterName, const std::string &data);
std::string PDFDecode(const std::string &filterName, const std::string &data, const TPDFDictionary *parms);
