/*
 * A table view that shows the records of an in-memory data view through its own model and
 * delegate. Refresh is the central path: it rebuilds the rows, and the columns when asked, while
 * keeping the focused record, the sort and the scroll position. SetView passes a new view to the
 * model and asks Refresh for a column rebuild unless the old and new views have the same columns.
 * RebuildColumns takes widths, visibility, stretching and the fixed-first order from the view's
 * column options and fills the column menu; SaveLayout and LoadLayout store the user's changes to
 * these as a digit string. Row changes reach OnChange either at once or after the change delay,
 * and editing starts only through EditCell.
 */
#include "app/grid/DataSetList.h"

#include "shell/Translations.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using dataview::TMemViewColumn;

namespace {

// Looks the key up in the "TDataSetList" section of the translations.
QString Tr(const char *key) { return QString::fromStdString(TranslateIn("TDataSetList", key)); }

// Restores a flag and the widget's painting however the refresh ends.
class RefreshScope {
public:
    // Setting the flag makes SetView and Refresh throw and CurrentRowChanged ignore the selection
    // signals of the rebuild; the destructor restores the earlier painting state and clears the
    // flag even when the filter throws.
    RefreshScope(QWidget *widget, bool &flag) : m_widget(widget), m_flag(flag)
    {
        m_flag = true;
        m_wasEnabled = widget->updatesEnabled();
        widget->setUpdatesEnabled(false);
    }
    ~RefreshScope()
    {
        m_widget->setUpdatesEnabled(m_wasEnabled);
        m_flag = false;
    }
    RefreshScope(const RefreshScope &) = delete;
    RefreshScope &operator=(const RefreshScope &) = delete;

private:
    QWidget *m_widget;
    bool &m_flag;
    bool m_wasEnabled = true;
};

// Reads count characters starting at from as a decimal number, e.g. "00120" gives 120; it stops
// with false at the first non-digit, leaving value partly built. The caller must keep from + count
// within the text, which LoadLayout does by checking the layout's length first.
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

TDataSetList::TDataSetList(QWidget *parent) : QTableView(parent)
{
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
    // A minimum of 1 lets SetDefaultNodeHeight, which clamps to at least 1, shrink rows that far.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ApplyNodeHeight();

    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no sort indicator until a sort is chosen.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSectionsMovable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::sectionClicked, this, &TDataSetList::HeaderClicked);
    connect(header, &QHeaderView::customContextMenuRequested, this, &TDataSetList::ShowColumnMenu);
    // Widths are recorded here so that SaveLayout can still store the width of a column once it is
    // hidden; the size > 0 test skips the zero a section reports when it is hidden.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (size > 0 && logical >= 0 && logical < static_cast<int>(m_widths.size()))
            m_widths[static_cast<std::size_t>(logical)] = size;
    });
    // Any column move by the user is corrected at once, so fixed columns stay in front.
    connect(header, &QHeaderView::sectionMoved, this, [this] { KeepFixedColumnsFirst(); });

    m_columnMenu = new QMenu(this);
    m_columnMenu->setTitle(Tr("Columns"));
    m_columnMenu->setAccessibleName(Tr("Columns"));

    // Single-shot, so CurrentRowChanged can restart it on each cursor move and OnChange fires only
    // once the cursor rests.
    m_changeTimer.setSingleShot(true);
    connect(&m_changeTimer, &QTimer::timeout, this, &TDataSetList::FireChange);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TDataSetList::CurrentRowChanged);
    // The record passed is nullptr when no row is current.
    connect(this, &QAbstractItemView::clicked, this, [this] {
        if (OnClick)
            OnClick(*this, SelectedRecord());
    });

    setAccessibleName(Tr("List"));
}

TDataSetList::~TDataSetList() = default;

// same is true only when both views exist and have the same columns; switching from or to no view
// always rebuilds the columns.
void TDataSetList::SetView(const dataview::IMemDataViewPtr &view)
{
    if (m_refreshing)
        throw std::runtime_error("Cannot update view while updating!");
    const dataview::IMemDataViewPtr old = m_model->View();
    const bool same = old && view && old->SameColumns(*view);
    m_model->SetView(view);
    Refresh(nullptr, !same);
}

TMemRecord *TDataSetList::SelectedRecord() const
{
    const QModelIndex current = currentIndex();
    // nullptr when nothing is current.
    return current.isValid() ? m_model->RecordOfRow(current.row()) : nullptr;
}

