/*
 * Shows the records of a memory data view as rows of a table, and mirrors the columns the view
 * marks as fixed in a second table laid over the left edge of the list. Both tables share one
 * model, one selection model and their vertical scroll position, while SyncFrozen and PlaceFrozen
 * keep the overlay's columns, widths, order and geometry in step with the list's header. Refresh
 * rebuilds the rows, and the columns when asked, keeps the focused record, then reports the
 * selection through OnChange. Later row changes reach OnChange at once or after the change delay.
 * SaveLayout and LoadLayout carry column widths, order and visibility as text.
 */
#include "visual/DataSetList.h"

#include "visual/VisualError.h"

#include "shell/Translations.h"
#include "visual/UpdateLock.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>

using dataview::TMemViewColumn;

namespace {

// Looks key up in the TDataSetList section of the translations.
QString Tr(const char *key) { return QString::fromStdString(TranslateIn("TDataSetList", key)); }

// Holds the refreshing flag and the list's painting for one refresh, however it ends. Painting is
// held with the window-update lock, which re-enables only what it disabled itself: inside a screen
// switch the whole window is already locked, and disabling the list again there would mark it as
// disabled on its own, so the window's release would leave it unpainted for good.
class RefreshScope {
public:
    // The lock is a member, so it is taken before the body sets the flag and is released only
    // after the destructor body has cleared the flag.
    RefreshScope(QWidget *widget, bool &flag) : m_paintingHeld(widget, Qt::ArrowCursor), m_flag(flag) { m_flag = true; }
    ~RefreshScope() { m_flag = false; }
    RefreshScope(const RefreshScope &) = delete;
    RefreshScope &operator=(const RefreshScope &) = delete;

private:
    TUpdateLock m_paintingHeld;
    bool &m_flag;
};

// Reads count decimal digits from position from into value, for example "00120" gives 120. It
// stops with false at the first non-digit and leaves value partly built. The caller must keep from
// + count within text; LoadLayout checks the total length before it calls this.
bool AllDigits(const std::string &text, std::size_t from, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

namespace grid {

// The fixed columns, drawn over the left of the list's viewport. It shares the list's model and
// selection; the list does all keyboard work, so this table passes the focus on and reports
// nothing of its own to assistive technology (the list's table already holds these cells).
class FrozenColumnsView final : public QTableView {
public:
    // The parent is the list itself, not its viewport, so this table can lie over the viewport and
    // its header can cover the list's header.
    FrozenColumnsView(QTableView *owner, std::function<void(const QModelIndex &)> doubleClicked)
        : QTableView(owner), m_owner(owner), m_doubleClicked(std::move(doubleClicked))
    {
        setObjectName(QStringLiteral("FrozenColumns"));
        // A click focuses the list; Tab never stops here. The policy first: once the proxy is set,
        // Qt hands a policy on to it.
        setFocusPolicy(Qt::ClickFocus);
        setFocusProxy(owner);
        setFrameStyle(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setAutoScroll(false); // the list scrolls; this table follows
        verticalHeader()->hide();
        // These are the same row settings the list uses, so a row height of one pixel is allowed
        // and every row follows the height that ApplyNodeHeight sets, which keeps the rows of both
        // tables lined up.
        verticalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        horizontalHeader()->setSectionsMovable(false);
        horizontalHeader()->setStretchLastSection(false);
        horizontalHeader()->setHighlightSections(false);
        // The indicator is set from the list's sort state by ShowSortIndicator and SyncFrozen;
        // clicks are handled by the list.
        horizontalHeader()->setSortIndicatorShown(true);
        horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
        // Editors open only when the list calls edit on this table from EditCell.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setTabKeyNavigation(false);
        setWordWrap(false);
        setShowGrid(false);
        setCornerButtonEnabled(false);
    }

    // The list checks this for IsEditing, CurrentEditor and EditCell.
    bool Editing() const { return state() == QAbstractItemView::EditingState; }

protected:
    // The list announces focus and selection for its cells; announcing them here as well would
    // show assistive technology a second table.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override
    {
        // Calls QAbstractItemView's version directly and skips QTableView's, so the view keeps its
        // own bookkeeping without the table's announcements.
        QAbstractItemView::currentChanged(current, previous);
    }
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override
    {
        QAbstractItemView::selectionChanged(selected, deselected);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        QTableView::mouseDoubleClickEvent(event);
        // The base handler runs first so that the press events have already moved the current row;
        // the index belongs to the shared model and so is valid for the list too.
        m_doubleClicked(indexAt(event->position().toPoint()));
    }
    // The wheel scrolls the list, both ways, as it does over the rest of the rows.
    void wheelEvent(QWheelEvent *event) override { QCoreApplication::sendEvent(m_owner->viewport(), event); }
    void paintEvent(QPaintEvent *event) override
    {
        QTableView::paintEvent(event);
        // A line where the scrolling part begins.
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Mid));
        // The line sits on the last pixel column of this table's viewport, which is the right edge
        // of the overlay.
        const int x = viewport()->width() - 1;
        painter.drawLine(x, 0, x, viewport()->height());
    }

private:
    // Both the parent and the focus proxy.
    QTableView *m_owner;
    std::function<void(const QModelIndex &)> m_doubleClicked;
};

} // namespace grid

// Only EditCell starts editing, because the edit triggers are off for both tables.
TDataSetList::TDataSetList(QWidget *parent) : QTableView(parent)
{
    // The list's own delegate. The frozen table gets a second one further down, and
    // SetEditorFactory gives both the same factory.
    m_model = new grid::DataSetListModel(this);
    setModel(m_model);
    m_delegate = new grid::GridDelegate(this, m_model);
    setItemDelegate(m_delegate);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers); // editing starts through EditCell only
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // A minimum of 1 lets SetDefaultNodeHeight go as low as its clamp of one pixel; fixed mode
    // keeps every row at the default height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // At this point only the list's rows are set; the call is repeated once the frozen table
    // exists.
    ApplyNodeHeight();

    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // -1 means no column is sorted yet.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &TDataSetList::HeaderClicked);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint &pos) { ShowColumnMenu(header->viewport()->mapToGlobal(pos)); });
    // The width of each column is remembered, because a hidden section reports size 0 and
    // SaveLayout still needs its last real width; sizes of 0 are not stored, so hiding a column
    // keeps its old width.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (size > 0 && logical >= 0 && logical < static_cast<int>(m_widths.size()))
            m_widths[static_cast<std::size_t>(logical)] = size;
        SyncFrozen();
    });
    // KeepFixedColumnsFirst moves sections itself, which comes back into this handler; its busy
    // flag stops that second pass.
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        KeepFixedColumnsFirst();
        SyncFrozen();
    });
    // The overlay follows the header's height and position, which change when header geometries
    // are redone.
    connect(header, &QHeaderView::geometriesChanged, this, [this] { PlaceFrozen(); });

    // The fixed columns' table: same model, selection, row height and scroll position.
    m_frozen = new grid::FrozenColumnsView(this, [this](const QModelIndex &index) { DoubleClicked(index); });
    m_frozen->setModel(m_model);
    // setSelectionModel leaves the old model alive, so the frozen table's own model is deleted
    // here. From then on a selection or current row set in either table is the same one.
    QItemSelectionModel *own = m_frozen->selectionModel();
    m_frozen->setSelectionModel(selectionModel());
    delete own;
    m_frozen->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_frozen->setSelectionMode(QAbstractItemView::SingleSelection);
    // A separate delegate, so CurrentEditor can ask the table that is editing for its editor.
    m_frozenDelegate = new grid::GridDelegate(this, m_model);
    m_frozen->setItemDelegate(m_frozenDelegate);
    // Stays hidden until PlaceFrozen finds a visible fixed column.
    m_frozen->hide();
    // The overlay must paint above the viewport it covers.
    viewport()->stackUnder(m_frozen);
    QHeaderView *frozenHeader = m_frozen->horizontalHeader();
    connect(frozenHeader, &QHeaderView::sectionClicked, this, &TDataSetList::HeaderClicked);
    connect(frozenHeader, &QHeaderView::customContextMenuRequested, this,
            [this, frozenHeader](const QPoint &pos) { ShowColumnMenu(frozenHeader->viewport()->mapToGlobal(pos)); });
    // While SyncFrozen copies widths into this header, m_syncing stops them being copied back. A
    // stretched column takes its width from the list's layout, so a width from this header is not
    // pushed onto it.
    connect(frozenHeader, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // Widening a fixed column in its own header widens the list's column.
        if (m_syncing || size <= 0 || !IsFixedColumn(logical) ||
            horizontalHeader()->sectionResizeMode(logical) == QHeaderView::Stretch)
            return;
        if (horizontalHeader()->sectionSize(logical) != size)
            horizontalHeader()->resizeSection(logical, size);
    });
    // The two bars set each other. A slider does not emit valueChanged for an unchanged value, so
    // the pair settles after one round.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_frozen->verticalScrollBar(), &QScrollBar::setValue);
    connect(m_frozen->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    // A new range may clamp the frozen bar's value, so the list's value is copied again.
    connect(m_frozen->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value()); });
    // Clicks on fixed cells reach OnClick just as clicks on the list do.
    connect(m_frozen, &QAbstractItemView::clicked, this, [this] {
        if (OnClick)
            OnClick(*this, SelectedRecord());
    });
    ApplyNodeHeight();

    // Holds one checkable action per column, in grid column order; RebuildColumns fills it and
    // LoadLayout indexes it by column.
    m_columnMenu = new QMenu(this);
    m_columnMenu->setTitle(Tr("Columns"));
    m_columnMenu->setAccessibleName(Tr("Columns"));

    // Single-shot: each start in CurrentRowChanged restarts the wait, so fast row moves end in one
    // OnChange.
    m_changeTimer.setSingleShot(true);
    connect(&m_changeTimer, &QTimer::timeout, this, &TDataSetList::FireChange);
    // Row changes only; moving between cells of one row does not report a change.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDataSetList::CurrentRowChanged);
    connect(this, &QAbstractItemView::clicked, this, [this] {
        if (OnClick)
            OnClick(*this, SelectedRecord());
    });

    setAccessibleName(Tr("List"));
}

