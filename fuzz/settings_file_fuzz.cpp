// The settings file: any bytes load (lines not understood are kept as they are), and a file the
// program rewrites reads back with exactly the values it had, whatever editor wrote it first
// (CR LF or stray CRs, a byte-order mark, blanks).
#include "FuzzInput.h"

#include "platform/SettingsStore.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

using Values = std::vector<std::pair<std::string, platform::SettingsKey::Value>>;

Values AllValues(const platform::SettingsKey &key)
{
    Values values;
    for (const std::string &name : key.ValueNames()) {
        if (auto text = key.ReadString(name))
            values.emplace_back(name, *text);
        else if (auto number = key.ReadInteger(name))
            values.emplace_back(name, *number);
        else
            fuzz::Check(false); // a listed name always has a value
    }
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::InputFile("V1.conf", data, size);
    Values before;
    {
        platform::SettingsKey key(path, true);
        fuzz::Check(key.Load());
        before = AllValues(key);
        key.MarkDirty();
        fuzz::Check(key.Close());
    }
    platform::SettingsKey reread(path, false);
    fuzz::Check(reread.Load());
    fuzz::Check(AllValues(reread) == before);
    return 0;
}
