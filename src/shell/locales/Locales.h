// TLocales: the locales installed on the system (ICU's available locales), with their Windows
// locale numbers (LCID), the language code that names the translation file's sections ("nlNL"),
// their names in the user-interface language and natively, and their formatting settings.
#pragma once

#include "shell/locales/LocalesGlobal.h"
#include "dataset/MemDataSet.h"
#include "shell/ShellError.h"

#include <cstdint>
#include <stdexcept>
#include <string>

// "Unknown locale: ..." failures.
class ELocaleError : public EShellError {
public:
    using EShellError::EShellError;
};

// One row of the locale table; besides the fields it carries the locale's formatting settings.
class TLocale : public TMemRecord {
public:
    explicit TLocale(TMemDataSet *owner) : TMemRecord(owner) {}

    std::int32_t LCID() const { return GetInteger(0); }
    std::string Code() const { return GetAnsiString(1); }

    std::string IcuId;             // "nl_NL"
    std::string DecimalSeparator;  // ","
    std::string ThousandSeparator; // "."
    std::string CurrencySymbol;    // "€"
    std::string ShortDateFormat;   // ICU pattern, "dd-MM-y"
    std::string LongTimeFormat;    // ICU pattern, "HH:mm:ss"
};

class TLocales {
public:
    // Field numbers of the table.
    enum Field { fLCID = 0, fCode, fLanguage, fCountry, fLanguageNative, fCountryNative };

    // uiLocale: the ICU id of the user-interface locale, used for the localised names and as the
    // thread locale of CurrentLocale(); empty = the user's environment (LC_ALL, LC_MESSAGES, LANG).
    explicit TLocales(const std::string &uiLocale = {});

    const IMemDataSetPtr &DataSet() const { return m_table; }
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
    IMemDataSetPtr m_table;
    int m_lcidIndex = -1;
    int m_codeIndex = -1;
    std::string m_uiLocale;
};
