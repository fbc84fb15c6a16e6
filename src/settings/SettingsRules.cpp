/*
 * Holds the settings screen's data rules, which work on the in-memory currencies, denominations
 * and official-weight tables. The row helpers IsDenomination, RowCurrency and RowOfficialWeight
 * feed the currency filters AllRowsOfficial, AllRowsWeighed and ShownWhileOnlyOfficial, which the
 * code-list builders apply in table order. FillFormat substitutes already formatted texts into
 * translated strings without printf, and SaveTables writes the currencies table before the
 * denominations table.
 */
#include "settings/SettingsRules.h"

#include "data/Denominations.h"
#include "data/ReferenceDataSets.h"
#include "dataset/Amount.h"
#include "dataset/MemDataSet.h"
#include "shell/Settings.h"
#include "shell/Translations.h"

#include <algorithm>

namespace settings {

Translator GlobalTranslator()
{
    // Wrapping the global lookup in a Translator lets the callers take any lookup function
    // instead.
    return [](std::string_view key) { return ::Translate(key); };
}

// Example: "%-8.2f kg" with {"3.50"} gives "3.50 kg", because flags and width are skipped and
// never applied. With "%q", the "%" is copied and the q then follows as plain text. Unused
// arguments are ignored.
std::string FillFormat(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Flags, width and precision, then the conversion letter.
        std::size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ #0123456789.").find(format[j]) != std::string_view::npos)
            ++j;
        // A directive without a known conversion letter, or with no argument left, is copied as
        // written.
        if (j >= format.size() || std::string_view("sdiufFeEgGxX").find(format[j]) == std::string_view::npos ||
            next == args.end()) {
            out.append(format.substr(i, j - i));
            i = j;
            continue;
        }
        out.append(*next++);
        i = j + 1;
    }
    return out;
}

std::string FormatValue(std::int64_t hundredths) { return amount::Format(hundredths, 2); }
std::string FormatWeight(std::int64_t tenThousandths) { return amount::Format(tenThousandths, 4); }

std::string PasswordValue(std::string_view text)
{
    // Empty text stays empty and means no password, rather than a hash of the empty string.
    return text.empty() ? std::string() : TSettings::PasswordHash(text);
}

bool CurrenciesDistinct(const std::array<std::string, 3> &codes)
{
    return codes[0] != codes[1] && codes[0] != codes[2] && codes[1] != codes[2];
}

bool DeviceChoiceVisible(std::string_view kestrelTranslation)
{
    // An untranslated key comes back unchanged, and a 0- or 1-character result is also treated as
    // untranslated.
    return kestrelTranslation != "Device.Kestrel" && kestrelTranslation.size() >= 2;
}

bool IsDenomination(const TMemRecord *row)
{
    const std::int32_t type = row->GetInteger(dfType);
    return type == 0 || type == 1;
}

bool IsExtraLine(const TMemRecord *row) { return row->GetInteger(dfType) >= 2; }

std::string RowCurrency(const TMemRecord *row) { return row->GetAnsiString(dfCurrency); }

// The occurrence number from DenominationVersion is part of the lookup key, so repeated values of
// the same currency and type can have different official weights.
std::int32_t RowOfficialWeight(const TMemRecord *row, const IMemDataSetPtr &official)
{
    return OfficialWeight(official, RowCurrency(row), row->GetInteger(dfType), row->GetInteger(dfValue),
                          DenominationVersion(row));
}

namespace {

// Stops at the first coin or banknote row of the currency that fails the test, so a currency with
// no such rows passes. Unlike BuildSlotTable, the row status is not checked here.
template <class Test> bool AllDenominations(const IMemDataSetPtr &denominations, std::string_view currency, Test test)
{
    for (TMemRecord *r = denominations->First(); r; r = r->Next())
        if (IsDenomination(r) && RowCurrency(r) == currency && !test(r))
            return false;
    return true;
}

} // namespace

bool AllRowsOfficial(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official, std::string_view currency)
{
    return AllDenominations(denominations, currency,
                            [&](const TMemRecord *r) { return RowOfficialWeight(r, official) > 0; });
}

bool AllRowsWeighed(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official, std::string_view currency)
{
    return AllDenominations(denominations, currency, [&](const TMemRecord *r) {
        return r->GetInteger(dfWeight) > 0 || RowOfficialWeight(r, official) > 0;
    });
}

std::vector<std::string> ScaleCurrencyCodes(const IMemDataSetPtr &currencies, const IMemDataSetPtr &denominations,
                                            const IMemDataSetPtr &official, bool onlyWeighed)
{
    std::vector<std::string> codes;
    // The column index is looked up once, outside the row loop.
    const int name = currencies->FieldByName("Name");
    for (TMemRecord *r = currencies->First(); r; r = r->Next()) {
        std::string code = r->GetAnsiString(name);
        if (!onlyWeighed || AllRowsWeighed(denominations, official, code))
            codes.push_back(std::move(code));
    }
    return codes;
}

bool ShownWhileOnlyOfficial(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official,
                            std::string_view currency, const std::vector<std::string> &kept)
{
    // Kept codes are checked first, so the scale's current currencies always stay listed.
    if (std::find(kept.begin(), kept.end(), currency) != kept.end())
        return true;
    // Any official row for the currency counts, whatever its weight. A null table is simply
    // skipped.
    if (official)
        for (TMemRecord *r = official->First(); r; r = r->Next())
            if (r->GetAnsiString(ofCurrency) == currency)
                return true;
    if (denominations)
        for (TMemRecord *r = denominations->First(); r; r = r->Next())
            if (IsDenomination(r) && RowCurrency(r) == currency &&
                (r->GetInteger(dfWeight) > 0 || RowOfficialWeight(r, official) > 0))
                return true;
    return false;
}

std::vector<std::string> OnlyOfficialCodes(const IMemDataSetPtr &currencies, const IMemDataSetPtr &denominations,
                                           const IMemDataSetPtr &official, bool onlyOfficial,
                                           const std::vector<std::string> &kept)
{
    std::vector<std::string> codes;
    const int name = currencies->FieldByName("Name");
    for (TMemRecord *r = currencies->First(); r; r = r->Next()) {
        std::string code = r->GetAnsiString(name);
        if (!onlyOfficial || ShownWhileOnlyOfficial(denominations, official, code, kept))
            codes.push_back(std::move(code));
    }
    return codes;
}

// Any non-zero own weight is shown as a number, negative ones included; only 0 falls back to the
// official lookup.
std::string WeightColumnText(const TMemRecord *row, const IMemDataSetPtr &official)
{
    const std::int32_t weight = row->GetInteger(dfWeight);
    if (weight != 0)
        return FormatWeight(weight);
    return RowOfficialWeight(row, official) > 0 ? "OK" : "?";
}

void SaveTables(IDataSets &dataSets)
{
    // If saving the currencies throws, the denominations are not saved.
    dataSets.Save(dsCurrencies);
    dataSets.Save(dsDenominations);
}

} // namespace settings
