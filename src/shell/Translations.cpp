/*
 * Loads a sectioned key=value translation file into memory and answers text lookups against one
 * current section. The constructor parses the file, selects the system language and then fixes the
 * harvest flag. Translate and TranslateIn look a key up in the current section's case-folded
 * index; in harvest mode they also record the key, so that the destructor can write the whole
 * table back. Public members take the mutex and then call the *Locked helpers, which assume it is
 * held. Free functions wrap one global instance and return the key itself when none exists.
 */
#include "shell/Translations.h"

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/PlatformTrace.h"
#include "platform/ProgramFolder.h"
#include "platform/SettingsStore.h"
#include "base/AsciiText.h"
#include "base/Assert.h"

#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

// The global instance, set only by CreateTranslations and cleared by DestroyTranslations.
TTranslations *g_translations = nullptr;

// Blanks and control characters, the characters trimmed from lines, keys and values.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7F'; }

// Example: "\t[enUS] \r" gives "[enUS]"; bytes from 0x80 upwards are kept, so multi-byte UTF-8 at
// the ends is not cut.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsTrimmed(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimmed(s.back()))
        s.remove_suffix(1);
    return s;
}

// The form in which names are compared without case: ASCII lower-cased directly (the common case),
// anything else through Unicode case folding.
std::string Fold(std::string_view text)
{
    // A single byte of 0x80 or above sends the whole string through ICU; otherwise each character
    // is lower-cased directly, so "Ok" gives "ok".
    bool ascii = true;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        std::string out(text);
        for (char &c : out)
            c = AsciiLower(c);
        return out;
    }
    std::string out;
    // ICU case folding lets names that differ only in case compare equal outside ASCII as well;
    // the folded text may differ in length from the input.
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

// Both sides are folded on every call, so FindSection folds once per section it passes.
bool SameNoCase(std::string_view a, std::string_view b) { return Fold(a) == Fold(b); }

bool EnvFlag(const char *name)
{
    // Only exactly "1" switches the flag on; "true", "yes" or an unset variable leave it off.
    const char *v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TTranslations::TSection::Add(TLine line)
{
    // Because try_emplace keeps an existing entry, a repeated key is still stored in lines and
    // written back, but lookups never reach it.
    if (line.hasKey)
        index.try_emplace(Fold(line.key), lines.size()); // the first occurrence wins
    lines.push_back(std::move(line));
}

TTranslations::TTranslations() : TTranslations(TOptions{}) {}

TTranslations::TTranslations(TOptions options)
{
    m_fileName = options.fileName.empty() ? DefaultFileName() : options.fileName;
    m_systemLanguage = options.systemLanguage ? *options.systemLanguage : SystemLanguageCode();
    m_systemLCID = uloc_getLCID(uloc_getDefault());

    // A file that fails to open leaves the table without sections; nothing is thrown.
    std::ifstream in = platform::OpenInputFile(m_fileName);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        Parse(text.str());
    }
    // Runs after Parse because the fallback picks the first parsed section; the unlocked helper is
    // enough here, as no other thread can reach the object during construction.
    SetLanguageLocked(m_systemLanguage);
    m_harvest = options.harvest ? *options.harvest : EnvFlag("TALLYWISE_HARVEST");
}

