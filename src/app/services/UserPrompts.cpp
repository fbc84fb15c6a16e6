#include "app/services/UserPrompts.h"

#include "ui_TfrmInputBox.h"

#include "visual/DesignedTexts.h"

#include <QtWidgets/QPushButton>

TfrmInputBox::TfrmInputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &text,
                           int maxLength)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmInputBox>())
{
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TfrmInputBox");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(caption);
    ui->lblPrompt->setText(prompt);
    ui->edValue->setAccessibleName(prompt);
    if (maxLength > 0)
        ui->edValue->setMaxLength(maxLength);
    ui->edValue->setText(text);
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    adjustSize();
    setFixedHeight(height());
    ui->edValue->setFocus();
}

TfrmInputBox::~TfrmInputBox() = default;

QLabel *TfrmInputBox::PromptLabel() const { return ui->lblPrompt; }
QLineEdit *TfrmInputBox::Edit() const { return ui->edValue; }
QPushButton *TfrmInputBox::OkButton() const { return ui->btnOK; }
QPushButton *TfrmInputBox::CancelButton() const { return ui->btnCancel; }