// A non-null record takes the focus instead of the record that was focused before.
void TDataSetList::Refresh(const TMemRecord *record, bool rebuildColumns)
{
    // 1. No nesting; remember what is focused and where the list is scrolled.
    if (m_refreshing)
        throw std::runtime_error("Cannot update view while updating!");
    // A pending delayed change is dropped, because FireChange at the end reports the new state.
    m_changeTimer.stop();
    const QModelIndex current = currentIndex();
    // The focus is remembered by row key, not by row number, because row numbers change with the
    // rebuild.
    grid::RowKey focusKey = current.isValid() ? m_model->Rows().KeyOfRow(current.row()) : grid::RowKey();
    const int focusColumn = current.isValid() ? current.column() : 0;
    const int top = verticalScrollBar()->value();

    {
        RefreshScope scope(this, m_refreshing);
        const dataview::IMemDataViewPtr view = m_model->View();
        // The first view, when no columns exist yet, always builds them.
        const bool rebuild = rebuildColumns || m_model->columnCount() == 0;
        QByteArray headerState;
        // The header's widths, order and hidden sections survive the model reset and are put back
        // after EndRebuild.
        if (!rebuild)
            headerState = horizontalHeader()->saveState();

        // 2. Remove all rows; and the columns when they are rebuilt.
        m_model->BeginRebuild();
        if (rebuild) {
            m_columnMenu->clear();
            m_model->SetColumns({});
        }
        if (!view) {
            // 3. Without a view the list stays empty.
            m_model->Rows().Reset(mftNone, -1, 0);
            m_model->EndRebuild();
        } else {
            // 3. Rows keep the key of the view's primary index.
            m_model->Rows().Reset(view->KeyType(), view->KeyField(), view->DataSet()->RecordCount());
            if (record)
                focusKey = m_model->Rows().KeyOfRecord(*record);
            if (rebuild) {
                // Columns flagged mvoNotShown never become grid columns; from here on, grid column
                // c maps to its view column through ViewColumn.
                std::vector<int> columns;
                for (int c = 0; c < view->ColumnCount(); ++c)
                    if (!(view->Column(c).Options & dataview::mvoNotShown))
                        columns.push_back(c);
                m_model->SetColumns(std::move(columns));
            }
            // 4. One row per record the filter accepts.
            if (m_model->columnCount() > 0) {
                grid::RowStore &rows = m_model->Rows();
                try {
                    // ForEach applies the view's filter, so only accepted records are added as
                    // rows.
                    view->ForEach([&rows](TMemRecord &r, bool &) { rows.Add(r); });
                } catch (...) {
                    // A failing filter leaves an empty list, never a half-built model.
                    rows.Reset(view->KeyType(), view->KeyField(), 0);
                    m_model->EndRebuild();
                    if (rebuild)
                        RebuildColumns();
                    else
                        horizontalHeader()->restoreState(headerState);
                    // The exception leaves the header consistent and RefreshScope restores
                    // painting and the flag, but FireChange at the end is not reached.
                    throw;
                }
            }
            m_model->Rows().Finish();
            m_model->EndRebuild();
            if (rebuild)
                RebuildColumns();
            else
                horizontalHeader()->restoreState(headerState);

            // 5. Focus the remembered record.
            const int row = m_model->Rows().RowOfKey(focusKey);
            if (row >= 0)
                selectionModel()->setCurrentIndex(
                    m_model->index(row, std::min(focusColumn, m_model->columnCount() - 1)),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

            // 6. Sort: the initial sort column after a rebuild, else the current one again.
            if (rebuild) {
                // After a rebuild, the first grid column whose view column has mvoInitialSort
                // sorts ascending; with no such column the rows stay unsorted.
                m_sortColumn = -1;
                for (int c = 0; c < m_model->columnCount(); ++c)
                    if (view->Column(m_model->ViewColumn(c)).Options & dataview::mvoInitialSort) {
                        m_sortColumn = c;
                        m_sortOrder = Qt::AscendingOrder;
                        break;
                    }
            }
            // A plain refresh sorts again by the current column; if that column no longer exists,
            // the sort is dropped.
            if (m_sortColumn >= 0 && m_sortColumn < m_model->columnCount())
                m_model->SortRows(m_sortColumn, m_sortOrder);
            else
                m_sortColumn = -1;
            horizontalHeader()->setSortIndicator(m_sortColumn, m_sortOrder);
        }
        // Without a view the columns were cleared, so the sort goes with them.
        if (rebuild && !view)
            m_sortColumn = -1;

        // 7. Show the focused row; keep the scroll position when the columns stayed.
        if (currentIndex().isValid())
            scrollTo(currentIndex());
        // After a rebuild the scroll position is not restored; only the scrollTo of the focused
        // row applies.
        if (!rebuild)
            verticalScrollBar()->setValue(top);
    }
    // Called outside the scope so m_refreshing is already false, and OnChange handlers may call
    // Refresh or SetView again without throwing.
    FireChange();
}

// Resets m_widths to the view's widths and adds one checkable menu action per grid column in grid
// order, so action index equals grid column, which LoadLayout relies on. mvoAutoSize columns
// stretch; mvoHidden columns start hidden.
void TDataSetList::RebuildColumns()
{
    const dataview::IMemDataViewPtr &view = m_model->View();
    QHeaderView *header = horizontalHeader();
    const int count = m_model->columnCount();
    m_widths.assign(static_cast<std::size_t>(count), 0);
    // A rebuilt header starts in the view's column order, whatever was moved before.
    for (int c = 0; c < count; ++c)
        if (header->visualIndex(c) != c)
            header->moveSection(header->visualIndex(c), c);
    for (int c = 0; c < count; ++c) {
        const TMemViewColumn &vc = view->Column(m_model->ViewColumn(c));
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
        // c is captured by value, so each action toggles its own column.
        connect(action, &QAction::toggled, this, [this, c](bool on) { setColumnHidden(c, !on); });
    }
    KeepFixedColumnsFirst();
}

// Moves every column with mvoFixed to the front in grid order; for example, fixed columns 2 and 4
// end at visual positions 0 and 1, and other columns keep their relative order. The static busy
// flag is shared by every list on the thread.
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

void TDataSetList::ShowColumnMenu(const QPoint &pos)
{
    // The menu stays empty until columns are built, so there is nothing to pop up before that.
    if (m_columnMenu->isEmpty())
        return;
    m_columnMenu->popup(horizontalHeader()->viewport()->mapToGlobal(pos));
}

// Clicking the current sort column while it is ascending sorts descending; any other click on a
// sortable column sorts ascending. For example, three clicks on column 2 give ascending,
// descending, ascending.
void TDataSetList::HeaderClicked(int section)
{
    const dataview::IMemDataViewPtr &view = m_model->View();
    const int column = m_model->ViewColumn(section);
    if (view && column >= 0 && !(view->Column(column).Options & dataview::mvoNotSortable)) {
        const Qt::SortOrder order =
            section == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        SortByColumn(section, order);
        return;
    }
    // The header flips its indicator on any click; put back the real one.
    horizontalHeader()->setSortIndicator(m_sortColumn, m_sortOrder);
}

// Out-of-range columns are ignored; the chosen column and order are kept, so the next Refresh
// sorts the same way again.
void TDataSetList::SortByColumn(int gridColumn, Qt::SortOrder order)
{
    if (gridColumn < 0 || gridColumn >= m_model->columnCount())
        return;
    m_sortColumn = gridColumn;
    m_sortOrder = order;
    m_model->SortRows(gridColumn, order);
    horizontalHeader()->setSortIndicator(gridColumn, order);
    if (currentIndex().isValid())
        scrollTo(currentIndex());
}

// Rebuild signals are ignored because Refresh fires once by itself. With a delay, each move
// restarts the single-shot timer, so a quick run of moves reports once.
void TDataSetList::CurrentRowChanged()
{
    if (m_refreshing)
        return;
    if (m_changeDelay <= 0)
        FireChange();
    else
        m_changeTimer.start(m_changeDelay);
}

void TDataSetList::FireChange()
{
    // Stopping the timer keeps a direct fire from being repeated when the timer would have run
    // out.
    m_changeTimer.stop();
    if (OnChange)
        OnChange(*this, SelectedRecord());
}

// Negative delays become 0, which means OnChange fires immediately.
void TDataSetList::SetChangeDelay(int milliseconds) { m_changeDelay = std::max(0, milliseconds); }

void TDataSetList::SetEditable(bool editable)
{
    m_model->SetEditable(editable);
    // Repainted so the cells redraw with the new editable state.
    viewport()->update();
}

void TDataSetList::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TDataSetList::ApplyNodeHeight() { verticalHeader()->setDefaultSectionSize(m_nodeHeight); }

void TDataSetList::SetDefaultNodeHeight(int height)
{
    // Clamped to at least 1, matching the vertical header's minimum section size.
    m_nodeHeight = std::max(1, height);
    ApplyNodeHeight();
}

// The colour is packed with red in bits 16–23, green in 8–15 and blue in 0–7; for example,
// 0x336699 gives red 51, green 102 and blue 153.
void TDataSetList::SetBackground(dataview::TViewColor color)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, QColor(static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                                      static_cast<int>(color & 0xFF)));
    setPalette(p);
}

