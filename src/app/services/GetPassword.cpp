/*
 * Builds the password prompt from its designer form and translates its texts. The accessors hand
 * the edit and buttons to callers such as TDialogPrompts::Password, which reads the edit after an
 * accepted exec.
 */
#include "app/services/GetPassword.h"

#include "ui_TfrmGetPassword.h"

#include "visual/DesignedTexts.h"

#include <QtWidgets/QPushButton>

TfrmGetPassword::TfrmGetPassword(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmGetPassword>())
{
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TfrmGetPassword");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    // Fixed at the size the layout chose, so the prompt cannot be resized.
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
