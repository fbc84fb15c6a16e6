// TAboutBox: the about box of the Help menu. All its texts come from the translation file
// (context "TAboutBox"); only its caption "About" is fixed. Two link labels open the addresses
// given by the translations of "CheckForUpdatesCommand" and "WebsiteCommand".
#pragma once

#include <QtWidgets/QDialog>

#include <memory>

namespace Ui {
class TAboutBox;
}
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget *parent = nullptr);
    ~TAboutBox() override;

    QLabel *Label(const char *objectName) const;
    QPushButton *OkButton() const;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
};
