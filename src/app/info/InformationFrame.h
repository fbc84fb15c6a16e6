// TfraInformation (control ID 2): the information screen, a titled panel with a fixed text.
#pragma once

#include "app/services/ScreenContext.h"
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
    TfraInformation(QWidget *parent, const TScreenContext &context);
    ~TfraInformation() override;

    TNoxPanel *MainPanel() const;
    QPlainTextEdit *Memo() const;

private:
    std::unique_ptr<Ui::TfraInformation> ui;
};
