// The text a cashier types: the cash sheet's quantity and amount fields, `Amount` texts, and a
// grid cell edited through a dataset view (every field type the view edits, in three locales,
// with the column's format directive taken from the input). The first byte chooses the locale,
// the decimal separator and the decimals; the rest is "<format directive>\n<typed text>" (no line
// break: no directive). Beyond not crashing, a value that is taken must read back the same from
// its own text, and a fault takes nothing.
#include "FuzzInput.h"

#include "counting/SheetEntries.h"
#include "dataset/Amount.h"
#include "dataset/MemDataView.h"

#include <string>

namespace {

void SheetFields(std::string_view text, std::string_view separator)
{
    const counting::QuantityEntry quantity = counting::ReadQuantity(text);
    if (quantity.Fault == counting::EntryFault::None) {
        fuzz::Check(quantity.Value >= 0 && quantity.Value <= counting::MaxQuantity);
        fuzz::Check(counting::ReadQuantity(std::to_string(quantity.Value)).Value == quantity.Value);
    } else {
        fuzz::Check(quantity.Value == 0);
    }
    for (const std::int64_t limit : {counting::MaxLineAmount, counting::MaxTotalAmount}) {
        const counting::AmountEntry entry = counting::ReadAmount(text, separator, limit);
        if (entry.Fault == counting::EntryFault::None) {
            fuzz::Check(entry.Value >= 0 && entry.Value <= limit);
            const counting::AmountEntry again = counting::ReadAmount(amount::Format(entry.Value), ".", limit);
            fuzz::Check(again.Fault == counting::EntryFault::None && again.Value == entry.Value);
        } else {
            fuzz::Check(entry.Value == 0);
        }
    }
}

void AmountText(std::string_view text, int decimals)
{
    amount::ParseError why{};
    if (const auto value = amount::Parse(text, decimals, why))
        fuzz::Check(amount::Parse(amount::Format(*value, decimals), decimals) == value);
}

// The types a grid cell is edited in; GUID and Boolean cells are not editable (the view refuses
// them as a programming error), so they are only shown.
IMemDataSetPtr EveryType()
{
    IMemDataSetPtr ds = NewMemDataSet();
    for (const TMemFieldType type : {mftInteger, mftInt64, mftAnsiString, mftUnicodeString, mftSingle, mftDouble,
                                     mftCurrency, mftWord, mftByte, mftBoolean, mftGUID})
        ds->AddField(type, "F" + std::to_string(ds->FieldCount()), mffOptional);
    return ds;
}

void GridCell(const std::string &format, const std::u16string &typed, const char *locale)
{
    using namespace dataview;
    static const IMemDataSetPtr ds = EveryType();
    ds->Clear();
    TMemRecord *record = ds->Append();
    IMemDataViewPtr view = NewMemDataView(ds);
    for (int field = 0; field < ds->FieldCount(); ++field) {
        TMemViewColumn &column = view->AddColumn();
        column.Fields = {field};
        column.Options = mvoEditable;
        column.SetLocale(locale);
        column.FormatText = format;
    }
    for (int field = 0; field < ds->FieldCount(); ++field) {
        const TMemFieldType type = ds->FieldType(field);
        if (type != mftBoolean && type != mftGUID)
            view->SetColumnText(*record, field, typed);
        view->GetColumnText(*record, field);
        view->GetPlainText(*record, field);
    }
}

std::u16string Widen(std::string_view text)
{
    // Bytes as Latin-1 code units, pairs above 0x7F as other code units too, so surrogates and
    // characters of every plane reach the parsers.
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0 && i + 1 < text.size())
            out += static_cast<char16_t>((c << 8) | static_cast<unsigned char>(text[++i]));
        else
            out += static_cast<char16_t>(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    static const char *const locales[] = {"en_US", "nl_NL", "de_DE", "fr_CH"};
    static const char *const separators[] = {".", ",", "\xD9\xAB"}; // the last: Arabic
    const std::uint8_t choice = data[0];
    const std::string_view rest = fuzz::Text(data + 1, size - 1);
    const std::size_t cut = rest.find('\n');
    const std::string format(cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut));
    const std::string_view typed = cut == std::string_view::npos ? rest : rest.substr(cut + 1);

    SheetFields(typed, separators[choice % 3]);
    AmountText(typed, (choice >> 2) % 5);
    AmountText(typed, 4);
    fuzz::Expecting([&] { GridCell(format, Widen(typed), locales[(choice >> 5) % 4]); });
    return 0;
}
