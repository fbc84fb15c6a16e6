// Assistive technology for the framework controls. Controls built on Qt's own widgets (the edit on
// QLineEdit, the title, edit and action buttons on QAbstractButton, the drop-down list on
// QListWidget) get Qt's interfaces; the owner-drawn ones get theirs here:
//  * TNoxPanel: a pane named by its caption;
//  * TNoxComboBox: a combo box named by its label, its text as value, editable unless list-only or
//    locked, expanded while the list is down, with the "show menu" and "press" actions;
//  * TNoxBorder: a grouping named by its label;
//  * TNoxBackgroundImage: a graphic.
// Every control installs the factory when it is created, so nothing else has to.
#pragma once

namespace visual {

void InstallAccessibleFactory();

} // namespace visual
