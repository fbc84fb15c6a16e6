// TfraInformation (control ID 2): the information screen, a titled panel with a fixed text.
#pragma once

#include "visual/NoxForm.h"

#include <memory>

namespace Ui {
class TfraInformation;
}
class TNoxPanel;
class QPlainTextEdit;

class TfraInformation : public TNoxFrame {
    Q_OBJECT

public:
    explicit TfraInformation(QWidget *parent = nullptr);
    ~TfraInformation() override;

    TNoxPanel *MainPanel() const;
    QPlainTextEdit *Memo() const;

private:
    std::unique_ptr<Ui::TfraInformation> ui;
};
