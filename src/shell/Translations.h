// The translation table: every user-visible text is a key looked up here.
//
// The texts come from one ".lang" file: the program file's own path with the extension ".lang"
// (when installed, share/tallywise/<program>.lang is used if nothing lies beside the program).
// Format, line by line (UTF-8; CR LF, LF or CR line ends):
//  * each line is trimmed of blanks and control characters; empty lines and lines starting ";"
//    are ignored;
//  * "[enUS]" opens a section (name trimmed); a section name is a language code: the ISO 639
//    language letters followed by the ISO 3166 country letters;
//  * other lines belong to the last section (lines before the first section are ignored): the
//    text before the first "=" (trimmed) is the key, the rest (trimmed) the value, taken literally;
//    a line without "=" is kept but defines no key;
//  * section names and keys compare without case (Unicode case folding); the first section / first
//    key of a name wins.
//
// Harvest mode collects the keys the program asks for: while it is on, every lookup writes its key
// (with the text found, or the key itself) into the current section, and the file is rewritten when
// the table is destroyed. It is switched on by the environment variable TALLYWISE_HARVEST=1.
//
// Every operation takes the table's lock, so lookups from background threads are safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TTranslations {
public:
    struct TOptions {
        // The translation file; empty = DefaultFileName().
        std::string fileName;
        // The system's language code; unset = SystemLanguageCode() (from the user's locale).
        std::optional<std::string> systemLanguage;
        // Harvest mode; unset = the TALLYWISE_HARVEST environment variable.
        std::optional<bool> harvest;
    };

    // Parses the file (a missing or unreadable file gives an empty table) and selects the system's
    // language (SetLanguage).
    TTranslations();
    explicit TTranslations(TOptions options);
    // With harvest mode on, rewrites the file (errors are traced, never thrown).
    ~TTranslations();
    TTranslations(const TTranslations &) = delete;
    TTranslations &operator=(const TTranslations &) = delete;

    // The text of key in the current section; key itself when the section or the key is missing.
    std::string Translate(std::string_view key);
    // Translate(context + "." + key) when context is not empty, else Translate(key).
    std::string TranslateIn(std::string_view context, std::string_view key);
    // Makes code the current section; without a section of that name the file's first section
    // becomes current; a file without sections keeps code (every lookup then yields its key).
    void SetLanguage(std::string_view code);
    // The current section name.
    std::string Language() const;
    // The section names in file order.
    std::vector<std::string> Sections() const;
    // The keys of a section (the first section of that name) in file order, each once as first
    // spelled; empty when there is no such section.
    std::vector<std::string> Keys(std::string_view section) const;

    bool Harvesting() const;
    // The language code taken from the locale at creation (e.g. "enUS").
    std::string SystemLanguage() const;
    // The Windows locale number (LCID) of the user's locale at creation, 0 when it has none.
    std::uint32_t SystemLCID() const;
    const std::string &FileName() const { return m_fileName; }

    // Writes the whole table back to the file: per section "[name]", its lines (key=value, or the
    // kept line without "="), then an empty line. Written atomically. Throws std::runtime_error
    // with the file name when the file cannot be written. Harvest mode calls this on destruction.
    void WriteFile() const;

    // <program path without extension>.lang (platform::ExecutablePath), or the installed
    // share/tallywise/<program>.lang when only that exists.
    static std::string DefaultFileName();
    // The user's locale (LC_ALL / LC_MESSAGES / LANG, through ICU) as a code like "enUS", "nlNL";
    // empty parts when the locale has none.
    static std::string SystemLanguageCode();

private:
    struct TLine {
        std::string key;   // trimmed; empty for a line without "="
        std::string value; // trimmed value, or the whole line when it has no "="
        bool hasKey = false;
    };
    struct TSection {
        std::string name;
        std::vector<TLine> lines;
        // Case-folded key -> index of its first line, so a lookup does not scan the section.
        std::unordered_map<std::string, std::size_t> index;
        void Add(TLine line);
    };

    void Parse(std::string_view text);
    TSection *FindSection(std::string_view name);
    const TSection *FindSection(std::string_view name) const;
    std::string TranslateLocked(std::string_view key);
    void SetLanguageLocked(std::string_view code);

    mutable std::mutex m_lock;
    std::string m_current;
    std::vector<TSection> m_sections;
    bool m_harvest = false;
    std::string m_systemLanguage;
    std::uint32_t m_systemLCID = 0;
    std::string m_fileName;
};

// ---------------------------------------------------------------------------------------------
// The one translation table of the process (created first in start-up, destroyed last).

TTranslations &CreateTranslations(TTranslations::TOptions options = {});
// The table, or nullptr when none exists.
TTranslations *Translations();
void DestroyTranslations();

// Translate through the global table; the key itself when no table exists.
std::string Translate(std::string_view key);
std::string TranslateIn(std::string_view context, std::string_view key);
// The designed-text rule: a value of at least 3 characters that starts with "[" and ends with "]"
// becomes TranslateIn(context, inner text); any other value is returned unchanged.
std::string TranslateDesigned(std::string_view context, std::string_view value);
