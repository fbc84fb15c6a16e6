// How a dataset is shown: an ordered list of columns with their formatting, a record filter,
// per-record states kept by primary key, and the conversion of typed values to and from text.
//
// A view holds its dataset (and so keeps it alive). Callers hold views through
// std::shared_ptr<IMemDataView> (NewMemDataView). No Qt here: the list grid in the program sits on
// top of this, and the tests drive it directly.
//
// Formatting choices of this port (the column's locale decides separators and default forms):
//  * numbers with a format text: the text is a printf-like template with one directive
//    ("%d", "%5.5d", "%.2f", "%s" ...); "%%" is a percent sign. Floating directives use the
//    locale's decimal separator. The template is interpreted by our own code, never by printf, so
//    a bad template only yields odd text;
//  * date-times with a format text: a date pattern of the letters y, M, d, H, h, m, s, a (ICU/LDML
//    style: "dd-MM-yyyy HH:mm"), text in single quotes taken literally;
//  * colours are 0xRRGGBB; TViewColor None (0x1FFFFFFF) means "no fill".
#pragma once

#include "dataset/MemDataSet.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class LocaleFormat;
}

namespace dataview {

using TViewColor = std::uint32_t;            // 0xRRGGBB
constexpr TViewColor ColorNone = 0x1FFFFFFF; // leave the cell unfilled

// Column option bits.
enum : std::uint16_t {
    mvoHidden = 0x0001,   // exists, switched off at first
    mvoNotShown = 0x0002, // never a grid column
    mvoNotSortable = 0x0004,
    mvoZeroBlank = 0x0020, // nothing for a zero value
    mvoDateTime = 0x0040,  // a Double is a date-time
    mvoEditable = 0x0100,
    mvoFixed = 0x0200,
    mvoNegativesTop = 0x0400, // rows with a negative first field go to the top after sorting
    mvoInitialSort = 0x0800,
    mvoAutoSize = 0x1000,      // takes the spare width
    mvoFileTimeUTC = 0x2000,   // an Int64 is a file time, shown as UTC
    mvoFileTimeLocal = 0x4000, // the same in local time
};

enum class TColumnAlignment : std::uint8_t { Left = 0, Right = 1, Center = 2 };

// Record states kept by primary key.
enum : int {
    mvsUnknown = 0, // the key is unknown to the dataset
    mvsNormal = 1,  // exists, no stored state
    mvsEdited = 2,  // edited through the view
};

// A set of states 0..7 for NextWithState: bit n = state n.
using TStateSet = std::uint8_t;
constexpr TStateSet StateSet(std::initializer_list<int> states)
{
    TStateSet set = 0;
    for (int s : states)
        if (s >= 0 && s < 8)
            set = static_cast<TStateSet>(set | (1u << s));
    return set;
}

using TColumnTextEvent = std::function<std::u16string(const TMemRecord &record)>;
using TColumnImageEvent = std::function<int(const TMemRecord &record)>;
using TColumnColorEvent = std::function<TViewColor(const TMemRecord &record, TViewColor defaultColor)>;
// include: set to false to leave the record out.
using TViewFilterEvent = std::function<void(const TMemRecord &record, bool &include)>;
using TViewEditedEvent = std::function<void(TMemRecord &record, int column)>;
// cont: set to false to stop the walk.
using TViewForEachEvent = std::function<void(TMemRecord &record, bool &cont)>;

// One column of a view. Defaults: one field (-1), width 75, left aligned, no images, the user's
// locale.
class TMemViewColumn {
public:
    TMemViewColumn();
    ~TMemViewColumn();

