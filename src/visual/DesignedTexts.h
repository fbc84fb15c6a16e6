// Designed texts: forms and frames are designed with translation keys in square brackets
// ("[Count]"). Right after setupUi every string property of the widget tree passes this rule:
// a value of at least 3 characters that starts with "[" and ends with "]" becomes
// TranslateIn(className, inner text); any other value stays as it is. So a missing translation shows
// "<ClassName>.<Key>".
//
// Covered: windowTitle, text, title, toolTip, statusTip, whatsThis, placeholderText,
// windowIconText, accessibleName / accessibleDescription of every widget, and the label caption
// and validation hint of the framework edits; the same of every action
// (also actions of menus); tab texts and tool tips of QTabWidget / QToolBox pages; header items of
// QTreeWidget and QTableWidget. Lists of items (combo box items, list widget items, the lines of
// text edits) are assigned unchanged.
#pragma once

#include <QString>

#include <string_view>

class QObject;

// One value through the rule.
QString DesignedText(const QString &value, std::string_view className);

// The rule over root and all its child widgets and actions.
void TranslateDesignedTexts(QObject *root, std::string_view className);
