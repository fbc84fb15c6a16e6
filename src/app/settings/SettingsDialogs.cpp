#include "app/settings/SettingsDialogs.h"

#include "ui_TfrmGetweight.h"
#include "ui_TfrmSetOther.h"
#include "ui_TfrmSetPassword.h"

#include "settings/DecimalRounding.h"
#include "settings/SettingsRules.h"
#include "shell/Translations.h"
#include "visual/DesignedTexts.h"

using visual::ValidationType;

namespace {

QString Q(const std::string &text) { return QString::fromStdString(text); }

QStringList TranslatedItems(std::initializer_list<const char *> keys)
{
    QStringList items;
    for (const char *key : keys)
        items << Q(Translate(key));
    return items;
}

void Finish(QDialog *dialog, QPushButton *ok, QPushButton *cancel)
{
    dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->adjustSize();
}

std::string DecimalSeparator(const TNoxEdit *edit) { return edit->Formats().decimalSeparator; }

} // namespace

// ---------------------------------------------------------------------------------------------

TfrmGetweight::TfrmGetweight(QWidget *parent, std::int32_t value, const std::string &currency, int occurrence,
                             const settingsui::DenominationFields &fields)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmGetweight>())
{
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TfrmGetweight");
    std::string title =
        settings::FillFormat(ui->lblTitle->text().toStdString(), {settings::FormatValue(value), currency});
    if (occurrence > 0)
        title += " (" + std::to_string(occurrence) + ")";
    ui->lblTitle->setText(Q(title));

    for (TNoxEdit *edit : {ui->edWeight, ui->edPackageWeight}) {
        edit->SetValidationType(ValidationType::vtFloatPositive);
        edit->SetValidationAllowEmpty(true);
    }
    ui->edGroupCount->SetValidationType(ValidationType::vtIntegerPositive);
    ui->edGroupCount->SetValidationAllowEmpty(true);
    ui->cbUseDenom->SetListOnly(true);
    ui->cbGroupType->SetListOnly(true);
    ui->cbUseDenom->SetItems(TranslatedItems({"DenomAlways", "DenomScreen", "DenomNever"}));
    ui->cbGroupType->SetItems(TranslatedItems({"GroupNone", "GroupRoll", "GroupBag", "GroupClip"}));

    ui->edWeight->setText(fields.weight > 0 ? Q(settings::FormatWeight(fields.weight)) : QString());
    if (fields.status >= 0 && fields.status <= 2)
        ui->cbUseDenom->SetItemIndex(fields.status);
    ui->edDisplayName->setText(Q(fields.displayName));
    if (fields.groupType >= 0 && fields.groupType <= 3)
        ui->cbGroupType->SetItemIndex(fields.groupType);
    if (fields.groupType > 0) {
        ui->edGroupCount->setText(QString::number(fields.groupCount));
        ui->edPackageWeight->setText(fields.packageWeight > 0 ? Q(settings::FormatWeight(fields.packageWeight))
                                                              : QString());
    }

    connect(ui->btnclear, &QPushButton::clicked, ui->edWeight, &QLineEdit::clear);
    for (TNoxEdit *edit : {ui->edWeight, ui->edPackageWeight, ui->edGroupCount})
        connect(edit, &TNoxEdit::ValidChanged, this, &TfrmGetweight::UpdateState);
    connect(ui->cbGroupType, &TNoxComboBox::ItemIndexChanged, this, &TfrmGetweight::UpdateState);
    Finish(this, ui->btnOK, ui->btnCancel);
    UpdateState();
    ui->edWeight->setFocus();
}

TfrmGetweight::~TfrmGetweight() = default;

QPushButton *TfrmGetweight::OkButton() const { return ui->btnOK; }

void TfrmGetweight::UpdateState()
{
    const bool grouped = ui->cbGroupType->ItemIndex() > 0;
    ui->edGroupCount->SetLocked(!grouped);
    ui->edPackageWeight->SetLocked(!grouped);
    ui->edGroupCount->setReadOnly(!grouped);
    ui->edPackageWeight->setReadOnly(!grouped);
    ui->edWeight->Validate();
    ui->edPackageWeight->Validate();
    ui->edGroupCount->Validate();
    const bool valid =
        ui->edWeight->IsValid() && ui->edPackageWeight->IsValid() &&
        settings::WeightFromText(ui->edWeight->text().toStdString(), DecimalSeparator(ui->edWeight)) &&
        settings::WeightFromText(ui->edPackageWeight->text().toStdString(), DecimalSeparator(ui->edPackageWeight)) &&
        (!grouped || ui->edGroupCount->IsValid());
    ui->btnOK->setEnabled(valid);
}

