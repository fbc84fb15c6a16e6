// TLocales: the locales installed on the system (ICU's available locales), with their Windows
// locale numbers (LCID), the language code that names the translation file's sections ("nlNL"),
// their names in the user-interface language and natively, and their formatting settings.
#pragma once

#include "shell/locales/LocalesGlobal.h"
#include "dataset/MemDataSet.h"
#include "shell/ShellError.h"

#include <cstdint>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

// "Unknown locale: ..." failures.
class ELocaleError : public EShellError {
public:
    using EShellError::EShellError;
};

class TLocale;

namespace locales {

// The formatting settings of one locale as ICU gives them.
struct Formats {
    std::string DecimalSeparator;  // ","
    std::string ThousandSeparator; // "."
    std::string CurrencySymbol;    // "€"
    std::string ShortDateFormat;   // ICU pattern, "dd-MM-y"
    std::string LongTimeFormat;    // ICU pattern, "HH:mm:ss"
};

// One formatting setting of a locale, read as text. The locale's settings are taken from ICU when
// one of them is first read: opening the number and date formats of every installed locale took
// half of the program's start-up, and a session uses one or two locales.
class FormatText {
public:
    FormatText(const TLocale &owner, std::string Formats::*field) : m_owner(owner), m_field(field) {}
    FormatText(const FormatText &) = delete;
    FormatText &operator=(const FormatText &) = delete;

    const std::string &Value() const;
    operator const std::string &() const { return Value(); }
    bool empty() const { return Value().empty(); }

    friend bool operator==(const FormatText &a, std::string_view b) { return a.Value() == b; }
    friend bool operator==(const FormatText &a, const char *b) { return a.Value() == b; }
    friend std::ostream &operator<<(std::ostream &out, const FormatText &text) { return out << text.Value(); }

private:
    const TLocale &m_owner;
    std::string Formats::*m_field;
};

} // namespace locales

// One row of the locale table; besides the fields it carries the locale's formatting settings.
class TLocale : public TMemRecord {
public:
    explicit TLocale(TMemDataSet *owner) : TMemRecord(owner) {}

    std::int32_t LCID() const { return GetInteger(0); }
    std::string Code() const { return GetAnsiString(1); }

    std::string IcuId; // "nl_NL"
    const std::string *NamesLocale = nullptr; // the table's user-interface locale
    const locales::FormatText DecimalSeparator{*this, &locales::Formats::DecimalSeparator};
    const locales::FormatText ThousandSeparator{*this, &locales::Formats::ThousandSeparator};
    const locales::FormatText CurrencySymbol{*this, &locales::Formats::CurrencySymbol};
    const locales::FormatText ShortDateFormat{*this, &locales::Formats::ShortDateFormat};
    const locales::FormatText LongTimeFormat{*this, &locales::Formats::LongTimeFormat};

    // All of the settings, read from ICU on the first call.
    const locales::Formats &FormatSettings() const;
    // Fills the four name fields from ICU on the first call. The table's accessors call it before
    // they hand a record out: naming every installed locale took a tenth of the program's start,
    // which needs only the user-interface locale's record.
    void ReadNames();

private:
    mutable std::once_flag m_formatsRead;
    std::once_flag m_namesRead;
    mutable locales::Formats m_formats;
};

class TLocales {
public:
    // Field numbers of the table.
    enum Field { fLCID = 0, fCode, fLanguage, fCountry, fLanguageNative, fCountryNative };

    // uiLocale: the ICU id of the user-interface locale, used for the localised names and as the
    // thread locale of CurrentLocale(); empty = the user's environment (LC_ALL, LC_MESSAGES, LANG).
    explicit TLocales(const std::string &uiLocale = {});

    // The whole table, every record with its names.
    const IMemDataSetPtr &DataSet() const;
    int LCIDIndex() const { return m_lcidIndex; }
    int CodeIndex() const { return m_codeIndex; }

    // The record of the user-interface locale, else of its primary language with the default
    // sublanguage; ELocaleError "Unknown locale: 0x%4.4x" (the second number) when neither exists.
    TLocale *CurrentLocale() const;
    // ELocaleError "Unknown locale: %s" when no record has that code.
    TLocale *LocaleByCode(const std::string &code) const;
    // nullptr when absent.
    TLocale *FindLCID(std::int32_t lcid) const;

    const std::string &UiLocale() const { return m_uiLocale; }
    std::uint32_t UiLCID() const;

    // The ICU id of the environment's messages locale ("" / "C" / "POSIX" give "en_US").
    static std::string EnvironmentLocale();

private:
    TLocale *Find(std::int32_t lcid) const;

    IMemDataSetPtr m_table;
    mutable std::once_flag m_allNamesRead;
    int m_lcidIndex = -1;
    int m_codeIndex = -1;
    std::string m_uiLocale;
};
