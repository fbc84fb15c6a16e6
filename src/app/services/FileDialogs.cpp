/*
 * Runs a modal save dialog that appends "csv" to a name without a suffix and asks before
 * overwriting an existing file; cancelling or choosing nothing yields an empty string.
 */
#include "app/services/FileDialogs.h"

#include <QFileDialog>

QString AskCsvSavePath(QWidget *parent, const QString &title)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setNameFilters({QStringLiteral("CSV bestanden (*.csv)"), QStringLiteral("Alle bestanden (*.*)")});
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setSizeGripEnabled(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}
