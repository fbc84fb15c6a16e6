// TfrmGetPassword: the settings-password prompt (TDialogPrompts::Password). A masked edit, OK and
// Cancel; centred on the main window.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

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

private:
    std::unique_ptr<Ui::TfrmGetPassword> ui;
};
