// The translation file: any bytes give sections and keys (never a failure), lookups in every
// section work, and the table written back parses to the same sections and keys.
#include "FuzzInput.h"

#include "shell/Translations.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TTranslations::TOptions options;
    options.fileName = fuzz::InputFile("fuzz.lang", data, size);
    options.systemLanguage = "enUS";
    options.harvest = false;
    std::vector<std::string> sections;
    std::vector<std::vector<std::string>> keys;
    {
        TTranslations translations(options);
        sections = translations.Sections();
        for (const std::string &section : sections) {
            translations.SetLanguage(section);
            keys.push_back(translations.Keys(section));
            for (const std::string &key : keys.back())
                translations.Translate(key);
            translations.TranslateIn("TMainForm", "Caption");
        }
        fuzz::Expecting([&] { translations.WriteFile(); });
    }
    TTranslations again(options);
    fuzz::Check(again.Sections() == sections);
    for (std::size_t i = 0; i < sections.size(); ++i)
        fuzz::Check(again.Keys(sections[i]) == keys[i]);
    return 0;
}
