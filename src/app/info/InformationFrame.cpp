#include "app/info/InformationFrame.h"

#include "ui_TfraInformation.h"

#include "app/services/PanelAdjust.h"

TfraInformation::TfraInformation(QWidget *parent) : TNoxFrame(parent), ui(std::make_unique<Ui::TfraInformation>())
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    if (TNoxSystem *system = NoxSystem())
        if (auto adjust = system->GetService<IPanelAdjust>())
            adjust->Adjust(ui->pnlMain);
}

TfraInformation::~TfraInformation() = default;

TNoxPanel *TfraInformation::MainPanel() const { return ui->pnlMain; }
QPlainTextEdit *TfraInformation::Memo() const { return ui->mmTest; }
