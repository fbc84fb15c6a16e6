/*
 * Rewrites the bracketed translation keys that designed forms leave in their widget tree into
 * translated text. DesignedText applies the rule to one string. TranslateDesignedTexts visits the
 * root and then every descendant returned by findChildren. Each visited object has its writable
 * string properties translated, then the item texts of a tab widget, tool box or tree or table
 * header, then the actions attached to it if it is a widget. A shared set of visited objects keeps
 * any object from being translated twice.
 */
#include "visual/DesignedTexts.h"

#include "shell/Translations.h"

#include <QAction>
#include <QMetaProperty>
#include <QSet>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QTreeWidget>
#include <QWidget>

namespace {

// The single-text properties that carry designed texts. Item lists and the contents of text edits
// (plainText, html) are not among them: they are assigned unchanged.
const char *const kTextProperties[] = {
    "windowTitle",    "windowIconText",
    "text",           "title",
    "toolTip",        "statusTip",
    "whatsThis",      "placeholderText",
    "accessibleName", "accessibleDescription",
    "iconText",       "prefix",
    "suffix",         "specialValueText",
    "LabelCaption",   "ValidationHint",
};

// Each listed name is looked up on the object's meta-object, so a name the class does not declare
// is skipped. A property is touched only when it is a writable QString.
void TranslateProperties(QObject *object, std::string_view className)
{
    const QMetaObject *meta = object->metaObject();
    for (const char *name : kTextProperties) {
        const int index = meta->indexOfProperty(name);
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.metaType().id() != QMetaType::QString || !property.isWritable())
            continue;
        const QString value = property.read(object).toString();
        const QString translated = DesignedText(value, className);
        // Only changed values are written, so setters do not run for texts that carry no key.
        if (translated != value)
            property.write(object, translated);
    }
}

// At most one branch applies to an object. A tree widget gets only its header item translated, not
// its items.
void TranslateCollections(QObject *object, std::string_view className)
{
    if (auto *tabs = qobject_cast<QTabWidget *>(object)) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, DesignedText(tabs->tabText(i), className));
            tabs->setTabToolTip(i, DesignedText(tabs->tabToolTip(i), className));
            tabs->setTabWhatsThis(i, DesignedText(tabs->tabWhatsThis(i), className));
        }
    } else if (auto *box = qobject_cast<QToolBox *>(object)) {
        for (int i = 0; i < box->count(); ++i) {
            box->setItemText(i, DesignedText(box->itemText(i), className));
            box->setItemToolTip(i, DesignedText(box->itemToolTip(i), className));
        }
    } else if (auto *tree = qobject_cast<QTreeWidget *>(object)) {
        if (QTreeWidgetItem *header = tree->headerItem())
            for (int c = 0; c < header->columnCount(); ++c) {
                header->setText(c, DesignedText(header->text(c), className));
                header->setToolTip(c, DesignedText(header->toolTip(c), className));
            }
    } else if (auto *table = qobject_cast<QTableWidget *>(object)) {
        // A table widget's header item is null until one is set for that section, hence the guard.
        auto translateItem = [&](QTableWidgetItem *item) {
            if (!item)
                return;
            item->setText(DesignedText(item->text(), className));
            item->setToolTip(DesignedText(item->toolTip(), className));
        };
        for (int c = 0; c < table->columnCount(); ++c)
            translateItem(table->horizontalHeaderItem(c));
        for (int r = 0; r < table->rowCount(); ++r)
            translateItem(table->verticalHeaderItem(r));
    }
}

// The set is checked first, so an object reached twice (as a child and as an action of a widget)
// is not run through the rule again. A second pass would translate once more any translation that
// itself starts with "[" and ends with "]".
void TranslateObject(QObject *object, std::string_view className, QSet<QObject *> &done)
{
    if (!object || done.contains(object))
        return;
    done.insert(object);
    TranslateProperties(object, className);
    TranslateCollections(object, className);
    // Actions attached to a widget but owned elsewhere (menus made in code) count as its own.
    if (auto *widget = qobject_cast<QWidget *>(object))
        for (QAction *action : widget->actions())
            TranslateObject(action, className, done);
}

} // namespace

QString DesignedText(const QString &value, std::string_view className)
{
    // "[]" and "[x" stay as they are: at least 3 characters leave at least one character of key.
    // Example: "[Count]" gives the key "Count".
    if (value.size() < 3 || !value.startsWith(u'[') || !value.endsWith(u']'))
        return value;
    const QByteArray key = value.mid(1, value.size() - 2).toUtf8();
    return QString::fromStdString(
        TranslateIn(className, std::string_view(key.constData(), static_cast<std::size_t>(key.size()))));
}

void TranslateDesignedTexts(QObject *root, std::string_view className)
{
    if (!root)
        return;
    QSet<QObject *> done;
    TranslateObject(root, className, done);
    // findChildren searches recursively, so grandchildren are covered. The root itself is not
    // among the results, hence the separate call above.
    for (QObject *child : root->findChildren<QObject *>())
        TranslateObject(child, className, done);
}