TDataSetList::~TDataSetList() = default;

// A view with the same columns as the old one keeps the header's widths, order, hidden columns and
// sort; any other view, or none, rebuilds the columns.
void TDataSetList::SetView(const dataview::IMemDataViewPtr &view)
{
    if (m_refreshing)
        throw EVisualError("Cannot update view while updating!");
    // The old view is taken before the model gets the new one, so the two can be compared.
    const dataview::IMemDataViewPtr old = m_model->View();
    const bool same = old && view && old->SameColumns(*view);
    m_model->SetView(view);
    Refresh(nullptr, !same);
}

TMemRecord *TDataSetList::SelectedRecord() const
{
    const QModelIndex current = currentIndex();
    // nullptr when there is no current cell.
    return current.isValid() ? m_model->RecordOfRow(current.row()) : nullptr;
}

void TDataSetList::Refresh(const TMemRecord *record, bool rebuildColumns)
{
    // No nesting; remember what is focused and where the list is scrolled.
    if (m_refreshing)
        throw EVisualError("Cannot update view while updating!");
    // A pending delayed change is dropped, because FireChange runs once when the refresh ends.
    m_changeTimer.stop();
    const QModelIndex current = currentIndex();
    // The row's key is kept, not its number, because the rows are rebuilt and sorted again.
    grid::RowKey focusKey = current.isValid() ? m_model->Rows().KeyOfRow(current.row()) : grid::RowKey();
    const int focusColumn = current.isValid() ? current.column() : 0;
    const int top = verticalScrollBar()->value();

    {
        RefreshScope scope(this, m_refreshing);
        const dataview::IMemDataViewPtr view = m_model->View();
        // The first view always builds columns, even when no rebuild was asked for.
        const bool rebuild = rebuildColumns || m_model->columnCount() == 0;
        // The header state is saved before the model is rebuilt and restored after, so widths,
        // order and hidden columns survive a refresh of rows alone.
        QByteArray headerState;
        if (!rebuild)
            headerState = horizontalHeader()->saveState();

        // Remove all rows; and the columns when they are rebuilt.
        m_model->BeginRebuild();
        if (rebuild) {
            m_columnMenu->clear();
            m_model->SetColumns({});
        }
        if (!view) {
            // Without a view the list stays empty.
            m_model->Rows().Reset(mftNone, -1, 0);
            m_model->EndRebuild();
        } else {
            // Rows keep the key of the view's primary index.
            m_model->Rows().Reset(view->KeyType(), view->KeyField(), view->DataSet()->RecordCount());
            // A record passed in wins over the remembered focus.
            if (record)
                focusKey = m_model->Rows().KeyOfRecord(*record);
            if (rebuild) {
                std::vector<int> columns;
                // Grid columns skip the columns marked not shown, so ViewColumn maps them back:
                // with view columns 0, 1 and 2 and column 1 not shown, grid columns 0 and 1 stand
                // for view columns 0 and 2.
                for (int c = 0; c < view->ColumnCount(); ++c)
                    if (!(view->Column(c).Options & dataview::mvoNotShown))
                        columns.push_back(c);
                m_model->SetColumns(std::move(columns));
            }
            // One row per record the filter accepts.
            if (m_model->columnCount() > 0) {
                grid::RowStore &rows = m_model->Rows();
                try {
                    // The stop flag is never set, so every record the filter accepts becomes a
                    // row.
                    view->ForEach([&rows](TMemRecord &r, bool &) { rows.Add(r); });
                } catch (...) {
                    // A failing filter leaves an empty list, never a half-built model.
                    rows.Reset(view->KeyType(), view->KeyField(), 0);
                    m_model->EndRebuild();
                    if (rebuild)
                        RebuildColumns();
                    else
                        horizontalHeader()->restoreState(headerState);
                    // The error goes on to the caller. The scope still clears the flag and
                    // releases painting, but FireChange is skipped.
                    throw;
                }
            }
            // Called once after all rows are added and before the model is finished.
            m_model->Rows().Finish();
            m_model->EndRebuild();
            if (rebuild)
                RebuildColumns();
            else
                horizontalHeader()->restoreState(headerState);

            // Focus the remembered record.
            const int row = m_model->Rows().RowOfKey(focusKey);
            if (row >= 0)
                selectionModel()->setCurrentIndex(
                    m_model->index(row, std::min(focusColumn, m_model->columnCount() - 1)),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

            // Sort: the initial sort column after a rebuild, else the current one again.
            if (rebuild) {
                // After a rebuild the first column marked for initial sort is sorted ascending;
                // with no such column the list stays unsorted.
                m_sortColumn = -1;
                for (int c = 0; c < m_model->columnCount(); ++c)
                    if (view->Column(m_model->ViewColumn(c)).Options & dataview::mvoInitialSort) {
                        m_sortColumn = c;
                        m_sortOrder = Qt::AscendingOrder;
                        break;
                    }
            }
            // A sort column that no longer exists is dropped instead of being applied.
            if (m_sortColumn >= 0 && m_sortColumn < m_model->columnCount())
                m_model->SortRows(m_sortColumn, m_sortOrder);
            else
                m_sortColumn = -1;
        }
        if (rebuild && !view)
            m_sortColumn = -1;
        ShowSortIndicator();

        // Columns have to be settled before scrollTo, because scrollTo keeps scrolling cells out
        // from under the overlay.
        SyncFrozen();
        // Show the focused row; keep the scroll position when the columns stayed.
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        // This runs after scrollTo, so the old scroll position wins whenever the columns stayed.
        if (!rebuild)
            verticalScrollBar()->setValue(top);
    }
    // Runs after the scope has ended, so OnChange sees a finished list and may start a new refresh
    // without hitting the nesting check.
    FireChange();
}

void TDataSetList::RebuildColumns()
{
    const dataview::IMemDataViewPtr &view = m_model->View();
    QHeaderView *header = horizontalHeader();
    const int count = m_model->columnCount();
    // Widths are sized to the new column count; SaveLayout and LoadLayout index them by grid
    // column.
    m_widths.assign(static_cast<std::size_t>(count), 0);
    // A rebuilt header starts in the view's column order, whatever was moved before.
    for (int c = 0; c < count; ++c)
        if (header->visualIndex(c) != c)
            header->moveSection(header->visualIndex(c), c);
    for (int c = 0; c < count; ++c) {
        const TMemViewColumn &vc = view->Column(m_model->ViewColumn(c));
        // Interactive first, so the width from the view is applied before an auto-size column
        // switches to stretch.
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, vc.Width);
        m_widths[static_cast<std::size_t>(c)] = vc.Width;
        if (vc.Options & dataview::mvoAutoSize)
            header->setSectionResizeMode(c, QHeaderView::Stretch);
        const bool hidden = (vc.Options & dataview::mvoHidden) != 0;
        setColumnHidden(c, hidden);

        QAction *action = m_columnMenu->addAction(QString::fromStdString(vc.Caption));
        action->setCheckable(true);
        action->setChecked(!hidden);
        // c is captured by value, so each action stays tied to its own grid column.
        connect(action, &QAction::toggled, this, [this, c](bool on) {
            setColumnHidden(c, !on);
            SyncFrozen();
        });
    }
    KeepFixedColumnsFirst();
    SyncFrozen();
}

