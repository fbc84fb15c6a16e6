#include "app/services/UserPrompts.h"

#include "ui_TfrmInputBox.h"

#include "shell/Translations.h"
#include "visual/DesignedTexts.h"

#include <QtWidgets/QMessageBox>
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

namespace prompts {

std::optional<QString> InputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &text,
                                int maxLength)
{
    TfrmInputBox box(parent, caption, prompt, text, maxLength);
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.Edit()->text();
}

bool ConfirmYesNo(QWidget *parent, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(Translate("Confirmation")), question,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QString::fromStdString(Translate("Yes")));
    box.button(QMessageBox::No)->setText(QString::fromStdString(Translate("No")));
    return box.exec() == QMessageBox::Yes;
}

} // namespace prompts