void TDataSetList::SetImages(grid::ImageProvider images)
{
    m_model->SetImages(std::move(images));
    viewport()->update();
}

void TDataSetList::SetWantTabs(bool on)
{
    m_wantTabs = on;
    // With this on, Tab moves between cells instead of leaving the list.
    setTabKeyNavigation(on);
}

void TDataSetList::SetEditorFactory(std::unique_ptr<grid::EditorFactory> factory)
{
    m_delegate->SetFactory(std::move(factory));
}

// Returns false for an invalid or non-editable cell. It makes the cell current first, then reports
// whether the view really entered editing, since edit() may open no editor.
bool TDataSetList::EditCell(const QModelIndex &index)
{
    if (!index.isValid() || !(m_model->flags(index) & Qt::ItemIsEditable))
        return false;
    if (currentIndex() != index)
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    edit(index);
    return state() == QAbstractItemView::EditingState;
}

void TDataSetList::keyPressEvent(QKeyEvent *event)
{
    // While an editor is open, all keys go to the standard handling.
    if (state() == QAbstractItemView::EditingState) {
        QTableView::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // When editing cannot start, the key falls through to the typing check and then to the
        // standard handling.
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
    // Only one printable character without Ctrl, Alt or Meta starts an editor this way.
    if (Editable() && !(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && text.size() == 1 &&
        text[0].isPrint()) {
        QChar ch = text[0];
        // The letter's case follows Shift alone, whatever case the event's text carried.
        if (ch.isLetter())
            ch = (mods & Qt::ShiftModifier) ? ch.toUpper() : ch.toLower();
        if (EditCell(currentIndex())) {
            QWidget *editor = CurrentEditor();
            // A line edit gets the character as its whole text, replacing the old value, with the
            // cursor after it.
            if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
                edit->setText(QString(ch));
                edit->setCursorPosition(1);
            } else if (auto *combo = qobject_cast<QComboBox *>(editor)) {
                // A combo box gets a synthetic key press so its own key handling picks the item.
                // Other editors do not receive the character.
                QKeyEvent typed(QEvent::KeyPress, event->key(), Qt::NoModifier, QString(ch));
                QCoreApplication::sendEvent(combo, &typed);
            }
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

// Home and End keep the current column, or use the first visual column when nothing is current. An
// empty table gets the standard movement.
QModelIndex TDataSetList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    // Home and End go to the first and last row, as in a list.
    const int rows = m_model->rowCount();
    if ((action == MoveHome || action == MoveEnd) && rows > 0) {
        const int column = currentIndex().isValid() ? currentIndex().column() : horizontalHeader()->logicalIndex(0);
        return m_model->index(action == MoveHome ? 0 : rows - 1, std::max(column, 0));
    }
    return QTableView::moveCursor(action, modifiers);
}

void TDataSetList::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The double click is handled by the base view first; OnDblClick then gets the selected
    // record, which may be nullptr.
    QTableView::mouseDoubleClickEvent(event);
    const QModelIndex index = indexAt(event->position().toPoint());
    if (OnDblClick)
        OnDblClick(*this, SelectedRecord());
    if (m_editOnDblClick && Editable() && index.isValid())
        EditCell(index);
}

// Starts with 'A', then writes 9 characters per grid column: the width in five digits, the visual
// position in three, then '1' for visible or '0' for hidden. For example, width 120 at position 2,
// visible, gives "001200021". Hidden columns store their width from m_widths, since a hidden
// section's size is 0.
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

// A layout is used only when it starts with 'A' and its length is exactly 9 × columns + 1, so a
// layout saved for a different column count is ignored whole. Each width, position and flag is
// applied on its own, so a bad field skips only itself. Stretching columns keep their stretch, but
// their stored width goes into m_widths.
void TDataSetList::LoadLayout(const std::string &layout)
{
    const int count = m_model->columnCount();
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
            if (header->sectionResizeMode(c) != QHeaderView::Stretch)
                header->resizeSection(c, width);
        }
        if (AllDigits(layout, at + 5, 3, position))
            positions.emplace_back(position, c);
        const char flag = layout[at + 8];
        if (flag == '0' || flag == '1') {
            const bool visible = flag == '1';
            setColumnHidden(c, !visible);
            if (c < actions.size()) {
                // Blocked because the column was already hidden or shown just above.
                const QSignalBlocker block(actions[c]);
                actions[c]->setChecked(visible);
            }
        }
    }
    // Sorted by target position, with ties kept in column order, so moving each column in turn
    // places it correctly; positions past the end go to the last place.
    std::stable_sort(positions.begin(), positions.end());
    for (auto [position, c] : positions)
        header->moveSection(header->visualIndex(c), std::min(position, count - 1));
    // Fixed columns end up in front even when the stored positions put them elsewhere.
    KeepFixedColumnsFirst();
}