// Moves the fixed columns to the leftmost visual places in logical order: with columns 3 and 1
// fixed, column 1 moves to place 0 and column 3 to place 1. The thread_local flag ends the nested
// call that moveSection causes through sectionMoved.
void TDataSetList::KeepFixedColumnsFirst()
{
    static thread_local bool busy = false; // moving sections reports moves of its own
    const dataview::IMemDataViewPtr &view = m_model->View();
    if (busy || !view)
        return;
    busy = true;
    QHeaderView *header = horizontalHeader();
    int next = 0;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        if (!(view->Column(m_model->ViewColumn(c)).Options & dataview::mvoFixed))
            continue;
        const int visual = header->visualIndex(c);
        if (visual != next)
            header->moveSection(visual, next);
        ++next;
    }
    busy = false;
}

void TDataSetList::ShowColumnMenu(const QPoint &globalPos)
{
    // Empty until columns have been built, and after a rebuild with no view.
    if (m_columnMenu->isEmpty())
        return;
    m_columnMenu->popup(globalPos);
}

// section is the header's logical index, which is also the grid column.
void TDataSetList::HeaderClicked(int section)
{
    const dataview::IMemDataViewPtr &view = m_model->View();
    const int column = m_model->ViewColumn(section);
    if (view && column >= 0 && !(view->Column(column).Options & dataview::mvoNotSortable)) {
        // A second click on an ascending column sorts it descending; any other click, including
        // one on a descending column, sorts ascending.
        const Qt::SortOrder order =
            section == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        SortByColumn(section, order);
        return;
    }
    // The header flips its indicator on any click; put back the real one.
    ShowSortIndicator();
}

