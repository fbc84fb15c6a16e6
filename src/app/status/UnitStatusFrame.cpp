#include "UnitStatusFrame.h"

#include "ui_TfraStatus.h"

#include "AppDevices.h"
#include "Beep.h"
#include "UnitTranslations.h"
#include "services/UnitImageLists.h"

#include <QtGui/QPainter>

TStatusPanel::TStatusPanel(QWidget *parent) : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TStatusPanel::SetText(const QString &text)
{
    m_text = text;
    update();
}

void TStatusPanel::SetTile(int tile)
{
    m_tile = tile;
    update();
}

void TStatusPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A bevel along the top edge only.
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 1, width() - 1, 1);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(2, 2, -38, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    if (m_tile < 0)
        return;
    if (TNoxSystem *system = NoxSystem())
        if (auto images = system->GetService<IImageLists>())
            images->Draw(&painter, width() - 40, QStringLiteral("PROGRESS"), m_tile, (height() - 32) / 2);
}

TfraStatus::TfraStatus(QWidget *parent) : TNoxFrame(parent), ui(std::make_unique<Ui::TfraStatus>())
{
    ui->setupUi(this);
    ApplyDesignedTexts();
    SetAlign(TNoxAlign::Bottom);
    connect(ui->btnDisconnect, &QPushButton::clicked, this, &TfraStatus::btnDisconnectClick);
    TBrenmarkKestrel *kestrel = AppDevices::Kestrel();
    ConnectionChanged(kestrel && kestrel->Connected(), false);
}

TfraStatus::~TfraStatus() = default;

TStatusPanel *TfraStatus::pnlDate() const
{
    return ui->pnlDate;
}

QPushButton *TfraStatus::btnDisconnect() const
{
    return ui->btnDisconnect;
}

void TfraStatus::ConnectionChanged(bool Connected, bool ByDevice)
{
    ui->pnlDate->SetText(Connected ? QStringLiteral("Active") : QString());
    TBrenmarkKestrel *kestrel = AppDevices::Kestrel();
    ui->btnDisconnect->setEnabled(Connected && kestrel && kestrel->Kind() == 2);
    if (!ByDevice)
        return;
    if (Connected) {
        platform::Beep(1000, 100);
        platform::Beep(1100, 100);
        m_step = 0;
        DataExchanged();
    } else {
        platform::Beep(1100, 100);
        platform::Beep(1000, 100);
    }
}

void TfraStatus::DataExchanged()
{
    ui->pnlDate->SetText(QStringLiteral(" ") + QString::fromStdString(Translate("Active")));
    m_step = (m_step + 1) % AnimationSteps;
    ui->pnlDate->SetTile(m_step);
    ui->pnlDate->repaint(); // an exchange blocks the UI thread: show the step now
}

void TfraStatus::btnDisconnectClick()
{
    if (TBrenmarkKestrel *kestrel = AppDevices::Kestrel())
        kestrel->Release();
}
