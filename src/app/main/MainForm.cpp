#include "app/main/MainForm.h"

#include "ui_TfrmMain.h"

#include "visual/CategoryButtonBar.h"
#include "app/main/MainArea.h"
#include "platform/Beep.h"
#include "platform/PlatformTrace.h"
#include "app/services/ImageLists.h"
#include "app/services/WindowPlaces.h"
#include "shell/Settings.h"
#include "visual/NoxButtons.h"
#include "visual/UpdateLock.h"
#include "app/services/AppPaths.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

namespace {

// The tone played when the current screen refuses to be left.
constexpr int kRefusalBeepFrequency = 750;
constexpr int kRefusalBeepMs = 150;

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : TNoxForm(parent), ui(std::make_unique<Ui::TfrmMain>())
{
    ui->setupUi(this);
    ApplyDesignedTexts();

    // Captions of the big buttons: a compact bold face (Arial metrics), so that the longest
    // captions ("Einstellungen", "Instellingen") fit the 80-pixel buttons without an ellipsis.
    // The panel's own large font is left to the side frame.
    QFont buttonFont(QStringLiteral("Arial"));
    buttonFont.setPointSize(8);
    buttonFont.setBold(true);
    ui->cbMain->setFont(buttonFont);
    ui->cbMain->setButtonSize(QSize(80, 80));
    ui->cbMain->setFullSizeButtons(true);
    ui->cbMain->setRegularButtonColor(Qt::white);
    ui->cbMain->setSelectedButtonColor(QColor(0xE6, 0xE6, 0xE6));
    ui->cbMain->setDrawButton([this](QPainter &g, const QRect &r, QAction *a, TCategoryButtonBar::ButtonStates s) {
        DrawButton(g, r, a, static_cast<int>(s));
    });
    // The category never collapses: a collapse is answered by expanding again.
    connect(ui->cbMain, &TCategoryButtonBar::categoryCollapsed, this,
            [this](int category) { ui->cbMain->setCollapsed(category, false); });

    // One decoding of the emblem for the panel and the window icon, by our own decoder (Qt's
    // would first load every image-format plugin, twice).
    QString emblemError;
    const QImage emblem =
        TImageLists::DecodePicture(AppPaths::ResourceFile(QStringLiteral("tallywise.png")), emblemError);
    if (!emblemError.isEmpty())
        platform::trace(emblemError.toStdString());
    ui->pnlClient->SetEmblem(emblem);
    setWindowIcon(QIcon(QPixmap::fromImage(emblem)));

    m_tmrStopSplash = new QTimer(this);
    m_tmrStopSplash->setObjectName(QStringLiteral("tmrStopSplash"));
    m_tmrStopSplash->setInterval(2000);
    m_tmrStopSplash->setSingleShot(true);
    connect(m_tmrStopSplash, &QTimer::timeout, this, [this] {
        m_tmrStopSplash->stop();
        raise();
        activateWindow();
    });
    m_tmrStopSplash->start();

    // Where it was last closed, else filling the screen's available area (maximised), so a whole
    // cash sheet shows where the screen allows; never larger than the area.
    if (TSettings *settings = Settings())
        WindowPlaces::Restore(*this, *settings, QStringLiteral("Main"), QSize());
    else
        setWindowState(Qt::WindowMaximized);

    m_imageListName = QStringLiteral("IMAGES80");
    if (TNoxSystem *system = NoxSystem())
        if (auto filler = system->GetService<IMainFormFiller>()) {
            filler->SetMainForm(this);
            ui->cbMain->clearCategories();
            filler->FillMenus();
        }
}

TfrmMain::~TfrmMain()
{
    // Destroy now, not later: the links must be gone before the link system checks for leaks.
    for (INoxLink **link : {&m_mainFrame, &m_sideFrame}) {
        if (!*link)
            continue;
        QWidget *w = NoxGetControl(*link);
        *link = nullptr;
        delete w;
    }
    if (TNoxSystem *system = NoxSystem())
        if (auto filler = system->GetService<IMainFormFiller>())
            filler->SetMainForm(nullptr);
}

TCategoryButtonBar *TfrmMain::ButtonBar() const { return ui->cbMain; }
QFrame *TfrmMain::MenuPanel() const { return ui->pnlMenu; }
QWidget *TfrmMain::MainArea() const { return ui->pnlClient; }
QStatusBar *TfrmMain::StatusBar() const { return ui->sbMain; }
QMenuBar *TfrmMain::MenuBar() const { return ui->mmMenu; }

void TfrmMain::ReleaseFrame(INoxLink *&link)
{
    if (!link)
        return;
    QWidget *frame = NoxGetControl(link);
    link = nullptr;
    // A screen may ask for the switch from one of its own handlers (a button of the frame that is
    // going away): deleting it here would pull the widget out from under that handler. It is
    // hidden and detached now and destroyed as soon as control is back in the event loop.
    frame->hide();
    if (QWidget *parent = frame->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(frame);
    frame->deleteLater();
}

INoxLink *TfrmMain::CreateFrameIn(int id, QWidget *parent)
{
    INoxLink *link = NoxCreateControlIn(id, this, parent);
    try {
        link->AddListener(GetLink());
    } catch (...) {
        delete NoxGetControl(link);
        throw;
    }
    return link;
}

bool TfrmMain::MainFrameMayLeave()
{
    if (m_mainFrame) {
        if (auto *check = NoxQuery<ILeaveCheck>(m_mainFrame)) {
            bool canLeave = true;
            check->CheckLeave(canLeave);
            if (!canLeave) {
                platform::Beep(kRefusalBeepFrequency, kRefusalBeepMs);
                return false;
            }
        }
    }
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!MainFrameMayLeave()) {
        event->ignore();
        return;
    }
    if (TSettings *settings = Settings())
        WindowPlaces::Save(*this, *settings, QStringLiteral("Main"));
    TNoxForm::closeEvent(event);
}

INoxLink *TfrmMain::ShowMainFrame(int id)
{
    if (!MainFrameMayLeave())
        return nullptr;
    TUpdateLock lock(this);
    ReleaseFrame(m_mainFrame);
    m_mainFrameId = id;
    m_mainFrame = CreateFrameIn(id, ui->pnlClient);
    ui->pnlClient->update();
    return m_mainFrame;
}

INoxLink *TfrmMain::ShowSideFrame(int id)
{
    ReleaseFrame(m_sideFrame);
    m_sideFrame = CreateFrameIn(id, ui->pnlMenu);
    return m_sideFrame;
}

void TfrmMain::AddButton(const QString &category, QAction *action)
{
    int index = ui->cbMain->indexOfCategory(category);
    if (index < 0)
        index = ui->cbMain->addCategory(category, palette().color(QPalette::Button));
    ui->cbMain->addButton(index, action);
}

void TfrmMain::AddMenuItem(const QString &menu, QAction *action)
{
    QMenu *target = nullptr;
    for (QAction *top : ui->mmMenu->actions())
        if (top->menu() && top->text() == menu) {
            target = top->menu();
            break;
        }
    if (!target)
        target = ui->mmMenu->addMenu(menu);
    target->addAction(action);
}

void TfrmMain::SelectButton(QAction *action) { ui->cbMain->setSelectedAction(action); }

void TfrmMain::SetCaption(const QString &caption) { setWindowTitle(caption); }

void TfrmMain::SetImageListName(const QString &name)
{
    m_imageListName = name;
    ui->cbMain->update();
}

void TfrmMain::SetStatusPanelCount(int count)
{
    for (QLabel *panel : m_panels) {
        ui->sbMain->removeWidget(panel);
        delete panel;
    }
    m_panels.clear();
    for (int i = 0; i < count; ++i) {
        auto *panel = new QLabel(ui->sbMain);
        panel->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        panel->setFixedWidth(kStatusPanelWidth);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setContentsMargins(4, 0, 4, 0);
        ui->sbMain->addWidget(panel);
        m_panels.push_back(panel);
    }
}

void TfrmMain::SetStatusPanelText(int index, const QString &text)
{
    if (index < 0 || index >= StatusPanelCount())
        return;
    m_panels[static_cast<size_t>(index)]->setText(text);
}

QString TfrmMain::StatusPanelText(int index) const
{
    if (index < 0 || index >= StatusPanelCount())
        return {};
    return m_panels[static_cast<size_t>(index)]->text();
}

void TfrmMain::SetWindowState(Qt::WindowState state, const QRect &bounds)
{
    if (state == Qt::WindowNoState) {
        setWindowState(Qt::WindowNoState);
        setGeometry(bounds);
        return;
    }
    setWindowState(state);
}

void TfrmMain::DrawButton(QPainter &g, const QRect &rect, QAction *action, int state)
{
    // Icon: the tile of the action's image index, centred in the button.
    if (TNoxSystem *system = NoxSystem())
        if (auto images = system->GetService<IImageLists>()) {
            const QSize tile = images->GetTileSize(m_imageListName);
            const int index = action->property("ImageIndex").isValid() ? action->property("ImageIndex").toInt() : -1;
            if (!tile.isEmpty() && index >= 0) {
                const int x = rect.left() + (rect.width() - tile.width()) / 2;
                const int y = rect.top() + (rect.height() - tile.height()) / 2;
                if (!action->isEnabled())
                    g.setOpacity(0.4);
                images->Draw(&g, x, m_imageListName, index, y);
                g.setOpacity(1.0);
            }
        }
    // Caption: one line at the bottom of the button less 5 pixels, centred, with an ellipsis when
    // it does not fit; a pressed button shows it one pixel lower.
    QRect textRect = rect.adjusted(5, 5, -5, -5);
    if (state & TCategoryButtonBar::bsPressed)
        textRect.setBottom(textRect.bottom() + 1);
    const QFontMetrics fm(g.font());
    textRect.setTop(textRect.bottom() - fm.height() + 1);
    g.setPen(action->isEnabled() ? palette().color(QPalette::WindowText)
                                 : palette().color(QPalette::Disabled, QPalette::WindowText));
    g.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom,
               fm.elidedText(StripAccelerator(action->text()), Qt::ElideRight, textRect.width()));
}