TTranslations::~TTranslations()
{
    // With harvest off the file is never rewritten.
    if (!m_harvest)
        return;
    // A destructor that let an exception escape would end the program, so failures only go to the
    // trace and stderr.
    try {
        WriteFile();
    } catch (const std::exception &e) {
        platform::trace(std::string("Translations: ") + e.what());
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void TTranslations::Parse(std::string_view text)
{
    // Editors on other systems may start a UTF-8 file with a byte-order mark; it is not text.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    TSection *section = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at CR LF, LF or CR.
        std::size_t end = pos;
        // Example: "a\r\nb" and "a\rb" both give lines "a" and "b"; "a\n\nb" adds an empty line,
        // which is skipped.
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        std::string_view line = Trim(text.substr(pos, end - pos));
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        pos = end + 1;

        if (line.empty() || line.front() == ';')
            continue;
        // "[ enUS ]" opens section "enUS"; a lone "[" is not a section and becomes a line without
        // a key.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            m_sections.push_back(TSection{std::string(Trim(line.substr(1, line.size() - 2))), {}, {}});
            // Taken after push_back, which may move the vector's elements, so the pointer always
            // refers to the newest section.
            section = &m_sections.back();
            continue;
        }
        // Lines before the first section are dropped.
        if (!section)
            continue;
        TLine entry;
        // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c"; "=x" gives a keyed
        // line whose key is empty.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            entry.value = std::string(line);
        } else {
            entry.hasKey = true;
            entry.key = std::string(Trim(line.substr(0, eq)));
            entry.value = std::string(Trim(line.substr(eq + 1)));
        }
        section->Add(std::move(entry));
    }
}

// Linear search in file order, so the first section whose folded name matches wins.
TTranslations::TSection *TTranslations::FindSection(std::string_view name)
{
    for (auto &s : m_sections)
        if (SameNoCase(s.name, name))
            return &s;
    return nullptr;
}

const TTranslations::TSection *TTranslations::FindSection(std::string_view name) const
{
    for (const auto &s : m_sections)
        if (SameNoCase(s.name, name))
            return &s;
    return nullptr;
}

std::string TTranslations::TranslateLocked(std::string_view key)
{
    TSection *section = FindSection(m_current);
    TLine *found = nullptr;
    if (section) {
        auto it = section->index.find(Fold(key));
        if (it != section->index.end())
            found = &section->lines[it->second];
    }
    // A miss returns the key as it was passed, not in its folded form.
    std::string result = found ? found->value : std::string(key);
    if (m_harvest) {
        // Collect the key into the current section (creating it when the file has none).
        if (!section) {
            m_sections.push_back(TSection{m_current, {}, {}});
            section = &m_sections.back();
        }
        if (found)
            found->value = result;
        else
            section->Add(TLine{std::string(key), result, true});
    }
    return result;
}

std::string TTranslations::Translate(std::string_view key)
{
    std::lock_guard guard(m_lock);
    return TranslateLocked(key);
}

std::string TTranslations::TranslateIn(std::string_view context, std::string_view key)
{
    std::lock_guard guard(m_lock);
    // The lock is taken once and the helper is called directly, since std::mutex must not be
    // locked twice by one thread. Example: ("frmMain", "Caption") looks up "frmMain.Caption".
    if (context.empty())
        return TranslateLocked(key);
    std::string full;
    full.reserve(context.size() + 1 + key.size());
    full.append(context).append(".").append(key);
    return TranslateLocked(full);
}

void TTranslations::SetLanguageLocked(std::string_view code)
{
    // Example: with sections "nlNL" and "enUS", "ENus" selects "enUS" in the file's spelling, and
    // "deDE" falls back to "nlNL".
    if (const TSection *section = FindSection(code))
        m_current = section->name;
    else if (!m_sections.empty())
        m_current = m_sections.front().name;
    else
        m_current = std::string(code);
}

void TTranslations::SetLanguage(std::string_view code)
{
    std::lock_guard guard(m_lock);
    SetLanguageLocked(code);
}

std::string TTranslations::Language() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

std::vector<std::string> TTranslations::Sections() const
{
    std::lock_guard guard(m_lock);
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const auto &s : m_sections)
        names.push_back(s.name);
    return names;
}

std::vector<std::string> TTranslations::Keys(std::string_view section) const
{
    std::lock_guard guard(m_lock);
    std::vector<std::string> keys;
    if (const TSection *s = FindSection(section))
        for (std::size_t i = 0; i < s->lines.size(); ++i) {
            const TLine &line = s->lines[i];
            // Only the line the index points at: a repeated key is listed once.
            if (line.hasKey && s->index.at(Fold(line.key)) == i)
                keys.push_back(line.key);
        }
    return keys;
}

bool TTranslations::Harvesting() const
{
    std::lock_guard guard(m_lock);
    return m_harvest;
}

