#include "app/status/StatusFrame.h"

#include "ui_TfraStatus.h"

#include "app/services/AppDevices.h"
#include "platform/Beep.h"
#include "shell/Translations.h"
#include "app/services/ImageLists.h"

#include <QtGui/QAccessible>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>

namespace {

class StatusPanelAccessible : public QAccessibleWidget {
public:
    explicit StatusPanelAccessible(TStatusPanel *panel) : QAccessibleWidget(panel, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override
    {
        if ((t == QAccessible::Name && widget()->accessibleName().isEmpty()) || t == QAccessible::Value)
            return static_cast<TStatusPanel *>(widget())->Text().trimmed();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *StatusPanelFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("TStatusPanel"))
        return new StatusPanelAccessible(static_cast<TStatusPanel *>(object));
    return nullptr;
}

} // namespace

TStatusPanel::TStatusPanel(QWidget *parent) : QFrame(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(StatusPanelFactory);
        return true;
    }();
    (void)factoryInstalled;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TStatusPanel::SetText(const QString &text)
{
    const bool changed = text != m_text;
    m_text = text;
    update();
    if (!changed)
        return;
    QAccessibleEvent name(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name);
    QAccessibleValueChangeEvent value(this, text.trimmed());
    QAccessible::updateAccessibility(&value);
}

void TStatusPanel::SetTile(int tile)
{
    m_tile = tile;
    update();
}

QRect TStatusPanel::TextRect() const
{
    // The tile is 32 pixels wide at width - 40; keep a 2-pixel gap before it.
    return rect().adjusted(2, 2, -42, 0);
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
    // A translation too long for the space is cut with an ellipsis rather than run under the tile.
    const QRect textRect = TextRect();
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
    if (m_tile < 0)
        return;
    if (auto images = LinkedService<IImageLists>())
        images->Draw(&painter, width() - 40, QStringLiteral("PROGRESS"), m_tile, (height() - 32) / 2);
}

TfraStatus::TfraStatus(QWidget *parent, const TScreenContext &context)
    : TNoxFrame(parent), ui(std::make_unique<Ui::TfraStatus>()), m_context(context)
{
    ui->setupUi(this);
    // The side panel's 16 pt face is far too large for this 88-pixel-wide frame: use the compact
    // bold face of the button bar above it (Arial 8 pt bold), so the state, the tile and the
    // button caption fit in every language and the panel reads as one piece.
    QFont compact(QStringLiteral("Arial"));
    compact.setPointSize(8);
    compact.setBold(true);
    setFont(compact);
    ApplyDesignedTexts();
    SetAlign(TNoxAlign::Bottom);
    connect(ui->btnDisconnect, &QPushButton::clicked, this, &TfraStatus::btnDisconnectClick);
    TBrenmarkKestrel *kestrel = Scale();
    ConnectionChanged(kestrel && kestrel->Connected(), false);
}

TfraStatus::~TfraStatus() = default;

TBrenmarkKestrel *TfraStatus::Scale() const { return m_context.Devices ? m_context.Devices->Scale() : nullptr; }

TStatusPanel *TfraStatus::pnlDate() const { return ui->pnlDate; }

QPushButton *TfraStatus::btnDisconnect() const { return ui->btnDisconnect; }

void TfraStatus::ConnectionChanged(bool Connected, bool ByDevice)
{
    ui->pnlDate->SetText(Connected ? QStringLiteral("Active") : QString());
    TBrenmarkKestrel *kestrel = Scale();
    ui->btnDisconnect->setEnabled(Connected && kestrel && kestrel->Kind() == kestrel::ScaleKind::SecondGeneration);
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
    if (TBrenmarkKestrel *kestrel = Scale())
        kestrel->Release();
}
