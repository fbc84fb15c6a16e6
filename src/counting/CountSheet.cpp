/*
 * Builds, edits and totals the lines of a cash sheet. BuildSheetLines first takes the scale's
 * items, captioned from their values, and adds an initial cash line. It then walks the configured
 * denominations of the counting's currency, which rename matching scale lines or add lines of
 * their own plus a packaged line per group, and finally sorts the lines and computes their totals.
 * The Edit functions change one line at a time, while ComputeTotals and BuildValuesDataSet turn
 * the lines into section subtotals, a total and the rows stored with the counting. Scale and
 * denomination values are hundredths, multiplied by 100 into the lines' 1/10000 units.
 */
#include "counting/CountSheet.h"

#include "counting/SheetEntries.h"

#include "data/Database.h"
#include "data/Denominations.h"
#include "dataset/Amount.h"
#include "dataset/MemDataSet.h"
#include "platform/PlatformTrace.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace counting {

namespace {

constexpr std::int64_t UnitsPerHundredth = 100; // 1/10000 units in one hundredth

// Without a translator, the key itself is the text.
std::string translated(const TranslateFunction &translate, std::string_view key)
{
    return translate ? translate(key) : std::string(key);
}

// Integer division truncates toward zero, so adding half with the value's sign rounds half away
// from zero: 12350 becomes 124, -12350 becomes -124, and 12349 becomes 123.
std::int64_t roundToHundredths(std::int64_t units)
{
    std::int64_t half = units < 0 ? -UnitsPerHundredth / 2 : UnitsPerHundredth / 2;
    return (units + half) / UnitsPerHundredth;
}

// A number of 0 or below leaves the caption as it is; "0.50" with 2 becomes "0.50 (2)".
std::string withNumber(std::string caption, std::int32_t number)
{
    if (number > 0)
        caption += " (" + std::to_string(number) + ")";
    return caption;
}

// A dataset without the column, or a null value, reads as 0.
std::int32_t integerField(const TMemRecord *record, int field)
{
    if (field >= record->Owner()->FieldCount() || record->IsNull(field))
        return 0;
    return record->GetInteger(field);
}

// Scale items become locked lines; equal denominations without a variant are numbered so the
// cashier can tell them apart.
void addScaleItems(const TBrenmarkResult &result, TCountInfos &lines)
{
    // Items are read from index 1 and stop at the first zero value. Bit 1 of the flags marks a
    // banknote and bit 2 marks a packaged item.
    for (int i = 1; i <= kestrel::MaxItems && result.Value[i] != 0; ++i) {
        std::uint8_t flags = result.Flags[i];
        if (flags & 2)
            continue; // packaged items only feed the packaged lines' quantities
        TCountInfo line;
        line.Section = (flags & 1) ? SectionBankNotes : SectionCoins;
        line.Number = result.Variant[i];
        // Three adjacent items of value 50 with the same flags and no variant become 1, 2 and 3.
        // The first has only an equal next item, and the others follow the number of the line
        // pushed just before them, which is the previous item because its flags are equal and
        // therefore not packaged.
        if (line.Number == 0) {
            bool samePrevious = i > 1 && result.Value[i - 1] == result.Value[i] && result.Flags[i - 1] == flags;
            bool sameNext =
                i < kestrel::MaxItems && result.Value[i + 1] == result.Value[i] && result.Flags[i + 1] == flags;
            if (samePrevious && !lines.empty())
                line.Number = lines.back().Number + 1;
            else if (sameNext)
                line.Number = 1;
        }
        line.LineFlags = QuantityLocked;
        // Scale values are hundredths, so 50 (0.50) becomes 5000 units.
        line.UnitValue = std::int64_t{result.Value[i]} * UnitsPerHundredth;
        line.Quantity = result.Count[i];
        lines.push_back(std::move(line));
    }
}

// A group type without a key gives an empty string instead of a null pointer.
const char *groupKey(std::int32_t groupType)
{
    const char *key = GroupTypeKey(groupType);
    return key ? key : "";
}

void addConfigured(const TBrenmarkResult &result, const IMemDataSetPtr &denominations, const SheetOptions &options,
                   TCountInfos &lines)
{
    if (!denominations)
        return;
    for (TMemRecord *row : denominations->Records()) {
        if (row->GetAnsiString(dfCurrency) != result.Currency)
            continue;
        const std::int32_t type = integerField(row, dfType);
        if (options.Device == DeviceOsprey && type != 1)
            continue; // the Osprey counts banknotes only
        const std::int32_t value = integerField(row, dfValue);
        const std::int32_t status = integerField(row, dfStatus);
        const std::string name = DenominationName(row);
        const int version = DenominationVersion(row);
        const std::string shownName = name.empty() ? FormatHundredths(value, options.DecimalSeparator) : name;

        // Rows with status 2 or more add neither their own line nor a packaged line.
        if (status < 2) {
            bool matched = false;
            if (type == 0 || type == 1) {
                for (TCountInfo &line : lines) {
                    // A coin or banknote row whose value and version match a scale line only
                    // renames that line. For example, a scale line of 5000 units rounds to 50 and
                    // matches a row of value 50 with version 0, so no second line appears.
                    if (line.Section == type && roundToHundredths(line.UnitValue) == value && line.Number == version) {
                        if (!name.empty())
                            line.Caption = name;
                        matched = true;
                        break;
                    }
                }
            }
            if (!matched) {
                TCountInfo line;
                line.Caption = shownName;
                line.UnitValue = std::int64_t{value} * UnitsPerHundredth;
                line.Number = version;
                // The low three bits of the type choose the section and the kind of entry. Bit 8
                // (tested below) makes the caption editable.
                switch (type & 7) {
                case 0:
                    line.Section = SectionCoins;
                    break;
                case 1:
                    line.Section = SectionBankNotes;
                    break;
                case 3:
                    line.Section = SectionOthers;
                    line.LineFlags = AmountTyped;
                    break;
                case 4:
                    line.Section = SectionOthers;
                    line.LineFlags = AmountTyped | RightColumn;
                    break;
                default:
                    line.Section = SectionOthers;
                    break; // 2: a fixed value counted by quantity
                }
                if (type & 8)
                    line.LineFlags |= CaptionEditable;
                lines.push_back(std::move(line));
            }
        }

        const std::int32_t groupType = integerField(row, dfGroupType);
        const std::int32_t groupCount = integerField(row, dfGroupCount);
        // A packaged line's value is one whole package. For a roll of 40 at value 50, UnitValue is
        // 40 × 50 × 100 = 200000 units (20.00), and PieceValue is 5000.
        if (groupType > 0 && status < 2 && groupCount > 0) {
            TCountInfo line;
            line.Section = SectionPackaged;
            line.Caption = translated(options.Translate, groupKey(groupType)) + " " + std::to_string(groupCount) +
                           " x " + shownName;
            line.Number = version;
            if (version > 0 && name.empty())
                line.Caption = withNumber(line.Caption, version);
            line.UnitValue = std::int64_t{groupCount} * value * UnitsPerHundredth;
            line.PieceValue = std::int64_t{value} * UnitsPerHundredth;
            line.PieceSection = (type & 7) == 1 ? SectionBankNotes : SectionCoins;
            for (int i = 1; i <= kestrel::MaxItems; ++i) {
                // The matching scale item carries the row's type plus 2, the packaged bit. Its
                // piece count is divided rounding down, so 85 pieces make 2 rolls of 40 and -85
                // make -3. When several items match, the last one wins.
                if (result.Value[i] == value && result.Flags[i] == type + 2 && result.Variant[i] == line.Number) {
                    std::int32_t count = result.Count[i];
                    line.Quantity = count >= 0 ? count / groupCount : -((-count + groupCount - 1) / groupCount);
                }
            }
            lines.push_back(std::move(line));
        }
    }
}

} // namespace

