// The dialogs of the settings screen: one denomination (TfrmGetweight), one extra line of the cash
// sheet (TfrmSetOther) and a new settings password (TfrmSetPassword). Each shows what it is given
// and hands back what the user confirmed; the screen writes it to the table or the settings.
#pragma once

#include <QtWidgets/QDialog>

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TfrmGetweight;
class TfrmSetOther;
class TfrmSetPassword;
} // namespace Ui
class QPushButton;

namespace settingsui {

// The editable part of a denominations row.
struct DenominationFields {
    std::int32_t weight = 0;        // 1/10000 g, 0 = the official weight
    std::int32_t status = 0;        // 0 always, 1 on screen, 2 never
    std::string displayName;        // without the package weight
    std::int32_t groupType = 0;     // 0 none, 1 roll, 2 bag, 3 clip
    std::int32_t groupCount = 0;    // pieces per package
    std::int32_t packageWeight = 0; // 1/10000 g
};

// An extra line: its kind, whether its value may be edited while counting, value and name.
struct OtherLineFields {
    std::int32_t type = 2;  // 2 fixed value, 3 credit, 4 debit, plus 8 when editable
    std::int32_t value = 0; // hundredths
    std::string displayName;
};

} // namespace settingsui

class TfrmGetweight : public QDialog {
    Q_OBJECT
public:
    // value in hundredths; occurrence 0 when the denomination is the only one of its kind.
    TfrmGetweight(QWidget *parent, std::int32_t value, const std::string &currency, int occurrence,
                  const settingsui::DenominationFields &fields);
    ~TfrmGetweight() override;

    // What the dialog holds now (the rounding of the weights applied).
    settingsui::DenominationFields Fields() const;
    Ui::TfrmGetweight &Form() const { return *ui; }
    QPushButton *OkButton() const;

private:
    void UpdateState();
    std::unique_ptr<Ui::TfrmGetweight> ui;
};

class TfrmSetOther : public QDialog {
    Q_OBJECT
public:
    // fields: the line to edit, or nullptr for a new one.
    TfrmSetOther(QWidget *parent, const settingsui::OtherLineFields *fields);
    ~TfrmSetOther() override;

    settingsui::OtherLineFields Fields() const;
    Ui::TfrmSetOther &Form() const { return *ui; }
    QPushButton *OkButton() const;

private:
    void UpdateState();
    std::unique_ptr<Ui::TfrmSetOther> ui;
};

class TfrmSetPassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetPassword(QWidget *parent = nullptr);
    ~TfrmSetPassword() override;

    // The Password setting for the entry: 40 upper-case hex digits of its SHA-1, empty for none.
    std::string PasswordValue() const;
    Ui::TfrmSetPassword &Form() const { return *ui; }
    QPushButton *OkButton() const;

private:
    void UpdateState();
    std::unique_ptr<Ui::TfrmSetPassword> ui;
};