void TDataSetList::ShowSortIndicator()
{
    // Both headers, because either can be clicked and each flips its own indicator.
    horizontalHeader()->setSortIndicator(m_sortColumn, m_sortOrder);
    m_frozen->horizontalHeader()->setSortIndicator(m_sortColumn, m_sortOrder);
}

void TDataSetList::SortByColumn(int gridColumn, Qt::SortOrder order)
{
    // Out-of-range columns are ignored, so m_sortColumn only ever holds a valid column or -1.
    if (gridColumn < 0 || gridColumn >= m_model->columnCount())
        return;
    m_sortColumn = gridColumn;
    m_sortOrder = order;
    m_model->SortRows(gridColumn, order);
    ShowSortIndicator();
    // Sorting moves the focused record, so it is scrolled back into sight.
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

void TDataSetList::CurrentRowChanged()
{
    // Changes made by Refresh are reported once, when it ends.
    if (m_refreshing)
        return;
    // A delay of 0 reports at once; otherwise the timer is restarted.
    if (m_changeDelay <= 0)
        FireChange();
    else
        m_changeTimer.start(m_changeDelay);
}

void TDataSetList::FireChange()
{
    // Stopping the timer means a direct call and a pending one never both report.
    m_changeTimer.stop();
    if (OnChange)
        OnChange(*this, SelectedRecord());
}

// A negative delay counts as 0, which reports at once.
void TDataSetList::SetChangeDelay(int milliseconds) { m_changeDelay = std::max(0, milliseconds); }

void TDataSetList::SetEditable(bool editable)
{
    m_model->SetEditable(editable);
    // Both tables draw from the same model, so both repaint.
    viewport()->update();
    m_frozen->viewport()->update();
}

void TDataSetList::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    // The tables share one selection model, so they must also share its mode.
    const auto mode = on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    setSelectionMode(mode);
    m_frozen->setSelectionMode(mode);
}

