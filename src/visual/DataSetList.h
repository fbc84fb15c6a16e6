// TDataSetList: the list grid that shows a dataset view. One row per record the view's filter
// accepts, one column per view column (minus those never shown), sorting on header click, a
// column chooser on the header's context menu, in-place editing and a saved column layout.
//
// Built on QTableView over grid::DataSetListModel: a row keeps only its record's primary key, so
// the grid costs a few bytes per row and Qt fetches texts only for the rows on screen. Rows never
// hold records (unless the view has no primary key): after records are deleted, refresh the list.
//
// Fixed columns (view option 0x0200) come first and stay at the left edge while the rest scrolls
// sideways: a second table over the left of the viewport shows them, sharing the model, the
// selection and the scroll position. It never takes the focus and stays out of the accessibility
// tree, so keyboard users and screen readers see one table.
//
// Keyboard: arrows, Page Up/Down, Home/End (first/last row), F2 or Enter edits the focused cell of
// an editable column, typing a character starts the editor with it, Escape cancels an edit.
#pragma once

#include "visual/DataSetListModel.h"
#include "visual/GridEditors.h"
#include "dataset/MemDataView.h"

#include <QtCore/QTimer>
#include <QtWidgets/QTableView>

#include <functional>
#include <memory>
#include <string>

class QMenu;

namespace grid {
class FrozenColumnsView;
}

class TDataSetList;
using TDataSetListEvent = std::function<void(TDataSetList &list, TMemRecord *record)>;

class TDataSetList : public QTableView {
    Q_OBJECT
public:
    explicit TDataSetList(QWidget *parent = nullptr);
    ~TDataSetList() override;

    // Takes the view and refreshes; the grid columns are rebuilt unless both views have the same
    // columns.
    void SetView(const dataview::IMemDataViewPtr &view);
    const dataview::IMemDataViewPtr &View() const { return m_model->View(); }
    // Rebuilds the rows (and the columns when asked or when there are none), then selects record
    // (null: the focused one). "Cannot update view while updating!" when called from inside.
    void Refresh(const TMemRecord *record = nullptr, bool rebuildColumns = false);
    TMemRecord *SelectedRecord() const;
    TMemRecord *RecordOfRow(int row) const { return m_model->RecordOfRow(row); }
    int RowCount() const { return m_model->rowCount(); }

    // Milliseconds from a change of the focused row to OnChange (default 500; 0 = at once).
    void SetChangeDelay(int milliseconds);
    int ChangeDelay() const { return m_changeDelay; }
    void SetEditable(bool editable);
    bool Editable() const { return m_model->Editable(); }
    void SetEditonDblClick(bool on) { m_editOnDblClick = on; }
    bool EditonDblClick() const { return m_editOnDblClick; }
    void SetMultiSelect(bool on);
    bool MultiSelect() const { return m_multiSelect; }
    void SetDefaultNodeHeight(int height);
    int DefaultNodeHeight() const { return m_nodeHeight; }
    // The grid's background colour (0xRRGGBB).
    void SetBackground(dataview::TViewColor color);
    void SetImages(grid::ImageProvider images);
    void SetWantTabs(bool on);
    bool WantTabs() const { return m_wantTabs; }
    // The in-place editors; null restores the plain Qt ones.
    void SetEditorFactory(std::unique_ptr<grid::EditorFactory> factory);

    TDataSetListEvent OnChange, OnClick, OnDblClick;

    // "A" then per grid column "%5.5d%3.3d" of width and position and "1"/"0" for visible.
    std::string SaveLayout() const;
    // Ignored entirely unless it starts with "A" and has 9 characters per column plus one; an
    // unreadable width or position keeps the current one.
    void LoadLayout(const std::string &layout);

    // Sorting as a header click does (without the not-sortable check).
    void SortByColumn(int gridColumn, Qt::SortOrder order);
    int SortColumn() const { return m_sortColumn; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    grid::DataSetListModel *ListModel() const { return m_model; }
    QMenu *ColumnMenu() const { return m_columnMenu; }
    // The in-place editor open now, if any.
    QWidget *CurrentEditor() const;
    // Starts editing the cell when the list and the column allow it.
    bool EditCell(const QModelIndex &index);
    bool IsEditing() const;

    // The table that keeps the fixed columns in place; hidden while no fixed column is shown.
    QTableView *FrozenView() const;
    bool IsFixedColumn(int gridColumn) const;
    // Width of the fixed columns shown, in pixels (0 when none).
    int FrozenWidth() const;

    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    // Fixed cells answer with the place the frozen table shows them at.
    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void updateGeometries() override;

private:
    void RebuildColumns();
    void HeaderClicked(int section);
    void CurrentRowChanged();
    void FireChange();
    void ShowColumnMenu(const QPoint &globalPos);
    void KeepFixedColumnsFirst();
    void ApplyNodeHeight();
    void DoubleClicked(const QModelIndex &index);
    void ShowSortIndicator();
    // Mirrors the fixed columns (shown, width, order, sort indicator) into the frozen table.
    void SyncFrozen();
    void PlaceFrozen();
    bool FrozenShown() const;

    grid::DataSetListModel *m_model;
    grid::GridDelegate *m_delegate;
    grid::FrozenColumnsView *m_frozen = nullptr;
    grid::GridDelegate *m_frozenDelegate = nullptr;
    bool m_syncing = false;
    QMenu *m_columnMenu;
    QTimer m_changeTimer;
    int m_changeDelay = 500;
    bool m_refreshing = false;
    bool m_editOnDblClick = false;
    bool m_multiSelect = false;
    bool m_wantTabs = false;
    int m_nodeHeight = 18;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_widths; // last visible width per grid column (hidden sections report 0)
};
