// The table model behind TDataSetList: one row per visible record, one column per shown view
// column. A row holds only the primary-key value of its record (or the record itself when the view
// has no primary key); every cell is formatted by the view when Qt asks for it, and Qt's item views
// ask only for the rows on screen.
#pragma once

#include "dataset/MemDataView.h"

#include <QtCore/QAbstractTableModel>
#include <QtGui/QIcon>

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace grid {

// The row image of an image index (an empty icon for none).
using ImageProvider = std::function<QIcon(int index)>;

// Fill colour of a record state (0xRRGGBB or dataview::ColorNone).
dataview::TViewColor StateColor(int state);

// The key of one row, kept apart from the rows to remember a focused record across a refresh.
using RowKey = std::variant<std::monostate, std::int32_t, std::int64_t, std::string, TGUID, const TMemRecord *>;

// The rows: one vector of the key type, so a row costs exactly the key's size.
class RowStore {
public:
    void Reset(TMemAnyType keyType, int keyField, int expected);
    void Add(const TMemRecord &record);
    void Finish(); // gives back spare capacity when the filter left many records out
    int Count() const;
    TMemRecord *Record(int row, const dataview::IMemDataView &view) const;
    RowKey KeyOfRecord(const TMemRecord &record) const;
    RowKey KeyOfRow(int row) const;
    int RowOfKey(const RowKey &key) const; // -1 when absent
    // New row i becomes old row order[i].
    void Permute(const std::vector<std::uint32_t> &order);
    std::size_t BytesUsed() const;

private:
    TMemAnyType m_keyType = mftNone;
    int m_keyField = -1;
    std::variant<std::vector<std::int32_t>, std::vector<std::int64_t>, std::vector<std::string>, std::vector<TGUID>,
                 std::vector<const TMemRecord *>>
        m_rows;
};

class DataSetListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataSetListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Rebuilding happens between BeginRebuild and EndRebuild (a model reset).
    void BeginRebuild();
    void EndRebuild();
    void SetView(const dataview::IMemDataViewPtr &view) { m_view = view; }
    // The view columns shown, in grid column order (the grid column's tag).
    void SetColumns(std::vector<int> viewColumns) { m_columns = std::move(viewColumns); }
    RowStore &Rows() { return m_rows; }
    const RowStore &Rows() const { return m_rows; }

    const dataview::IMemDataViewPtr &View() const { return m_view; }
    int ViewColumn(int gridColumn) const;
    TMemRecord *RecordOfRow(int row) const;
    void SetEditable(bool editable) { m_editable = editable; }
    bool Editable() const { return m_editable; }
    void SetImages(ImageProvider images) { m_images = std::move(images); }

    // Sorts the rows on a grid column (nulls first, ascending), then moves the rows whose record
    // holds a negative first field of a negatives-to-the-top column up, keeping their order.
    // Selection and current index follow their records.
    void SortRows(int gridColumn, Qt::SortOrder order);

    // How many times data() has been asked, for checking that only visible rows are fetched.
    std::uint64_t DataCalls() const { return m_dataCalls; }
    void ResetDataCalls() { m_dataCalls = 0; }

private:
    dataview::IMemDataViewPtr m_view;
    std::vector<int> m_columns;
    RowStore m_rows;
    bool m_editable = false;
    ImageProvider m_images;
    mutable std::uint64_t m_dataCalls = 0;
};

} // namespace grid
