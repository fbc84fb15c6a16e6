// The dataset stream reader, plain and enciphered: the first byte chooses the key (none, or a text
// key, so RC4 deciphering runs first), the rest is the stream. A dataset that loads is saved again
// and must load back to the same bytes.
#include "FuzzInput.h"

#include "dataset/DataSetStream.h"

#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char *const keys[] = {"", "quern", "k"}; // "quern": the bundled files' key
    const std::string key = keys[data[0] % 3];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    fuzz::Expecting([&] {
        const IMemDataSetPtr loaded = LoadDatasetFromBytes(stream, key);
        fuzz::Check(loaded != nullptr);
        const std::vector<std::uint8_t> saved = SaveDatasetToBytes(loaded, key);
        const IMemDataSetPtr again = LoadDatasetFromBytes(saved, key);
        fuzz::Check(again->FieldCount() == loaded->FieldCount());
        fuzz::Check(again->RecordCount() == loaded->RecordCount());
        fuzz::Check(SaveDatasetToBytes(again, key) == saved);
    });
    return 0;
}
