// Stream filters of the PDF engine: one fixed table of the standard filters, and the one walker
// that undoes a stream's filter chain.
//
// The table holds FlateDecode (zlib, PNG and TIFF predictors; the only filter that encodes, at
// level 9), LZWDecode, ASCII85Decode, ASCIIHexDecode, RunLengthDecode, CCITTFaxDecode and
// DCTDecode, each also known by its abbreviation ("Fl", "LZW", "A85", "AHx", "RL", "CCF", "DCT").
// It is the same in every program state. RegisterPDFStreamFilter is an explicit override: a filter
// registered under a name is used instead of the table's from then on.
#pragma once

#include "pdf/PDFError.h"
#include "pdf/PDFObjects.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// zlib deflate at level 9 / inflate with the predictors of "DecodeParms". Encoding failures raise
// "Compressing a PDF stream failed: ..." saying whether the compressor could not start, did not
// finish or could not end cleanly. A corrupt, truncated or oversized stream fails with
// "Error with PDF FlateDecode filter" (a truncated one as EPDFTruncatedData).
class TPDFSCFlate : public TPDFStreamFilter {
public:
    std::string Decode(const std::string &data, const TPDFDictionary *parms) const override;
    std::string Encode(const std::string &data) const override;
    bool CanEncode() const override { return true; }
    // The raw zlib calls, for users outside the table (predictors are the caller's).
    static std::string Deflate(std::string_view data);
    static std::string Inflate(std::string_view data);
};

// Overrides the filter of a full name from now on; its abbreviation then reaches the override too.
void RegisterPDFStreamFilter(const std::string &name, std::shared_ptr<TPDFStreamFilter> filter);
// The filter for a full name or an abbreviation; an unknown name fails with
// "Unknown stream filter: " + name.
const TPDFStreamFilter &PDFStreamFilter(const std::string &name);
// The full names of the table and of every override.
std::vector<std::string> PDFStreamFilterNames();
// The full name of an abbreviation; any other name is returned as it is.
std::string PDFFilterFullName(const std::string &name);

// Convenience: encode / decode by filter name.
std::string PDFEncode(const std::string &filterName, const std::string &data);
std::string PDFDecode(const std::string &filterName, const std::string &data, const TPDFDictionary *parms);

// ---- the filter chain of a stream ---------------------------------------------------------------

// One filter of a chain: its full name and its parameters as a direct dictionary (or none).
struct TPDFFilterStep {
    std::string Name;
    std::unique_ptr<TPDFDictionary> Parms;
};

// Gives the object a reference stands for (documents read from files); nullptr leaves objects as
// they are.
using TPDFResolver = std::function<TPDFObject *(TPDFObject *)>;

// The filters of a stream dictionary in decoding order: "Filter" (or an inline image's "F") with
// "DecodeParms" ("DP"), abbreviations expanded, parameters copied with their references resolved.
// At most 16 filters are taken; an entry that is not a name fails with
// "Unknown stream filter: (not a name)".
std::vector<TPDFFilterStep> PDFFilterChain(const TPDFDictionary &stream, const TPDFResolver &resolve = nullptr);

// What the walker does when a filter's data ends early (EPDFTruncatedData).
enum class TPDFTruncatedData {
    Fail,        // the error goes to the caller (data the program made itself)
    KeepDecoded, // the decoded part goes on down the chain (documents from elsewhere)
};

// Undoes the first `count` steps of the chain in order (all when count exceeds the chain).
std::string PDFDecodeChain(const std::vector<TPDFFilterStep> &steps, std::string data, TPDFTruncatedData truncated,
                           std::size_t count = static_cast<std::size_t>(-1));