void TDataSetList::ApplyNodeHeight()
{
    // Fixed section mode makes every row take this height.
    verticalHeader()->setDefaultSectionSize(m_nodeHeight);
    if (m_frozen)
        m_frozen->verticalHeader()->setDefaultSectionSize(m_nodeHeight);
}

void TDataSetList::SetDefaultNodeHeight(int height)
{
    // At least one pixel.
    m_nodeHeight = std::max(1, height);
    ApplyNodeHeight();
}

void TDataSetList::SetBackground(dataview::TViewColor color)
{
    QPalette p = palette();
    // The color packs red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0x336699 gives
    // red 0x33, green 0x66 and blue 0x99.
    p.setColor(QPalette::Base, QColor(static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                                      static_cast<int>(color & 0xFF)));
    setPalette(p);
    m_frozen->setPalette(p);
}

void TDataSetList::SetImages(grid::ImageProvider images)
{
    m_model->SetImages(std::move(images));
    viewport()->update();
    m_frozen->viewport()->update();
}

void TDataSetList::SetWantTabs(bool on)
{
    m_wantTabs = on;
    // With tab navigation on, Tab moves between cells instead of leaving the list.
    setTabKeyNavigation(on);
}

void TDataSetList::SetEditorFactory(std::unique_ptr<grid::EditorFactory> factory)
{
    // Shared so that both delegates build editors from the one factory.
    std::shared_ptr<grid::EditorFactory> shared = std::move(factory);
    m_delegate->SetFactory(shared);
    m_frozenDelegate->SetFactory(shared);
}

