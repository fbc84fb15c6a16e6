// The save dialogs the screens share.
#pragma once

#include <QString>

class QWidget;

// Asks where to save a report's CSV file (".csv" added when missing, overwriting confirmed); an empty
// string when the user cancels.
QString AskCsvSavePath(QWidget *parent, const QString &title);
