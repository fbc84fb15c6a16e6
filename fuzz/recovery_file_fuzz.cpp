// The recovery file of an open counting over any bytes. A checksum would stop nearly every mutated
// input at the last line, so for an odd first byte the target writes the right "Checksum" line
// after the rest itself, and the records behind it are read too. A counting that is read back must
// encode and read again to the same counting and the same bytes.
#include "FuzzInput.h"

#include "counting/RecoveryFile.h"
#include "crypto/SHA1.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::string file(fuzz::Text(data + 1, size - 1));
    if (data[0] & 1)
        file += "Checksum " + TSHA1::HexDigest(file) + "\n";
    fuzz::Expecting([&] {
        const counting::OpenCounting read = counting::DecodeRecovery(file);
        const std::string encoded = counting::EncodeRecovery(read);
        const counting::OpenCounting again = counting::DecodeRecovery(encoded);
        fuzz::Check(again == read);
        fuzz::Check(counting::EncodeRecovery(again) == encoded);
    });
    return 0;
}
