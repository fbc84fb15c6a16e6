/*
 * Builds the process's locale table from ICU's available locales, keeping one record per Windows
 * LCID that ICU maps back to the same two-letter language and country, indexed by LCID and by the
 * four-letter code. Names and formatting settings are filled lazily: each record fills its four
 * name fields once in ReadNames, which the lookup accessors call before handing a record out, and
 * its formats once in FormatSettings, while DataSet names every record once. One global table is
 * created, replaced and destroyed by CreateLocales and DestroyLocales, and every record points at
 * that table's user-interface locale string.
 */
#include "shell/locales/Locales.h"

#include "platform/LocaleFormat.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Runs one uloc_get* getter into a full-name-sized buffer; a failure or an empty answer gives an
// empty string, which the constructor's two-letter checks then reject.
std::string part(int32_t (*getter)(const char *, char *, int32_t, UErrorCode *), const char *id)
{
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = getter(id, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

// A name too long for the 256-unit buffer is an ICU failure and gives an empty string; the min
// keeps the copy inside the buffer in every case.
std::u16string displayName(int32_t (*getter)(const char *, const char *, UChar *, int32_t, UErrorCode *),
                           const char *id, const char *displayLocale)
{
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = getter(id, displayLocale, buffer, 256, &status);
    if (U_FAILURE(status) || n <= 0)
        return {};
    return std::u16string(reinterpret_cast<const char16_t *>(buffer), static_cast<size_t>(std::min(n, 256)));
}

std::string utf8(const UChar *text, int32_t length)
{
    return platform::utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t *>(text), static_cast<size_t>(length)));
}

// Takes the separators and currency symbol from a currency number format and the two patterns from
// date formats; any part ICU cannot open or answer keeps its previous, initially empty, value.
void fillFormats(locales::Formats &locale, const char *id)
{
    UErrorCode status = U_ZERO_ERROR;
    // The unique_ptr with unum_close as deleter closes the format on every way out of this
    // function.
    std::unique_ptr<UNumberFormat, void (*)(UNumberFormat *)> number(
        unum_open(UNUM_CURRENCY, nullptr, 0, id, nullptr, &status), unum_close);
    if (U_SUCCESS(status)) {
        UChar buffer[64];
        auto symbol = [&](UNumberFormatSymbol which) {
            UErrorCode s = U_ZERO_ERROR;
            int32_t n = unum_getSymbol(number.get(), which, buffer, 64, &s);
            return U_SUCCESS(s) && n > 0 ? utf8(buffer, std::min(n, 64)) : std::string();
        };
        locale.DecimalSeparator = symbol(UNUM_DECIMAL_SEPARATOR_SYMBOL);
        locale.ThousandSeparator = symbol(UNUM_GROUPING_SEPARATOR_SYMBOL);
        locale.CurrencySymbol = symbol(UNUM_CURRENCY_SYMBOL);
    }
    // udat_open takes the time style first and the date style second, and UDAT_NONE leaves that
    // half out: the first call below gives a date-only short pattern, the second a time-only
    // medium pattern.
    auto pattern = [&](UDateFormatStyle time, UDateFormatStyle date) {
        UErrorCode s = U_ZERO_ERROR;
        std::unique_ptr<UDateFormat, void (*)(UDateFormat *)> format(
            udat_open(time, date, id, nullptr, 0, nullptr, 0, &s), udat_close);
        if (U_FAILURE(s))
            return std::string();
        UChar buffer[128];
        int32_t n = udat_toPattern(format.get(), false, buffer, 128, &s);
        return U_SUCCESS(s) && n > 0 ? utf8(buffer, std::min(n, 128)) : std::string();
    };
    locale.ShortDateFormat = pattern(UDAT_NONE, UDAT_SHORT);
    locale.LongTimeFormat = pattern(UDAT_MEDIUM, UDAT_NONE);
}

// Owned here; set and cleared only by CreateLocales and DestroyLocales.
TLocales *g_locales = nullptr;

} // namespace

// The first of the three variables that is set and not empty wins; an empty variable counts as
// unset.
std::string TLocales::EnvironmentLocale()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            return platform::LocaleFormat::normalizeCode(value);
    }
    return platform::LocaleFormat::normalizeCode("");
}

