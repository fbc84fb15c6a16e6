// The PDF reader over any bytes: header, cross-reference tables and streams, object streams, the
// page tree, the security handler of an "Encrypt" dictionary and every stream's filters. An input
// that does not start with "%" goes to one decoding filter directly (its first byte picks which and
// its parameters), so each filter is exercised also on data no object structure carries.
#include "FuzzInput.h"

#include "pdf/PDFDecoders.h"
#include "pdf/PDFReader.h"

namespace {

void ReadDocument(std::string_view bytes)
{
    TPDFReader reader(bytes);
    for (int page = 0; page < reader.PageCount(); ++page) {
        fuzz::Expecting([&] {
            reader.PageBox(page);
            reader.PageRotation(page);
            reader.PageResources(page);
        });
    }
    const int count = reader.ObjectCount();
    for (int i = 0; i < count; ++i) {
        fuzz::Expecting([&] {
            int32_t number = 0, generation = 0;
            reader.ObjectNumber(i, number, generation);
            auto *dictionary = dynamic_cast<TPDFDictionary *>(reader.Objects(number, generation));
            if (!dictionary)
                return;
            std::string out;
            dictionary->WriteTo(out, &reader);
            if (dictionary->GetStreamState() != pssNone) {
                reader.StreamData(*dictionary);
                std::string imageFilter;
                reader.StreamData(*dictionary, true, &imageFilter);
            }
        });
    }
}

void DecodeDirectly(const std::uint8_t *data, std::size_t size)
{
    using namespace pdfdecode;
    if (size < 3)
        return;
    const std::uint8_t which = data[0];
    const std::uint8_t p = data[1];
    const std::string_view body = fuzz::Text(data + 2, size - 2);
    PredictorParams predictor;
    predictor.predictor = (p & 1) ? 2 : ((p & 2) ? 10 + (p >> 5) % 6 : 1);
    predictor.colors = 1 + (p >> 2) % 4;
    static const int bits[] = {1, 2, 4, 8, 16, 8, 8, 8};
    predictor.bitsPerComponent = bits[(p >> 4) % 8];
    predictor.columns = 1 + p % 64;
    switch (which % 8) {
    case 0:
        flateDecode(body, predictor);
        break;
    case 1:
        lzwDecode(body, p & 1, predictor);
        break;
    case 2:
        ascii85Decode(body);
        break;
    case 3:
        asciiHexDecode(body);
        break;
    case 4:
        runLengthDecode(body);
        break;
    case 5: {
        CCITTParams ccitt;
        ccitt.k = static_cast<int>(p % 3) - 1;
        ccitt.endOfLine = p & 4;
        ccitt.encodedByteAlign = p & 8;
        ccitt.columns = 1 + (p >> 4) * 37;
        ccitt.rows = (p & 16) ? p : 0;
        ccitt.endOfBlock = p & 32;
        ccitt.blackIs1 = p & 64;
        ccittFaxDecode(body, ccitt);
        break;
    }
    case 6:
        dctDecode(body);
        break;
    default:
        dctDecodeToBytes(body);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Expecting([&] {
        if (size > 0 && data[0] == '%')
            ReadDocument(fuzz::Text(data, size));
        else
            DecodeDirectly(data, size);
    });
    return 0;
}