bool TDataSetList::EditCell(const QModelIndex &index)
{
    // Returns false for an invalid cell and for a cell whose model flags deny editing.
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsEditable))
        return false;
    // The cell becomes current first, with its whole row selected, so the editor opens on the
    // focused row.
    if (currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // A fixed cell is edited where it is seen: in the frozen table over the list.
    if (IsFixedColumn(index.column()) && FrozenShown()) {
        m_frozen->edit(index);
        // edit may open no editor, so the result is the table's own editing state.
        return m_frozen->Editing();
    }
    edit(index);
    return state() == QAbstractItemView::EditingState;
}

QWidget *TDataSetList::CurrentEditor() const
{
    if (m_frozen->Editing())
        return m_frozenDelegate->CurrentEditor();
    return m_delegate->CurrentEditor();
}

bool TDataSetList::IsEditing() const { return state() == QAbstractItemView::EditingState || m_frozen->Editing(); }

QTableView *TDataSetList::FrozenView() const { return m_frozen; }

// Maps the grid column to its view column; false with no view or when the column maps to none.
bool TDataSetList::IsFixedColumn(int gridColumn) const
{
    const dataview::IMemDataViewPtr &view = m_model->View();
    const int column = m_model->ViewColumn(gridColumn);
    return view && column >= 0 && (view->Column(column).Options & dataview::mvoFixed) != 0;
}

// Sum of the widths of visible fixed columns; a hidden column adds nothing.
int TDataSetList::FrozenWidth() const
{
    int width = 0;
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (IsFixedColumn(c) && !isColumnHidden(c))
            width += columnWidth(c);
    return width;
}

void TDataSetList::SyncFrozen()
{
    // m_syncing stops the resize and move signals raised below from starting SyncFrozen again.
    if (!m_frozen || m_syncing)
        return;
    m_syncing = true;
    QHeaderView *header = horizontalHeader();
    QHeaderView *frozenHeader = m_frozen->horizontalHeader();
    // The smaller of the two counts keeps both headers in range while the frozen header has not
    // yet caught up with the model.
    const int count = std::min(m_model->columnCount(), frozenHeader->count());
    for (int c = 0; c < count; ++c) {
        // Only fixed, visible columns show in the overlay; every other column is hidden there.
        const bool shown = IsFixedColumn(c) && !isColumnHidden(c);
        m_frozen->setColumnHidden(c, !shown);
        if (shown && frozenHeader->sectionSize(c) != header->sectionSize(c))
            frozenHeader->resizeSection(c, header->sectionSize(c));
    }
    // The fixed columns in the list's order.
    for (int visual = 0; visual < count; ++visual) {
        // The overlay's sections follow the list's visual order, and the fixed columns are kept
        // first there, so they start at the overlay's left edge.
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && logical < count && frozenHeader->visualIndex(logical) != visual)
            frozenHeader->moveSection(frozenHeader->visualIndex(logical), visual);
    }
    frozenHeader->setSortIndicator(m_sortColumn, m_sortOrder);
    m_syncing = false;
    // Runs after the guard is cleared, because placing depends on the widths just copied.
    PlaceFrozen();
}

