// The rules of the settings screen that need neither the scale nor Qt: the currency filters, the
// texts of the denomination grid, translated format strings, the password value and saving the
// reference tables.
#pragma once

#include "data/DataSetFwd.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

class IDataSets;

namespace settings {

// Looks up a translation key (the global table in the program, a map in tests).
using Translator = std::function<std::string(std::string_view key)>;
// The global translation table.
Translator GlobalTranslator();

// Fills the printf-like directives of a translated format ("%s", "%d", "%.2f", ...) in turn with
// already formatted texts; "%%" is a percent sign; directives beyond the arguments stay as written.
// The translation decides the wording, never the program's memory: no printf is involved.
std::string FillFormat(std::string_view format, std::initializer_list<std::string_view> args);

// Hundredths as "%.2f" ("0.05", "12.50"); weights in 1/10000 g as "%.4f".
std::string FormatValue(std::int64_t hundredths);
std::string FormatWeight(std::int64_t tenThousandths);

// The Password setting for a new password: its salted, slowly derived form (TSettings::PasswordHash,
// as `tallywise-cli settings password` stores it), or empty (no password) for empty text.
std::string PasswordValue(std::string_view text);

// Whether the three currencies chosen for the scale's slots differ from each other (two empty
// choices are the same choice); the scale is programmed only then.
bool CurrenciesDistinct(const std::array<std::string, 3> &codes);

// The device choice is offered only when "Device.Kestrel" is translated: not the key itself and at
// least 2 characters long.
bool DeviceChoiceVisible(std::string_view kestrelTranslation);

// A denomination row: type 0 (coin) or 1 (banknote).
bool IsDenomination(const TMemRecord *row);
// An extra line of the cash sheet: type 2 or higher.
bool IsExtraLine(const TMemRecord *row);
// The currency code of a denominations row.
std::string RowCurrency(const TMemRecord *row);
// The row's official weight (by its currency, type, value and occurrence number), 0 for none.
std::int32_t RowOfficialWeight(const TMemRecord *row, const IMemDataSetPtr &official);

// Every coin and banknote row of the currency has an official weight (the currency grid's
// "only official" filter; a currency without rows passes).
bool AllRowsOfficial(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official, std::string_view currency);
// Every coin and banknote row of the currency has its own or an official weight (the scale
// currency lists' filter).
bool AllRowsWeighed(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official, std::string_view currency);

// The currency codes ("Name") in table order; with onlyWeighed, those passing AllRowsWeighed.
std::vector<std::string> ScaleCurrencyCodes(const IMemDataSetPtr &currencies, const IMemDataSetPtr &denominations,
                                            const IMemDataSetPtr &official, bool onlyWeighed);

// The "only official" filter of the currency grid and of the scale currency lists. A currency stays
// when official weights are published for it, when the shop has configured it (a coin or banknote
// row with its own or an official weight: EUR of the bundled tables, whose notes have none), or when
// it is kept (the currencies the scale holds). Currencies without any of these, the many without rows,
// are left out.
bool ShownWhileOnlyOfficial(const IMemDataSetPtr &denominations, const IMemDataSetPtr &official,
                            std::string_view currency, const std::vector<std::string> &kept);
// The currency codes ("Name") in table order; with onlyOfficial, those ShownWhileOnlyOfficial keeps.
std::vector<std::string> OnlyOfficialCodes(const IMemDataSetPtr &currencies, const IMemDataSetPtr &denominations,
                                           const IMemDataSetPtr &official, bool onlyOfficial,
                                           const std::vector<std::string> &kept);

// The weight column: "%.4f" of weight / 10000; for 0 "OK" when an official weight exists, else "?".
std::string WeightColumnText(const TMemRecord *row, const IMemDataSetPtr &official);

// Saves the currencies and then the denominations. Each file is replaced atomically, so a failed
// save leaves that file as it was; the error passes on and the denominations are not written when
// the currencies failed.
void SaveTables(IDataSets &dataSets);

} // namespace settings