// Every record keeps the address of m_uiLocale, so the records' localised names depend on this
// object staying alive where it is.
TLocales::TLocales(const std::string &uiLocale) : m_uiLocale(uiLocale.empty() ? EnvironmentLocale() : uiLocale)
{
    m_table = NewMemDataSet();
    m_table->SetRecordClass(MemRecordClass<TLocale>());
    m_table->AddField(mftInteger, "LCID");
    m_table->AddField(mftAnsiString, "Code");
    m_table->AddField(mftUnicodeString, "Language");
    m_table->AddField(mftUnicodeString, "Country");
    m_table->AddField(mftUnicodeString, "Language Native");
    m_table->AddField(mftUnicodeString, "Country Native");
    // Both indexes are unique, which is why the loop checks for an existing LCID or code before
    // appending.
    m_lcidIndex = m_table->AddIndex(fLCID, mikUniqueTree);
    m_codeIndex = m_table->AddIndex(fCode, mikUniqueTree);

    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const char *id = uloc_getAvailable(i);
        std::uint32_t lcid = uloc_getLCID(id);
        // ICU answers a language-only number for locales Windows does not know; those have none.
        if (lcid == 0 || (lcid >> 10) == 0)
            continue;
        std::string language = part(uloc_getLanguage, id);
        std::string country = part(uloc_getCountry, id);
        // Only two-letter language and country pairs pass, so every stored code has four
        // characters and locales with three-letter parts or no country are left out.
        if (language.size() != 2 || country.size() != 2)
            continue;
        // ICU also answers a neighbour's number (en_AS gets en_US's): keep only a locale that is
        // the owner of its number.
        char owner[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getLocaleForLCID(lcid, owner, sizeof owner, &status);
        if (U_FAILURE(status) || part(uloc_getLanguage, owner) != language || part(uloc_getCountry, owner) != country)
            continue;
        // "nl" and "NL" give "nlNL", the code LocaleByCode looks up.
        std::string code = language + country;
        // When two ICU locales share an LCID or a code, the first one listed keeps it.
        if (Find(static_cast<std::int32_t>(lcid)) || m_table->FindAnsiString(m_codeIndex, code))
            continue;
        auto *record = static_cast<TLocale *>(m_table->Append());
        record->SetInteger(fLCID, static_cast<std::int32_t>(lcid));
        record->SetAnsiString(fCode, code);
        record->IcuId = id;
        record->NamesLocale = &m_uiLocale;
    }
}

// call_once fills the names once even under concurrent or repeated calls; without NamesLocale the
// localised names come out in the locale's own language.
void TLocale::ReadNames()
{
    std::call_once(m_namesRead, [this] {
        const char *id = IcuId.c_str();
        const char *ui = NamesLocale ? NamesLocale->c_str() : id;
        SetUnicodeString(TLocales::fLanguage, displayName(uloc_getDisplayLanguage, id, ui));
        SetUnicodeString(TLocales::fCountry, displayName(uloc_getDisplayCountry, id, ui));
        SetUnicodeString(TLocales::fLanguageNative, displayName(uloc_getDisplayLanguage, id, id));
        SetUnicodeString(TLocales::fCountryNative, displayName(uloc_getDisplayCountry, id, id));
    });
}

const IMemDataSetPtr &TLocales::DataSet() const
{
    // Names every record once, so callers of the whole table always see filled name fields.
    std::call_once(m_allNamesRead, [this] {
        for (TMemRecord *r = m_table->First(); r; r = r->Next())
            static_cast<TLocale *>(r)->ReadNames();
    });
    return m_table;
}

const locales::Formats &TLocale::FormatSettings() const
{
    // m_formats and the once flag are mutable so this const accessor can fill the settings on
    // first use.
    std::call_once(m_formatsRead, [this] { fillFormats(m_formats, IcuId.c_str()); });
    return m_formats;
}

// Reading any one FormatText goes through FormatSettings, so it fills all five settings of its
// locale at once.
const std::string &locales::FormatText::Value() const { return m_owner.FormatSettings().*m_field; }

// Asked of ICU on each call rather than stored.
std::uint32_t TLocales::UiLCID() const { return uloc_getLCID(m_uiLocale.c_str()); }

TLocale *TLocales::Find(std::int32_t lcid) const
{
    return static_cast<TLocale *>(m_table->FindInteger(m_lcidIndex, lcid));
}

TLocale *TLocales::FindLCID(std::int32_t lcid) const
{
    TLocale *locale = Find(lcid);
    if (locale)
        locale->ReadNames();
    return locale;
}

TLocale *TLocales::CurrentLocale() const
{
    std::uint32_t lcid = UiLCID();
    if (TLocale *exact = FindLCID(static_cast<std::int32_t>(lcid)))
        return exact;
    // Keeps the low eight bits and sets sublanguage 1: 0x0813 becomes 0x0413.
    std::uint32_t primary = (lcid & 0xFF) | 0x400;
    if (TLocale *fallback = FindLCID(static_cast<std::int32_t>(primary)))
        return fallback;
    char message[64];
    // %4.4x pads to four hex digits, so 0x413 prints as 0x0413.
    std::snprintf(message, sizeof message, "Unknown locale: 0x%4.4x", primary);
    throw ELocaleError(message);
}

TLocale *TLocales::LocaleByCode(const std::string &code) const
{
    if (TMemRecord *r = m_table->FindAnsiString(m_codeIndex, code)) {
        static_cast<TLocale *>(r)->ReadNames();
        return static_cast<TLocale *>(r);
    }
    throw ELocaleError("Unknown locale: " + code);
}

// The earlier list is deleted first, so its records and any pointers into it are no longer valid;
// g_locales stays null while the new list is built, so a throwing constructor leaves no list.
TLocales &CreateLocales(const std::string &uiLocale)
{
    delete g_locales;
    g_locales = nullptr;
    g_locales = new TLocales(uiLocale);
    return *g_locales;
}

TLocales *Locales() { return g_locales; }

// Deleting a null pointer does nothing, so a second call has no effect.
void DestroyLocales()
{
    delete g_locales;
    g_locales = nullptr;
}