settingsui::DenominationFields TfrmGetweight::Fields() const
{
    settingsui::DenominationFields f;
    f.weight = settings::WeightFromText(ui->edWeight->text().toStdString(), DecimalSeparator(ui->edWeight)).value_or(0);
    f.packageWeight =
        settings::WeightFromText(ui->edPackageWeight->text().toStdString(), DecimalSeparator(ui->edPackageWeight))
            .value_or(0);
    f.status = std::max(0, ui->cbUseDenom->ItemIndex());
    f.displayName = ui->edDisplayName->text().toStdString();
    f.groupType = std::max(0, ui->cbGroupType->ItemIndex());
    // Without a package kind the piece count means nothing: 0, so no package is sent for it.
    f.groupCount = f.groupType > 0 ? ui->edGroupCount->text().trimmed().toInt() : 0;
    return f;
}

// ---------------------------------------------------------------------------------------------

TfrmSetOther::TfrmSetOther(QWidget *parent, const settingsui::OtherLineFields *fields)
    : QDialog(parent), ui(std::make_unique<Ui::TfrmSetOther>())
{
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TfrmSetOther");
    ui->edValue->SetValidationType(ValidationType::vtFloatPositive);
    ui->edValue->SetValidationAllowEmpty(false);
    if (fields) {
        switch (fields->type & 7) {
        case 2:
            ui->rbFixedValue->setChecked(true);
            ui->edValue->setText(Q(settings::FormatValue(fields->value)));
            break;
        case 3:
            ui->rbCredit->setChecked(true);
            break;
        case 4:
            ui->rbDebit->setChecked(true);
            break;
        default:
            break;
        }
        ui->cbEditbale->setChecked((fields->type & 8) != 0);
        ui->edDisplayName->setText(Q(fields->displayName));
    }
    for (QRadioButton *rb : {ui->rbFixedValue, ui->rbCredit, ui->rbDebit})
        connect(rb, &QRadioButton::toggled, this, &TfrmSetOther::UpdateState);
    connect(ui->edDisplayName, &QLineEdit::textChanged, this, &TfrmSetOther::UpdateState);
    connect(ui->edValue, &QLineEdit::textChanged, this, &TfrmSetOther::UpdateState);
    Finish(this, ui->btnOK, ui->btnCancel);
    UpdateState();
}

TfrmSetOther::~TfrmSetOther() = default;

QPushButton *TfrmSetOther::OkButton() const { return ui->btnOK; }

void TfrmSetOther::UpdateState()
{
    const bool fixed = ui->rbFixedValue->isChecked();
    ui->edValue->SetLocked(!fixed);
    ui->edValue->setReadOnly(!fixed);
    const bool chosen = fixed || ui->rbCredit->isChecked() || ui->rbDebit->isChecked();
    const bool named = !ui->edDisplayName->text().trimmed().isEmpty();
    ui->edValue->Validate();
    const bool valueOk = !fixed || (ui->edValue->IsValid() && settings::ValueFromText(ui->edValue->text().toStdString(),
                                                                                      DecimalSeparator(ui->edValue)));
    ui->btnOK->setEnabled(chosen && named && valueOk);
}

settingsui::OtherLineFields TfrmSetOther::Fields() const
{
    settingsui::OtherLineFields f;
    f.type = ui->rbCredit->isChecked() ? 3 : ui->rbDebit->isChecked() ? 4 : 2;
    if (ui->cbEditbale->isChecked())
        f.type += 8;
    f.value = settings::ValueFromText(ui->edValue->text().toStdString(), DecimalSeparator(ui->edValue)).value_or(0);
    f.displayName = ui->edDisplayName->text().toStdString();
    return f;
}

// ---------------------------------------------------------------------------------------------

TfrmSetPassword::TfrmSetPassword(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::TfrmSetPassword>())
{
    ui->setupUi(this);
    TranslateDesignedTexts(this, "TfrmSetPassword");
    for (QLineEdit *edit : {ui->edPassword, ui->edNewPassword2}) {
        edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
        connect(edit, &QLineEdit::textChanged, this, &TfrmSetPassword::UpdateState);
    }
    Finish(this, ui->btnOK, ui->btnCancel);
    setFixedSize(size());
    UpdateState();
    ui->edPassword->setFocus();
}

TfrmSetPassword::~TfrmSetPassword()
{
    // Do not leave the entered text in the edits' memory longer than needed.
    ui->edPassword->clear();
    ui->edNewPassword2->clear();
}

QPushButton *TfrmSetPassword::OkButton() const { return ui->btnOK; }

void TfrmSetPassword::UpdateState() { ui->btnOK->setEnabled(ui->edPassword->text() == ui->edNewPassword2->text()); }

std::string TfrmSetPassword::PasswordValue() const
{
    return settings::PasswordValue(ui->edPassword->text().toStdString());
}
