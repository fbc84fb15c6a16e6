// The dataset CSV reader: any text either fails with a message naming its line or gives a dataset,
// which written back as CSV reads again to the same text.
#include "FuzzInput.h"

#include "dataset/DataSetCsv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::Expecting([&] {
        const IMemDataSetPtr dataSet = ReadDataSetCsv(fuzz::Text(data, size), "fuzz.csv");
        const std::string written = WriteDataSetCsv(dataSet);
        const IMemDataSetPtr again = ReadDataSetCsv(written);
        fuzz::Check(again->FieldCount() == dataSet->FieldCount());
        fuzz::Check(again->RecordCount() == dataSet->RecordCount());
        fuzz::Check(WriteDataSetCsv(again) == written);
    });
    return 0;
}
