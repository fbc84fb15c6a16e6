#include "app/services/GetPassword.h"

#include "ui_TfrmGetPassword.h"

#include "visual/DesignedTexts.h"
#include "shell/Settings.h"

#include <QtWidgets/QApplication>

TfrmGetPassword::TfrmGetPassword(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmGetPassword>())
{
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TfrmGetPassword");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    setFixedSize(size());
    ui->edPassword->setFocus();
}

TfrmGetPassword::~TfrmGetPassword()
{
    // Do not leave the entered text in the edit's memory longer than needed.
    ui->edPassword->clear();
}

QLineEdit *TfrmGetPassword::PasswordEdit() const { return ui->edPassword; }
QPushButton *TfrmGetPassword::OkButton() const { return ui->btnOK; }
QPushButton *TfrmGetPassword::CancelButton() const { return ui->btnCancel; }

std::optional<std::string> TfrmGetPassword::Ask()
{
    QWidget *owner = QApplication::activeWindow();
    if (!owner)
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("TfrmMain") && w->isVisible()) {
                owner = w;
                break;
            }
    TfrmGetPassword dialog(owner);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.PasswordEdit()->text().toStdString();
}

void TfrmGetPassword::InstallAsSettingsPrompt()
{
    if (TSettings *settings = Settings())
        settings->SetPasswordPrompt([] { return Ask(); });
}