void TDataSetList::PlaceFrozen()
{
    if (!m_frozen)
        return;
    // The overlay never gets wider than the viewport; with no visible fixed column it is hidden.
    const int width = std::min(FrozenWidth(), viewport()->width());
    if (width <= 0) {
        m_frozen->hide();
        return;
    }
    const QHeaderView *header = horizontalHeader();
    // The overlay starts at the list's header so that its own header covers it. With the header at
    // y 1 and 20 high and the viewport's bottom at 220, the overlay gets top 1 and height 220.
    const int top = header->isHidden() ? viewport()->y() : header->y();
    m_frozen->horizontalHeader()->setVisible(!header->isHidden());
    m_frozen->horizontalHeader()->setFixedHeight(header->height());
    m_frozen->setGeometry(viewport()->x(), top, width, viewport()->geometry().bottom() + 1 - top);
    m_frozen->show();
    // A table that was hidden may have missed scroll changes, so it takes the list's position when
    // it is shown.
    m_frozen->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

bool TDataSetList::FrozenShown() const { return m_frozen && !m_frozen->isHidden(); }

QRect TDataSetList::visualRect(const QModelIndex &index) const
{
    // A fixed cell is where the frozen table shows it (assistive technology asks for this).
    if (FrozenShown() && index.isValid() && IsFixedColumn(index.column()))
        return m_frozen->visualRect(index).translated(m_frozen->viewport()->mapTo(this, QPoint()) -
                                                      viewport()->mapTo(this, QPoint()));
    return QTableView::visualRect(index);
}

QModelIndex TDataSetList::indexAt(const QPoint &point) const
{
    // point is in the list's viewport coordinates; points over the overlay are turned into the
    // frozen viewport's coordinates and answered by the frozen table.
    if (FrozenShown() && point.x() >= 0 && point.x() < m_frozen->width())
        return m_frozen->indexAt(point -
                                 (m_frozen->viewport()->mapTo(this, QPoint()) - viewport()->mapTo(this, QPoint())));
    return QTableView::indexAt(point);
}

void TDataSetList::updateGeometries()
{
    QTableView::updateGeometries();
    SyncFrozen(); // hiding or showing a column lands here
}

void TDataSetList::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // 0 when no overlay is shown, and then the base behaviour is enough.
    const int frozen = FrozenShown() ? m_frozen->width() : 0;
    if (frozen <= 0 || !index.isValid()) {
        QTableView::scrollTo(index, hint);
        return;
    }
    QScrollBar *bar = horizontalScrollBar();
    const int across = bar->value();
    QTableView::scrollTo(index, hint);
    if (IsFixedColumn(index.column())) {
        // Fixed cells always stay in sight, so only the vertical scroll is kept.
        bar->setValue(across); // always in sight; only the rows move
        return;
    }
    // A scrolling cell must not end up under the fixed columns.
    const QRect cell = visualRect(index);
    if (cell.left() < frozen)
        bar->setValue(bar->value() - (frozen - cell.left()));
}