TCountInfos BuildSheetLines(const TBrenmarkResult &result, const IMemDataSetPtr &denominations,
                            const SheetOptions &options)
{
    TCountInfos lines;
    addScaleItems(result, lines);
    // Captions are set before the configured rows are read, so a row's name replaces this numbered
    // value caption.
    for (TCountInfo &line : lines)
        line.Caption = withNumber(FormatUnits2(line.UnitValue, options.DecimalSeparator), line.Number);

    // The drawer is given in whole units: 100 becomes 1000000 units. The total is negated so the
    // start cash is deducted, and AmountTyped keeps ComputeLineTotals from overwriting it.
    if (options.InitialDrawer > 0) {
        TCountInfo line;
        line.Section = SectionOthers;
        line.Caption = translated(options.Translate, "InitialCash");
        line.LineFlags = AmountTyped | RightColumn;
        line.UnitValue = std::int64_t{options.InitialDrawer} * 10000;
        line.LineTotal = -line.UnitValue;
        lines.push_back(std::move(line));
    }
    addConfigured(result, denominations, options, lines);
    // Totals come after sorting and after every line is in place, so each line without a typed
    // amount gets quantity × value.
    SortLines(lines);
    ComputeLineTotals(lines);
    if (platform::traceEnabled())
        for (const std::string &text : SheetTraceLines(lines))
            platform::trace(text);
    return lines;
}

bool ComesBefore(const TCountInfo &a, const TCountInfo &b)
{
    if (a.Section != b.Section)
        return a.Section < b.Section;
    if (a.PieceValue != 0) {
        if (a.PieceSection != b.PieceSection)
            return a.PieceSection < b.PieceSection;
        if (a.PieceValue != b.PieceValue)
            return a.PieceValue < b.PieceValue;
    } else if (a.UnitValue != b.UnitValue) {
        return a.UnitValue < b.UnitValue;
    }
    if (a.Number != b.Number)
        return a.Number < b.Number;
    return a.Caption < b.Caption; // bytewise: ordinal order
}

// Every pair is compared, and lines swap whenever the earlier one does not come strictly before
// the later, so equal lines trade places too.
void SortLines(TCountInfos &lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            if (!ComesBefore(lines[i], lines[j]))
                std::swap(lines[i], lines[j]);
}