    std::string Caption;
    std::string FormatText;      // empty = default formatting
    std::vector<int> Fields{-1}; // the first not-null one is shown
    int TextField = -1;          // the field GetPlainText uses (-1 = Fields)
    int ImageField = -1;         // Integer field: value + ImageOffset is the row image
    int Width = 75;
    std::uint16_t Options = 0;
    TColumnTextEvent OnText; // replaces formatting when set
    TColumnAlignment Alignment = TColumnAlignment::Left;
    int FixedImage = -1; // used without ImageField while the shown field is not null
    int ImageOffset = 0;
    IMemDataSetPtr LookupDataSet; // Integer/Word/Byte values are looked up here
    int LookupIndex = 0;
    int LookupField = 0; // the display field of the lookup record
    TColumnImageEvent OnImage;
    TColumnColorEvent OnColor;

    // The locale whose formats apply: a locale code as the locale list knows it ("nl_NL",
    // "de-DE"); empty = the user's locale.
    void SetLocale(const std::string &code);
    const std::string &Locale() const { return m_locale; }
    const platform::LocaleFormat &Format() const;

    int FirstField() const { return Fields.empty() ? -1 : Fields.front(); }

private:
    std::string m_locale;
    std::shared_ptr<const platform::LocaleFormat> m_format; // null = the user's locale
};

class IMemDataView;
using IMemDataViewPtr = std::shared_ptr<IMemDataView>;

class IMemDataView {
public:
    virtual ~IMemDataView() = default;

    virtual TMemViewColumn &AddColumn() = 0;
    virtual void AddAllColumns() = 0;
    virtual bool SameColumns(const IMemDataView &other) const = 0;
    virtual bool ReplaceDataSet(const IMemDataSetPtr &dataSet) = 0;
    virtual std::u16string GetColumnText(const TMemRecord &record, int column) const = 0;
    virtual std::string GetPlainText(const TMemRecord &record, int column) const = 0;
    virtual int GetImageIndex(const TMemRecord &record, int column) const = 0;
    virtual TViewColor GetCellColor(const TMemRecord &record, int column, TViewColor defaultColor) const = 0;
    virtual void SetColumnText(TMemRecord &record, int column, const std::u16string &text) = 0;

    virtual TMemRecord *FindByInteger(std::int32_t key) const = 0;
    virtual TMemRecord *FindByInt64(std::int64_t key) const = 0;
    virtual TMemRecord *FindByString(std::string_view key) const = 0;
    virtual TMemRecord *FindByGUID(const TGUID &key) const = 0;

    virtual int GetStateInteger(std::int32_t key) const = 0;
    virtual int GetStateInt64(std::int64_t key) const = 0;
    virtual int GetStateString(std::string_view key) const = 0;
    virtual int GetStateGUID(const TGUID &key) const = 0;
    virtual int GetState(const TMemRecord *record) const = 0;
    virtual void SetStateInteger(std::int32_t key, int state) = 0;
    virtual void SetStateInt64(std::int64_t key, int state) = 0;
    virtual void SetStateString(std::string_view key, int state) = 0;
    virtual void SetStateGUID(const TGUID &key, int state) = 0;
    virtual void SetState(const TMemRecord *record, int state) = 0;
    virtual TMemRecord *NextWithState(const TMemRecord *record, TStateSet states) const = 0;

    virtual TViewFilterEvent GetFilter() const = 0;
    virtual void SetFilter(TViewFilterEvent filter) = 0;
    virtual TViewEditedEvent GetOnEdited() const = 0;
    virtual void SetOnEdited(TViewEditedEvent edited) = 0;

    virtual int ColumnCount() const = 0;
    virtual IMemDataSetPtr DataSet() const = 0;
    virtual TMemViewColumn &Column(int number) = 0;
    virtual const TMemViewColumn &Column(int number) const = 0;
    virtual int VisibleCount() const = 0;
    virtual bool IsFiltered() const = 0;
    virtual TMemAnyType KeyType() const = 0;
    virtual int KeyField() const = 0;
    // Returns the number of records the filter accepted before the walk ended.
    virtual int ForEach(const TViewForEachEvent &callback) = 0;
};

// "DataView: No dataset" for a null dataset.
IMemDataViewPtr NewMemDataView(const IMemDataSetPtr &dataSet);

// Days since 30 December 1899 of a file time (100 ns units since 1 January 1601), in UTC.
double FileTimeToDateTime(std::int64_t fileTime);
// The same instant as local wall-clock time (the offset of the local zone at that instant).
double UtcToLocalDateTime(double utcDateTime);
// A date-time by an LDML-style pattern (see the top of this file).
std::string FormatDateTimePattern(std::string_view pattern, double dateTime);

class TMemDataView final : public IMemDataView {
public:
    explicit TMemDataView(const IMemDataSetPtr &dataSet);
    ~TMemDataView() override;

