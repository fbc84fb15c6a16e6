/*
 * Implements the prompts with real modal Qt dialogs. Message boxes and the password prompt fall
 * back to the active window when no parent is given. Questions and buttons take their texts from
 * the translations, and file dialogs return the first chosen path or an empty string on cancel.
 * Guarded wraps a user action so that any exception reaches the user as an error box through the
 * given prompts instead of leaving a Qt slot.
 */
#include "app/services/Prompts.h"

#include "app/services/GetPassword.h"
#include "app/services/UserPrompts.h"
#include "platform/PlatformTrace.h"
#include "shell/Translations.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace {

QWidget *Owner(QWidget *parent) { return parent ? parent : QApplication::activeWindow(); }

} // namespace

void TDialogPrompts::Error(QWidget *parent, const QString &text)
{
    // Each error is also traced, so it stays on record after the box closes.
    platform::trace("Error shown: " + text.toStdString());
    // No title of our own: the platform titles every window with the application title
    // (QApplication::applicationDisplayName), which a title here would only repeat.
    QMessageBox::critical(Owner(parent), QString(), text);
}

void TDialogPrompts::Inform(QWidget *parent, const QString &text)
{
    QMessageBox::information(Owner(parent), QString(), text);
}

bool TDialogPrompts::Confirm(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(Translate("Confirmation")), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // Qt's own button labels are replaced by the translated Yes and No.
    box.button(QMessageBox::Yes)->setText(QString::fromStdString(Translate("Yes")));
    box.button(QMessageBox::No)->setText(QString::fromStdString(Translate("No")));
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> TDialogPrompts::Input(QWidget *parent, const QString &caption, const QString &prompt,
                                             const QString &text, int maxLength)
{
    TfrmInputBox box(parent, caption, prompt, text, maxLength);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    // The edit's text is returned as it stands, an empty one included; only a cancel gives
    // nullopt.
    return box.Edit()->text();
}

QString TDialogPrompts::CsvSavePath(QWidget *parent, const QString &title)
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

QString TDialogPrompts::OpenFile(QWidget *parent, const QString &title, const QString &current,
                                 const QStringList &filters)
{
    // A current file "/data/a.csv" opens the dialog in /data with a.csv selected; an empty current
    // leaves the starting folder to Qt.
    QFileDialog dialog(parent, title, current.isEmpty() ? QString() : QFileInfo(current).absolutePath());
    dialog.setNameFilters(filters);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!current.isEmpty())
        dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

std::optional<std::string> TDialogPrompts::Password(QWidget *parent)
{
    QWidget *owner = Owner(parent);
    // With neither a parent nor an active window, the first visible main window becomes the owner,
    // so the prompt is centred over it. inherits matches by Qt meta-object class name.
    if (!owner)
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("TfrmMain") && w->isVisible()) {
                owner = w;
                break;
            }
    TfrmGetPassword dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // toStdString yields UTF-8.
    return dialog.PasswordEdit()->text().toStdString();
}

// A plain exec; routing it through the interface lets other prompt implementations answer the
// dialog instead.
int TDialogPrompts::Exec(QDialog &dialog) { return dialog.exec(); }

bool Guarded(IPrompts &prompts, QWidget *parent, const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        prompts.Error(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        prompts.Error(parent, QStringLiteral("Unexpected error"));
    }
    return false;
}
