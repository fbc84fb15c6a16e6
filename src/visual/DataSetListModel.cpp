/*
 * Backs the list grid with a Qt table model whose rows hold only each record's key, or the record
 * pointer itself when the key type is none of the four handled. RowStore keeps those keys in a
 * single vector whose element type Reset picks; Add fills it, Finish trims spare capacity, and
 * Record turns a row back into a record through the view's Find lookups on every call.
 * DataSetListModel maps grid columns to view columns through m_columns and answers Qt's data,
 * header, flag and edit requests from the view. BeginRebuild and EndRebuild bracket a rebuild as a
 * model reset, and SortRows reorders the keys in place while moving persistent indexes so
 * selection and current cell follow their records.
 */
#include "visual/DataSetListModel.h"

#include <QtGui/QBrush>
#include <QtGui/QColor>

#include <algorithm>

namespace grid {

// Maps a record state from the view to the default cell background handed to GetCellColor; states
// without a case get ColorNone, which leaves the background unset.
dataview::TViewColor StateColor(int state)
{
    switch (state) {
    case 2:
        return 0xFFFFB0; // edited: light yellow
    case 3:
        return 0xB0FFB0; // light green
    case 4:
        return 0xFF8080; // light red
    case 5:
        return 0xB0B0FF; // light blue
    case 6:
        return 0xFFB0B0; // pink
    default:
        return dataview::ColorNone;
    }
}

// ---------------------------------------------------------------- rows

void RowStore::Reset(TMemAnyType keyType, int keyField, int expected)
{
    m_keyType = keyType;
    m_keyField = keyField;
    // The lambda takes the empty vector by value, reserves the expected count (negative counts as
    // 0) and moves it into m_rows, so the variant's active type always matches keyType afterwards.
    auto fresh = [&](auto vec) {
        vec.reserve(static_cast<std::size_t>(std::max(expected, 0)));
        m_rows = std::move(vec);
    };
    switch (keyType) {
    case mftInteger:
        fresh(std::vector<std::int32_t>());
        break;
    case mftInt64:
        fresh(std::vector<std::int64_t>());
        break;
    case mftAnsiString:
        fresh(std::vector<std::string>());
        break;
    case mftGUID:
        fresh(std::vector<TGUID>());
        break;
    // Any other key type, including none, keeps the record pointers themselves, so such rows hold
    // records and stay valid only as long as those records do.
    default:
        fresh(std::vector<const TMemRecord *>());
        break;
    }
}

void RowStore::Add(const TMemRecord &record)
{
    // Relies on Reset having selected the vector that matches m_keyType; std::get throws
    // std::bad_variant_access otherwise.
    switch (m_keyType) {
    case mftInteger:
        std::get<0>(m_rows).push_back(record.GetInteger(m_keyField));
        break;
    case mftInt64:
        std::get<1>(m_rows).push_back(record.GetInt64(m_keyField));
        break;
    case mftAnsiString:
        std::get<2>(m_rows).push_back(record.GetAnsiString(m_keyField));
        break;
    case mftGUID:
        std::get<3>(m_rows).push_back(record.GetGUID(m_keyField));
        break;
    default:
        std::get<4>(m_rows).push_back(&record);
        break;
    }
}

void RowStore::Finish()
{
    std::visit(
        [](auto &v) {
            // Shrinks only when capacity exceeds size plus a quarter plus 16: with 100 rows the
            // limit is 141, so a capacity of 200 is trimmed and 128 is kept.
            if (v.capacity() > v.size() + v.size() / 4 + 16)
                v.shrink_to_fit();
        },
        m_rows);
}

int RowStore::Count() const
{
    return std::visit([](const auto &v) { return static_cast<int>(v.size()); }, m_rows);
}

TMemRecord *RowStore::Record(int row, const dataview::IMemDataView &view) const
{
    // Keyed rows look the record up by key each time, so a deleted record yields null here rather
    // than a dangling pointer.
    if (row < 0 || row >= Count())
        return nullptr;
    const auto r = static_cast<std::size_t>(row);
    switch (m_rows.index()) {
    case 0:
        return view.FindByInteger(std::get<0>(m_rows)[r]);
    case 1:
        return view.FindByInt64(std::get<1>(m_rows)[r]);
    case 2:
        return view.FindByString(std::get<2>(m_rows)[r]);
    case 3:
        return view.FindByGUID(std::get<3>(m_rows)[r]);
    default:
        return const_cast<TMemRecord *>(std::get<4>(m_rows)[r]);
    }
}

RowKey RowStore::KeyOfRecord(const TMemRecord &record) const
{
    // A record whose key field is null gets the default empty key, which RowOfKey never matches.
    if (m_keyType != mftNone && m_keyField >= 0 && record.IsNull(m_keyField))
        return {};
    switch (m_keyType) {
    case mftInteger:
        return record.GetInteger(m_keyField);
    case mftInt64:
        return record.GetInt64(m_keyField);
    case mftAnsiString:
        return record.GetAnsiString(m_keyField);
    case mftGUID:
        return record.GetGUID(m_keyField);
    default:
        return &record;
    }
}

RowKey RowStore::KeyOfRow(int row) const
{
    if (row < 0 || row >= Count())
        return {};
    const auto r = static_cast<std::size_t>(row);
    switch (m_rows.index()) {
    case 0:
        return std::get<0>(m_rows)[r];
    case 1:
        return std::get<1>(m_rows)[r];
    case 2:
        return std::get<2>(m_rows)[r];
    case 3:
        return std::get<3>(m_rows)[r];
    default:
        return std::get<4>(m_rows)[r];
    }
}

int RowStore::RowOfKey(const RowKey &key) const
{
    // Index 0 is the empty key. A key of a different type than the stored vector also gives -1;
    // the search is linear in the row count.
    if (key.index() == 0)
        return -1;
    return std::visit(
        [&](const auto &v) -> int {
            using T = typename std::decay_t<decltype(v)>::value_type;
            const T *wanted = std::get_if<T>(&key);
            if (!wanted)
                return -1;
            auto it = std::find(v.begin(), v.end(), *wanted);
            return it == v.end() ? -1 : static_cast<int>(it - v.begin());
        },
        m_rows);
}

// order[i] is the old row that becomes row i, so order must list each current row exactly once.
void RowStore::Permute(const std::vector<std::uint32_t> &order)
{
    std::visit(
        [&](auto &v) {
            std::decay_t<decltype(v)> out;
            out.reserve(v.size());
            for (std::uint32_t from : order)
                out.push_back(std::move(v[from]));
            v.swap(out);
        },
        m_rows);
}

// Counts reserved slots times element size, e.g. 1000 reserved int64 keys give 8000 bytes.
std::size_t RowStore::BytesUsed() const
{
    return std::visit(
        [](const auto &v) { return v.capacity() * sizeof(typename std::decay_t<decltype(v)>::value_type); }, m_rows);
}

// ---------------------------------------------------------------- model

DataSetListModel::DataSetListModel(QObject *parent) : QAbstractTableModel(parent) {}

int DataSetListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_rows.Count(); }

int DataSetListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// Returns -1 for any grid column outside m_columns, which every caller below treats as "no data".
int DataSetListModel::ViewColumn(int gridColumn) const
{
    if (gridColumn < 0 || gridColumn >= static_cast<int>(m_columns.size()))
        return -1;
    return m_columns[static_cast<std::size_t>(gridColumn)];
}

TMemRecord *DataSetListModel::RecordOfRow(int row) const { return m_view ? m_rows.Record(row, *m_view) : nullptr; }

namespace {
int AlignmentOf(const dataview::TMemViewColumn &column)
{
    switch (column.Alignment) {
    case dataview::TColumnAlignment::Right:
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case dataview::TColumnAlignment::Center:
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    default:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

QString FromU16(const std::u16string &text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

QVariant DataSetListModel::data(const QModelIndex &index, int role) const
{
    // Counts every call, including invalid ones, before any early return.
    ++m_dataCalls;
    if (!index.isValid() || !m_view)
        return {};
    const int column = ViewColumn(index.column());
    if (column < 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::AccessibleTextRole:
    // Tooltip and accessible text repeat the display text; a row whose record is gone shows an
    // empty string.
    case Qt::ToolTipRole: {
        const TMemRecord *record = RecordOfRow(index.row());
        return record ? FromU16(m_view->GetColumnText(*record, column)) : QString();
    }
    // Icons appear only when an image provider is set and the view gives a non-negative index that
    // yields a non-null icon.
    case Qt::DecorationRole: {
        if (!m_images)
            return {};
        const TMemRecord *record = RecordOfRow(index.row());
        const int image = record ? m_view->GetImageIndex(*record, column) : -1;
        if (image < 0)
            return {};
        QIcon icon = m_images(image);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    case Qt::BackgroundRole: {
        const TMemRecord *record = RecordOfRow(index.row());
        if (!record)
            return {};
        // The state colour is passed as the default, so the view can override it per cell. A
        // colour such as 0xFFFFB0 splits into red 255, green 255, blue 176 below.
        const dataview::TViewColor color = m_view->GetCellColor(*record, column, StateColor(m_view->GetState(record)));
        if (color == dataview::ColorNone)
            return {};
        return QBrush(QColor(static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                             static_cast<int>(color & 0xFF)));
    }
    case Qt::TextAlignmentRole:
        return AlignmentOf(m_view->Column(column));
    default:
        return {};
    }
}

bool DataSetListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Checking flags here repeats the editable test of both the model and the column, so a direct
    // setData call cannot edit a read-only cell.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    TMemRecord *record = RecordOfRow(index.row());
    if (!record)
        return false;
    const QString text = value.toString();
    // The QString's UTF-16 code units are copied as they are; size() counts units, not characters.
    m_view->SetColumnText(
        *record, ViewColumn(index.column()),
        std::u16string(reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size())));
    // The whole row: the state colour may have changed with the value.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

QVariant DataSetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and a model without a view fall back to Qt's default row numbers.
    if (orientation != Qt::Horizontal || !m_view)
        return QAbstractTableModel::headerData(section, orientation, role);
    const int column = ViewColumn(section);
    if (column < 0)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromStdString(m_view->Column(column).Caption);
    if (role == Qt::TextAlignmentRole)
        return AlignmentOf(m_view->Column(column));
    return {};
}

Qt::ItemFlags DataSetListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    const int column = ViewColumn(index.column());
    // A cell is editable only when the whole model is editable and its view column carries
    // mvoEditable.
    if (m_editable && column >= 0 && (m_view->Column(column).Options & dataview::mvoEditable))
        f |= Qt::ItemIsEditable;
    return f;
}

void DataSetListModel::BeginRebuild() { beginResetModel(); }
void DataSetListModel::EndRebuild() { endResetModel(); }

void DataSetListModel::SortRows(int gridColumn, Qt::SortOrder order)
{
    const int column = ViewColumn(gridColumn);
    if (!m_view || column < 0)
        return;
    const int count = m_rows.Count();
    // Begins a layout change rather than a reset, so Qt keeps its persistent indexes and expects
    // them to be moved before layoutChanged.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);

    // Records are looked up once, not on every comparison.
    struct Entry {
        const TMemRecord *record;
        std::uint32_t row;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int row = 0; row < count; ++row)
        entries.push_back({RecordOfRow(row), static_cast<std::uint32_t>(row)});

    // Sorting compares only the column's first field; a column without a field puts every row in
    // the null group, so the stable sort keeps the current order.
    const int field = m_view->Column(column).FirstField();
    // CompareRecords calls two nulls "less" both ways; sorting needs a strict order, so nulls
    // (and rows whose record is gone) are placed first here explicitly.
    auto isNull = [field](const TMemRecord *r) { return r == nullptr || field < 0 || r->IsNull(field); };
    auto less = [&](const Entry &a, const Entry &b) {
        const bool an = isNull(a.record), bn = isNull(b.record);
        if (an || bn)
            return an && !bn;
        return CompareRecords(a.record, b.record, field) < 0;
    };
    if (order == Qt::AscendingOrder)
        std::stable_sort(entries.begin(), entries.end(), less);
    else
        std::stable_sort(entries.begin(), entries.end(), [&](const Entry &a, const Entry &b) { return less(b, a); });

    // Every column with mvoNegativesTop, not only the sort column, lifts rows with a negative
    // integer in its first field to the top, keeping their order. Ascending -2, null, -1, 3 would
    // become -2, -1, null, 3. A later such column regroups the result again.
    for (int c = 0; c < m_view->ColumnCount(); ++c) {
        const dataview::TMemViewColumn &vc = m_view->Column(c);
        const int first = vc.FirstField();
        if (!(vc.Options & dataview::mvoNegativesTop) || first < 0)
            continue;
        std::stable_partition(entries.begin(), entries.end(), [first](const Entry &e) {
            return e.record && e.record->Owner()->FieldType(first) == mftInteger && !e.record->IsNull(first) &&
                   e.record->GetInteger(first) < 0;
        });
    }

    std::vector<std::uint32_t> from;
    from.reserve(entries.size());
    for (const Entry &e : entries)
        from.push_back(e.row);
    // Frees the entries before Permute builds its second key vector.
    entries = {};
    m_rows.Permute(from);

    // Inverts the permutation: from = [2,0,1] gives newRowOf[2]=0, newRowOf[0]=1, newRowOf[1]=2,
    // so an index on old row 0 moves to row 1.
    std::vector<int> newRowOf(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        newRowOf[from[i]] = static_cast<int>(i);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList to;
    to.reserve(before.size());
    for (const QModelIndex &idx : before)
        to.append(idx.row() < static_cast<int>(newRowOf.size())
                      ? index(newRowOf[static_cast<std::size_t>(idx.row())], idx.column())
                      : QModelIndex());
    changePersistentIndexList(before, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace grid
