/*
 * Supplies the grid's in-place editors and their keyboard handling. The delegate asks a factory
 * for a non-editable combo box on lookup columns and a frameless line edit on other columns. It
 * fills the editor from the cell's edit text and writes it back through the model's setData. It
 * also installs itself as an event filter on each editor it creates. Enter, Escape, Tab, Up, Down,
 * and Left or Right at the edge of the text then end editing, and navigation keys are replayed on
 * the grid so the current cell moves.
 */
#include "visual/GridEditors.h"

#include "visual/DataSetListModel.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace grid {

QLineEdit *QtEditorFactory::CreateEdit(QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    return edit;
}

QComboBox *QtEditorFactory::CreateCombo(QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setEditable(false);
    return combo;
}

GridDelegate::GridDelegate(QAbstractItemView *grid, DataSetListModel *model)
    : QStyledItemDelegate(grid), m_grid(grid), m_model(model), m_factory(std::make_shared<QtEditorFactory>())
{}

GridDelegate::~GridDelegate() = default;

void GridDelegate::SetFactory(std::shared_ptr<EditorFactory> factory)
{
    // A null factory brings back the default one, so m_factory is never null when createEditor
    // uses it.
    m_factory = factory ? std::move(factory) : std::make_shared<QtEditorFactory>();
}

namespace {
// Returns null when the grid column maps to no view column or no view is set. createEditor then
// returns no editor, and the cell is not edited in place.
const dataview::TMemViewColumn *ColumnOf(const DataSetListModel *model, const QModelIndex &index)
{
    const int column = model->ViewColumn(index.column());
    if (column < 0 || !model->View())
        return nullptr;
    return &model->View()->Column(column);
}
} // namespace

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const dataview::TMemViewColumn *column = ColumnOf(m_model, index);
    if (!column)
        return nullptr;
    const QString name = m_model->headerData(index.column(), Qt::Horizontal).toString();
    QWidget *editor = nullptr;
    if (column->LookupDataSet)
        editor = m_factory->CreateCombo(parent);
    else
        editor = m_factory->CreateEdit(parent);
    editor->setAccessibleName(name);
    // The cast is needed because createEditor is const while the filter must be the delegate
    // itself. Without the filter, the keys handled in eventFilter would reach the editor
    // unchanged.
    editor->installEventFilter(const_cast<GridDelegate *>(this));
    m_editor = editor;
    return editor;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString cell = index.data(Qt::EditRole).toString();
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        const dataview::TMemViewColumn *column = ColumnOf(m_model, index);
        combo->clear();
        if (column && column->LookupDataSet) {
            // Every lookup record: its display field's text, with the text of its field 0 (the
            // value stored into the cell) as item data.
            for (TMemRecord *r = column->LookupDataSet->First(); r; r = r->Next())
                combo->addItem(QString::fromStdString(r->GetAsText(column->LookupField)),
                               QString::fromStdString(r->GetAsText(0)));
        }
        // The combo is matched on display text. A cell value that matches no lookup display text
        // leaves the index at -1, and setModelData then changes nothing.
        combo->setCurrentIndex(combo->findText(cell, Qt::MatchExactly));
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        edit->setText(cell);
        edit->selectAll();
    }
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        if (combo->currentIndex() < 0)
            return; // nothing chosen: nothing changes
        // The item data, the text of the lookup record's field 0, is stored rather than the text
        // shown.
        model->setData(index, combo->currentData().toString(), Qt::EditRole);
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(editor))
        model->setData(index, edit->text(), Qt::EditRole);
}

void GridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

void GridDelegate::EndAndPass(QWidget *editor, int key, Qt::KeyboardModifiers modifiers)
{
    // Committing before closing stores the value while the editor still exists. sendEvent then
    // delivers the key to the grid synchronously.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
    // The grid moves on as if the key had been pressed on it.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(m_grid, &press);
}

bool GridDelegate::eventFilter(QObject *object, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(object);
    if (!editor || event->type() != QEvent::KeyPress)
        return QStyledItemDelegate::eventFilter(object, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // The keypad flag is removed so keys replayed on the grid carry the same modifiers as the main
    // keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    auto *edit = qobject_cast<QLineEdit *>(editor);
    auto *combo = qobject_cast<QComboBox *>(editor);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
    case Qt::Key_Escape:
        // Escape closes without commitData, so the model keeps its value.
        emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        EndAndPass(editor, key->key(), mods);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (combo && (mods & Qt::AltModifier))
            return false; // Alt+Down opens the list
        EndAndPass(editor, key->key(), mods);
        return true;
    case Qt::Key_Left:
        // A line edit passes Left on only with the cursor at the start and no selection, and Right
        // only at the end; otherwise the key moves the cursor inside the text. A combo always
        // passes both on.
        if (combo || (edit && edit->cursorPosition() == 0 && !edit->hasSelectedText())) {
            EndAndPass(editor, key->key(), mods);
            return true;
        }
        return false;
    case Qt::Key_Right:
        if (combo || (edit && edit->cursorPosition() == edit->text().size() && !edit->hasSelectedText())) {
            EndAndPass(editor, key->key(), mods);
            return true;
        }
        return false;
    default:
        return QStyledItemDelegate::eventFilter(object, event);
    }
}

} // namespace grid
