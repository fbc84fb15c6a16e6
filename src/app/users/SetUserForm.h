// TfrmSetUser: the dialog that edits one employee: name, status (inactive / active) and the ID,
// which is shown locked. OK is enabled only while all three are valid.
#pragma once

#include <QtWidgets/QDialog>

#include <cstdint>
#include <memory>
#include <string>

namespace Ui {
class TfrmSetUser;
}
class QPushButton;
class TNoxComboBox;
class TNoxEdit;

class TfrmSetUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSetUser(QWidget *parent = nullptr);
    ~TfrmSetUser() override;

    // Fills the fields from a user row and locks the ID.
    void SetUser(const std::string &name, int status, std::int32_t id);
    std::string UserName() const;
    // The chosen entry's index (-1 when none).
    int Status() const;
    // The ID field as a number, 0 when it is none.
    std::int32_t UserID() const;

    TNoxEdit *NameEdit() const;
    TNoxComboBox *StatusCombo() const;
    TNoxEdit *IdEdit() const;
    QPushButton *OkButton() const;
    QPushButton *CancelButton() const;

private:
    void Validate();

    std::unique_ptr<Ui::TfrmSetUser> ui;
};
