#include "app/users/SetUserForm.h"

#include "ui_TfrmSetUser.h"

#include "history/UserRules.h"
#include "shell/Translations.h"
#include "visual/DesignedTexts.h"
#include "visual/NoxEdit.h"

#include <QtWidgets/QPushButton>

namespace {

// The labels take the 100 pixels left of the fields; this is the gap between label and field.
constexpr int kLabelGap = 8;

} // namespace

TfrmSetUser::TfrmSetUser(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmSetUser>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    for (TNoxEdit *edit : {static_cast<TNoxEdit *>(ui->edUserName), static_cast<TNoxEdit *>(ui->cbStatus), ui->edID}) {
        edit->SetLabelPosition(visual::LabelPosition::lpLeft);
        edit->SetLabelDistance(kLabelGap);
    }
    ui->edUserName->setMaxLength(users::MaxUserNameLength);
    ui->edID->SetValidationType(visual::ValidationType::vtIntegerPositive);
    TranslateDesignedTexts(this, "TfrmSetUser");
    ui->cbStatus->SetItems(
        {QString::fromStdString(Translate("StatusInactive")), QString::fromStdString(Translate("StatusActive"))});
    setFixedSize(322, 127);

    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->edUserName, &QLineEdit::textChanged, this, &TfrmSetUser::Validate);
    connect(ui->edID, &QLineEdit::textChanged, this, &TfrmSetUser::Validate);
    connect(ui->cbStatus, &TNoxComboBox::ItemIndexChanged, this, &TfrmSetUser::Validate);
    Validate();
    ui->edUserName->setFocus();
}

TfrmSetUser::~TfrmSetUser() = default;

void TfrmSetUser::SetUser(const std::string &name, int status, std::int32_t id)
{
    ui->edUserName->setText(QString::fromStdString(name));
    ui->cbStatus->SetItemIndex(users::StatusValid(status) ? status : -1);
    ui->edID->setText(QString::number(id));
    ui->edID->SetLocked(true);
    Validate();
}

std::string TfrmSetUser::UserName() const { return ui->edUserName->text().toStdString(); }
int TfrmSetUser::Status() const { return ui->cbStatus->ItemIndex(); }
std::int32_t TfrmSetUser::UserID() const { return users::UserIdFromText(ui->edID->text().toStdString()); }

TNoxEdit *TfrmSetUser::NameEdit() const { return ui->edUserName; }
TNoxComboBox *TfrmSetUser::StatusCombo() const { return ui->cbStatus; }
TNoxEdit *TfrmSetUser::IdEdit() const { return ui->edID; }
QPushButton *TfrmSetUser::OkButton() const { return ui->btnOK; }
QPushButton *TfrmSetUser::CancelButton() const { return ui->btnCancel; }

void TfrmSetUser::Validate()
{
    ui->edUserName->Validate();
    ui->edID->Validate();
    ui->btnOK->setEnabled(users::UserInputValid(UserName(), Status(), ui->edID->IsValid()));
}