std::vector<std::string> SheetTraceLines(const TCountInfos &lines)
{
    std::vector<std::string> out;
    out.push_back("Result (" + std::to_string(lines.size()) + " items)");
    for (std::size_t i = 0; i < lines.size(); ++i)
        out.push_back("Item[ " + std::to_string(i) + " ]     Name = " + lines[i].Caption +
                      "     Kind = " + std::to_string(lines[i].Section));
    return out;
}

// Only the first '.' is replaced, and the separator may be longer than one character: "12.50" with
// "," gives "12,50".
std::string FormatHundredths(std::int64_t hundredths, std::string_view decimalSeparator)
{
    // Through the 1/10000 form so both share one way of writing amounts.
    std::string text = amount::Format(hundredths, 2);
    std::size_t point = text.find('.');
    if (point != std::string::npos)
        text.replace(point, 1, decimalSeparator);
    return text;
}

// 12345 units round to 123 hundredths, giving "1.23"; 12350 gives "1.24".
std::string FormatUnits2(std::int64_t units10000, std::string_view decimalSeparator)
{
    return FormatHundredths(roundToHundredths(units10000), decimalSeparator);
}

std::int32_t QuantityFromText(std::string_view text) { return ReadQuantity(text).Value; }

std::int64_t AmountFromText(std::string_view text, std::string_view decimalSeparator)
{
    return ReadAmount(text, decimalSeparator).Value;
}

// The text is kept even when it has a fault; the quantity is then 0, and the total follows it.
void EditQuantity(TCountInfo &line, std::string text)
{
    line.Quantity = QuantityFromText(text);
    line.QuantityText = std::move(text);
    line.LineTotal = LineProduct(line.Quantity, line.UnitValue);
}

// On a right-hand-column line, "10.00" is stored as -100000 in both value and total, so the amount
// is deducted.
void EditAmount(TCountInfo &line, std::string text, std::string_view decimalSeparator)
{
    std::int64_t value = AmountFromText(text, decimalSeparator);
    if (line.LineFlags & RightColumn)
        value = -value;
    line.UnitValue = value;
    line.LineTotal = value;
    line.AmountText = std::move(text);
}

void EditCaption(TCountInfo &line, std::string text) { line.Caption = std::move(text); }

// Lines with a typed amount keep the total their edit or construction gave them.
void ComputeLineTotals(TCountInfos &lines)
{
    for (TCountInfo &line : lines)
        if (!(line.LineFlags & AmountTyped))
            line.LineTotal = LineProduct(line.Quantity, line.UnitValue);
}

SheetTotals ComputeTotals(const TCountInfos &lines)
{
    SheetTotals totals;
    for (const TCountInfo &line : lines) {
        // A section number of 4 or more is counted under Others.
        int s = line.Section < SectionCount ? line.Section : SectionOthers;
        totals.Subtotal[s] = SaturatedSum(totals.Subtotal[s], line.LineTotal);
        totals.Shown[s] = true;
    }
    for (int s = 0; s < SectionCount; ++s)
        if (totals.Shown[s])
            totals.Total = SaturatedSum(totals.Total, totals.Subtotal[s]);
    return totals;
}

// A time meant to be exactly 10 s may come out as 9.9999999 s after multiplying. The added
// millisecond lifts it to 10.0009, which floors to 10 instead of 9.
double CutToSecond(double days)
{
    // A millisecond of slack: a whole second held as a binary fraction of a day may sit just below.
    return std::floor(days * 86400.0 + 0.001) / 86400.0;
}

// Rows are grouped by section, not by the lines' overall order, and columns 0 to 3 are type, name,
// count and total. A line whose section is 4 or more gets no row of its own, though its total
// counts in the Others subtotal. Subtotal, total and expected rows carry a count of 0.
IMemDataSetPtr BuildValuesDataSet(const TCountInfos &lines, const TranslateFunction &translate,
                                  std::optional<std::int64_t> expected)
{
    IMemDataSetPtr values = TdmDatabase::NewValuesDataSet();
    auto append = [&](std::int32_t type, const std::string &name, std::int32_t count, std::int64_t total) {
        TMemRecord *record = values->Append();
        record->SetInteger(0, type);
        record->SetAnsiString(1, name);
        record->SetInteger(2, count);
        record->SetCurrency(3, total);
    };
    const SheetTotals totals = ComputeTotals(lines);
    for (int s = 0; s < SectionCount; ++s) {
        for (const TCountInfo &line : lines)
            if (line.Section == s)
                append(s, line.Caption, line.Quantity, line.LineTotal);
        if (totals.Shown[s])
            append(ValuesSubtotal, translated(translate, "Subtotal"), 0, totals.Subtotal[s]);
    }
    append(ValuesTotal, translated(translate, "Total"), 0, totals.Total);
    if (expected)
        append(ValuesExpected, translated(translate, "Expected"), 0, *expected);
    return values;
}

} // namespace counting