void TDataSetList::keyPressEvent(QKeyEvent *event)
{
    // While an editor is open, every key goes to the base handling and the editor.
    if (IsEditing()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // On a cell that cannot be edited, the key falls through to the base handling.
        if (EditCell(currentIndex())) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }

    // Typing on an editable cell starts its editor with the character typed.
    const QString text = event->text();
    // Only a single printable character without Ctrl, Alt or Meta starts an edit; shortcuts keep
    // working.
    if (Editable() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && text.size() == 1 &&
        text[0].isPrint()) {
        QChar ch = text[0];
        // The case of a letter follows Shift alone, so Caps Lock makes no difference to the typed
        // character.
        if (ch.isLetter())
            ch = (mods & Qt::ShiftModifier) ? ch.toUpper() : ch.toLower();
        if (EditCell(currentIndex())) {
            QWidget *editor = CurrentEditor();
            if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
                // The typed character replaces the cell's text, with the cursor placed after it.
                edit->setText(QString(ch));
                edit->setCursorPosition(1);
            } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
                // A combo gets the character again as a key press without modifiers, so its own
                // key handling takes it.
                QKeyEvent typed(QEvent::KeyPress, event->key(), Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(combo, &typed);
            }
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

QModelIndex TDataSetList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Home and End go to the first and last row, as in a list.
    const int rows = m_model->rowCount();
    // An empty list leaves Home and End to the base handling.
    if ((action == MoveHome || action == MoveEnd) && rows > 0) {
        // The current column is kept; with no current cell, the first column in visual order is
        // used.
        const int column = currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
        return m_model->index(action == MoveHome ? 0 : rows - 1, std::max(column, 0));
    }
    return QTableView::moveCursor(action, modifiers);
}

void TDataSetList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The base runs first so that the double-clicked row is already current when SelectedRecord is
    // read.
    QTableView::mouseDoubleClickEvent(event);
    DoubleClicked(indexAt(event->position().toPoint()));
}

void TDataSetList::DoubleClicked(const QModelIndex &index)
{
    // OnDblClick is called before any editor opens.
    if (OnDblClick)
        OnDblClick(*this, SelectedRecord());
    if (m_editOnDblClick && Editable() && index.isValid())
        EditCell(index);
}

// Writes "A" and then nine characters per grid column: five digits of width, three digits of
// visual position, then '1' for visible or '0' for hidden. Width 120 at position 2, visible, gives
// "001200021". A hidden column's size is 0, so its last stored width is saved; the clamps keep
// each number inside its field.
std::string TDataSetList::SaveLayout() const
{
    const QHeaderView *header = horizontalHeader();
    std::string out = "A";
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const bool hidden = header->isSectionHidden(c);
        int width = hidden ? m_widths[static_cast<std::size_t>(c)] : header->sectionSize(c);
        width = std::clamp(width, 0, 99999);
        const int position = std::clamp(header->visualIndex(c), 0, 999);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%5.5d%3.3d", width, position);
        out += buffer;
        out += hidden ? '0' : '1';
    }
    return out;
}

void TDataSetList::LoadLayout(const std::string &layout)
{
    const int count = m_model->columnCount();
    // A layout is used only when its length matches the current column count exactly, so 3 columns
    // need 28 characters; anything else is ignored without an error.
    if (layout.empty() || layout[0] != 'A' || layout.size() != static_cast<std::size_t>(9 * count + 1))
        return;
    QHeaderView *header = horizontalHeader();
    std::vector<std::pair<int, int>> positions; // (position, column)
    const QList<QAction *> actions = m_columnMenu->actions();
    for (int c = 0; c < count; ++c) {
        const std::size_t at = 1 + 9 * static_cast<std::size_t>(c);
        int width = 0, position = 0;
        if (AllDigits(layout, at, 5, width)) {
            m_widths[static_cast<std::size_t>(c)] = width;
            // A stretched column keeps its stretch, but its stored width is still updated for the
            // next SaveLayout.
            if (header->sectionResizeMode(c) != QHeaderView::Stretch)
                header->resizeSection(c, width);
        }
        // Only well-formed positions are applied; a column whose position does not parse stays
        // where it is.
        if (AllDigits(layout, at + 5, 3, position))
            positions.emplace_back(position, c);
        const char flag = layout[at + 8];
        if (flag == '0' || flag == '1') {
            const bool visible = flag == '1';
            setColumnHidden(c, !visible);
            if (c < actions.size()) {
                // The toggled handler is blocked because the column is hidden directly here and
                // the overlay is synced once at the end.
                const QSignalBlocker block(actions[c]);
                actions[c]->setChecked(visible);
            }
        }
    }
    // Placing columns in rising order of position puts each one into its place; a stable sort
    // keeps column order for equal positions, and a position past the end goes to the last place.
    std::stable_sort(positions.begin(), positions.end());
    for (auto [position, c] : positions)
        header->moveSection(header->visualIndex(c), std::min(position, count - 1));
    // A saved order cannot pull a fixed column away from the left.
    KeepFixedColumnsFirst();
    SyncFrozen();
}
