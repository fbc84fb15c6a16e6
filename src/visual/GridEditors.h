// In-place editors of the list grid: an edit box, or a combo box for columns with a lookup
// dataset. The editors come from a small factory so the framework's own edit and combo controls
// can replace the plain Qt ones without touching the grid.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QStyledItemDelegate>

#include <memory>

class QComboBox;
class QLineEdit;
class QAbstractItemView;

namespace grid {

class EditorFactory {
public:
    virtual ~EditorFactory() = default;
    // A borderless single-line editor; the delegate sets its text and reads it back.
    virtual QLineEdit *CreateEdit(QWidget *parent) = 0;
    // A drop-down list; the delegate fills its items (text, and the lookup key as item data).
    virtual QComboBox *CreateCombo(QWidget *parent) = 0;
};

// Plain QLineEdit and QComboBox.
class QtEditorFactory final : public EditorFactory {
public:
    QLineEdit *CreateEdit(QWidget *parent) override;
    QComboBox *CreateCombo(QWidget *parent) override;
};

class DataSetListModel;

// Creates, fills and reads the in-place editors and decides which keys end an edit:
// Enter stores, Escape cancels; Tab, Up, Down, Left at the start and Right at the end of the
// text store and hand the key back to the grid, which moves to the neighbouring cell.
class GridDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    GridDelegate(QAbstractItemView *grid, DataSetListModel *model);
    ~GridDelegate() override;

    // Null restores the plain Qt editors. The grid's delegates share one factory.
    void SetFactory(std::shared_ptr<EditorFactory> factory);
    const std::shared_ptr<EditorFactory> &Factory() const { return m_factory; }
    // The editor open now (null when none).
    QWidget *CurrentEditor() const { return m_editor; }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    void EndAndPass(QWidget *editor, int key, Qt::KeyboardModifiers modifiers);

    QAbstractItemView *m_grid;
    DataSetListModel *m_model;
    std::shared_ptr<EditorFactory> m_factory;
    mutable QPointer<QWidget> m_editor;
};

} // namespace grid
