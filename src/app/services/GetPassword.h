// TfrmGetPassword: the settings-password prompt used by TSettings::CheckPassword. A masked edit,
// OK and Cancel; centred on the main window.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TfrmGetPassword;
}
class QLineEdit;
class QPushButton;

class TfrmGetPassword : public QDialog {
    Q_OBJECT

public:
    explicit TfrmGetPassword(QWidget *parent = nullptr);
    ~TfrmGetPassword() override;

    QLineEdit *PasswordEdit() const;
    QPushButton *OkButton() const;
    QPushButton *CancelButton() const;

    // Shows the prompt modally over the application's main window; the entered text (UTF-8)
    // when it ends with OK, nullopt when cancelled.
    static std::optional<std::string> Ask();
    // Installs Ask() as the password prompt of the global settings object (when it exists).
    static void InstallAsSettingsPrompt();

private:
    std::unique_ptr<Ui::TfrmGetPassword> ui;
};
