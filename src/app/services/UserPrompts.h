// The two small prompts of the users screen: a one-line input box (caption, prompt, OK/Cancel)
// and a confirmation question with Yes and No buttons (No is the default, so Enter never deletes
// by accident).
#pragma once

#include <QtWidgets/QDialog>

#include <memory>
#include <optional>

namespace Ui {
class TfrmInputBox;
}
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmInputBox : public QDialog {
    Q_OBJECT
public:
    TfrmInputBox(QWidget *parent, const QString &caption, const QString &prompt, const QString &text,
                 int maxLength = 0);
    ~TfrmInputBox() override;

    QLabel *PromptLabel() const;
    QLineEdit *Edit() const;
    QPushButton *OkButton() const;
    QPushButton *CancelButton() const;

private:
    std::unique_ptr<Ui::TfrmInputBox> ui;
};

namespace prompts {

// The entered text when the box ends with OK, nullopt when it is cancelled. maxLength > 0: the edit
// takes no more characters than that while typing (what is typed stays; the rest is not taken).
std::optional<QString> InputBox(QWidget *parent, const QString &caption, const QString &prompt,
                                const QString &text = {}, int maxLength = 0);
// True only when the user answers Yes.
bool ConfirmYesNo(QWidget *parent, const QString &question);

} // namespace prompts
