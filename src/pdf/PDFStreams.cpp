// The stream filter registry and the zlib filter.
#include "pdf/PDFStreams.h"

#include "base/Assert.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <zlib.h>

namespace {

const char *const kUnit = "UnitPDFStreams";

// Stands for a standard filter whose decoder has not been registered in this program.
class TPDFMissingDecoder : public TPDFStreamFilter {
public:
    explicit TPDFMissingDecoder(std::string name) : m_name(std::move(name)) {}
    std::string Decode(const std::string &, const TPDFDictionary *) const override {
        throw std::runtime_error("Stream enfilter/defilter not found: " + m_name);
    }

private:
    std::string m_name;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<TPDFStreamFilter>> filters;
    Registry() {
        for (const char *name : {"ASCIIHexDecode", "ASCII85Decode", "LZWDecode", "CCITTFaxDecode",
                                 "RunLengthDecode", "DCTDecode"})
            filters[name] = std::make_shared<TPDFMissingDecoder>(name);
        filters["FlateDecode"] = std::make_shared<TPDFSCFlate>();
    }
};

Registry &TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

std::string TPDFStreamFilter::Encode(const std::string &) const {
    throw EInternalError(kUnit, "this stream filter cannot encode");
}

std::string TPDFSCFlate::Deflate(std::string_view data) {
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        throw std::runtime_error("TPDFSCFlate.Encode 1");
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) {
        deflateEnd(&z);
        throw std::runtime_error("TPDFSCFlate.Encode 2");
    }
    out.resize(z.total_out);
    if (deflateEnd(&z) != Z_OK)
        throw std::runtime_error("TPDFSCFlate.Encode 3");
    return out;
}

std::string TPDFSCFlate::Inflate(std::string_view data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        throw std::runtime_error("Error with PDF FlateDecode filter");
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        z.next_out = reinterpret_cast<Bytef *>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            throw std::runtime_error("Error with PDF FlateDecode filter");
        }
        out.append(buffer, sizeof buffer - z.avail_out);
        if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
            inflateEnd(&z);
            throw std::runtime_error("Error with PDF FlateDecode filter");
        }
    }
    inflateEnd(&z);
    return out;
}

std::string TPDFSCFlate::Decode(const std::string &data, const TPDFDictionary *) const { return Inflate(data); }
std::string TPDFSCFlate::Encode(const std::string &data) const { return Deflate(data); }

void RegisterPDFStreamFilter(const std::string &name, std::shared_ptr<TPDFStreamFilter> filter) {
    TW_ASSERT(filter != nullptr, kUnit);
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.filters[name] = std::move(filter);
}

const TPDFStreamFilter &PDFStreamFilter(const std::string &name) {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto it = registry.filters.find(name);
    if (it == registry.filters.end())
        throw std::runtime_error("Stream enfilter/defilter not found: " + name);
    return *it->second;
}

std::vector<std::string> PDFStreamFilterNames() {
    Registry &registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    std::vector<std::string> names;
    for (const auto &entry : registry.filters)
        names.push_back(entry.first);
    return names;
}

std::string PDFEncode(const std::string &filterName, const std::string &data) {
    const TPDFStreamFilter &filter = PDFStreamFilter(filterName);
    if (!filter.CanEncode())
        throw EInternalError(kUnit, "stream filter " + filterName + " cannot encode");
    return filter.Encode(data);
}

std::string PDFDecode(const std::string &filterName, const std::string &data, const TPDFDictionary *parms) {
    return PDFStreamFilter(filterName).Decode(data, parms);
}
