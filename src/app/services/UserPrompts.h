// The one-line input box of the prompts (caption, prompt, OK/Cancel); TDialogPrompts::Input shows
// it.
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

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