    TMemViewColumn &AddColumn() override;
    void AddAllColumns() override;
    bool SameColumns(const IMemDataView &other) const override;
    bool ReplaceDataSet(const IMemDataSetPtr &dataSet) override;
    std::u16string GetColumnText(const TMemRecord &record, int column) const override;
    std::string GetPlainText(const TMemRecord &record, int column) const override;
    int GetImageIndex(const TMemRecord &record, int column) const override;
    TViewColor GetCellColor(const TMemRecord &record, int column, TViewColor defaultColor) const override;
    void SetColumnText(TMemRecord &record, int column, const std::u16string &text) override;

    TMemRecord *FindByInteger(std::int32_t key) const override;
    TMemRecord *FindByInt64(std::int64_t key) const override;
    TMemRecord *FindByString(std::string_view key) const override;
    TMemRecord *FindByGUID(const TGUID &key) const override;

    int GetStateInteger(std::int32_t key) const override;
    int GetStateInt64(std::int64_t key) const override;
    int GetStateString(std::string_view key) const override;
    int GetStateGUID(const TGUID &key) const override;
    int GetState(const TMemRecord *record) const override;
    void SetStateInteger(std::int32_t key, int state) override;
    void SetStateInt64(std::int64_t key, int state) override;
    void SetStateString(std::string_view key, int state) override;
    void SetStateGUID(const TGUID &key, int state) override;
    void SetState(const TMemRecord *record, int state) override;
    TMemRecord *NextWithState(const TMemRecord *record, TStateSet states) const override;

    TViewFilterEvent GetFilter() const override { return m_filter; }
    void SetFilter(TViewFilterEvent filter) override { m_filter = std::move(filter); }
    TViewEditedEvent GetOnEdited() const override { return m_onEdited; }
    void SetOnEdited(TViewEditedEvent edited) override { m_onEdited = std::move(edited); }

    int ColumnCount() const override { return static_cast<int>(m_columns.size()); }
    IMemDataSetPtr DataSet() const override { return m_dataSet; }
    TMemViewColumn &Column(int number) override;
    const TMemViewColumn &Column(int number) const override;
    int VisibleCount() const override { return m_visibleCount; }
    bool IsFiltered() const override;
    TMemAnyType KeyType() const override { return m_keyType; }
    int KeyField() const override { return m_keyField; }
    int ForEach(const TViewForEachEvent &callback) override;

private:
    void BindDataSet(const IMemDataSetPtr &dataSet);
    std::u16string FormatField(const TMemRecord &record, int field, const TMemViewColumn &column) const;
    int ShownField(const TMemRecord &record, const TMemViewColumn &column) const;
    TMemRecord *StateEntry(const TMemRecord &record) const;
    // The dataset record behind a state-table entry, or nullptr when the key is gone.
    TMemRecord *RecordOfEntry(const TMemRecord &entry) const;
    void CheckKeyType(TMemAnyType type) const;
    template <class SetKey> void StoreState(TMemRecord *existing, int state, SetKey setKey);

    IMemDataSetPtr m_dataSet;
    int m_primaryIndex = -1;
    int m_keyField = -1;
    TMemAnyType m_keyType = mftNone;
    std::vector<std::unique_ptr<TMemViewColumn>> m_columns;
    int m_visibleCount = 0;
    TViewFilterEvent m_filter;
    TViewEditedEvent m_onEdited;
    IMemDataSetPtr m_states; // key (key type), state (Integer); unique tree on the key
};

} // namespace dataview
