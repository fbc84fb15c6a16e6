#include "app/info/InformationFrame.h"

#include "ui_TfraInformation.h"

#include "app/services/PanelAdjust.h"
#include "app/services/ScreenContext.h"

TfraInformation::TfraInformation(QWidget *parent, const TScreenContext &)
    : TNoxFrame(parent), ui(std::make_unique<Ui::TfraInformation>())
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    AdjustPanel(ui->pnlMain);
}

TfraInformation::~TfraInformation() = default;

TNoxPanel *TfraInformation::MainPanel() const { return ui->pnlMain; }
QPlainTextEdit *TfraInformation::Memo() const { return ui->mmTest; }