std::uint32_t TTranslations::SystemLCID() const
{
    std::lock_guard guard(m_lock);
    return m_systemLCID;
}

std::string TTranslations::SystemLanguage() const
{
    std::lock_guard guard(m_lock);
    return m_systemLanguage;
}

void TTranslations::WriteFile() const
{
    // The text is built under the lock and the file is written after the lock is released, so
    // lookups are not held up by disk writes.
    std::string text;
    {
        std::lock_guard guard(m_lock);
        for (const auto &section : m_sections) {
            text += "[" + section.name + "]\n";
            for (const auto &line : section.lines) {
                if (line.hasKey)
                    text += line.key + "=" + line.value + "\n";
                else
                    text += line.value + "\n";
            }
            text += "\n";
        }
    }
    platform::WriteFileAtomically(m_fileName, text);
}

std::string TTranslations::DefaultFileName()
{
    std::error_code ec;
    const std::filesystem::path exe = platform::ExecutablePath();
    // Without a program path, a relative name in the current directory is used.
    if (exe.empty())
        return "tallywise.lang";
    std::filesystem::path beside = exe;
    beside.replace_extension(".lang");
    // The error_code overload makes a failed check count as "not there" instead of throwing.
    if (std::filesystem::exists(beside, ec))
        return beside.string();
    // Installed: <prefix>/bin/<program> reads <prefix>/share/tallywise/<program>.lang.
    std::filesystem::path installed =
        exe.parent_path().parent_path() / "share" / "tallywise" / exe.filename().replace_extension(".lang");
    if (std::filesystem::exists(installed, ec))
        return installed.string();
    // When neither file exists, the path beside the program is returned; the constructor then
    // finds no file and harvest mode writes there.
    return beside.string();
}

std::string TTranslations::SystemLanguageCode()
{
    // ICU derives its default locale from LC_ALL / LC_MESSAGES / LANG ("C" reads as en_US_POSIX).
    const char *locale = uloc_getDefault();
    // The buffers are zero-filled and ICU is given one byte less than their size, so the result
    // stays null-terminated even when ICU fills it completely.
    char language[256] = {};
    char country[256] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(locale, language, sizeof language - 1, &status);
    if (U_FAILURE(status))
        language[0] = 0;
    status = U_ZERO_ERROR;
    uloc_getCountry(locale, country, sizeof country - 1, &status);
    if (U_FAILURE(status))
        country[0] = 0;
    // Example: locale "nl_NL" gives "nl" + "NL" = "nlNL"; a locale without a country gives just
    // "en".
    return std::string(language) + country;
}

// ---------------------------------------------------------------------------------------------

TTranslations &CreateTranslations(TTranslations::TOptions options)
{
    TW_ASSERT(g_translations == nullptr, "UnitTranslations");
    g_translations = new TTranslations(std::move(options));
    return *g_translations;
}

TTranslations *Translations() { return g_translations; }

void DestroyTranslations()
{
    TTranslations *t = g_translations;
    // The global is cleared before the delete, so Translate falls back to returning keys while the
    // destructor, and a harvest write, run.
    g_translations = nullptr;
    delete t;
}

std::string Translate(std::string_view key)
{
    if (TTranslations *t = g_translations)
        return t->Translate(key);
    return std::string(key);
}

std::string TranslateIn(std::string_view context, std::string_view key)
{
    if (TTranslations *t = g_translations)
        return t->TranslateIn(context, key);
    // Without a table the joined name is returned, which is what a table lookup that missed would
    // also return.
    if (context.empty())
        return std::string(key);
    return std::string(context) + "." + std::string(key);
}

std::string TranslateDesigned(std::string_view context, std::string_view value)
{
    // Example: "[Save]" in context "frmMain" looks up "frmMain.Save"; "[]" (size 2) and "[x" come
    // back unchanged.
    if (value.size() >= 3 && value.front() == '[' && value.back() == ']')
        return TranslateIn(context, value.substr(1, value.size() - 2));
    return std::string(value);
}
