#include "app/main/MainFormFiller.h"

#include "visual/DesignedTexts.h"
#include "shell/Translations.h"
#include "app/info/AboutBox.h"
#include "app/services/DesktopLinks.h"
#include "app/services/Messages.h"
#include "app/services/AppDevices.h"
#include "shell/Settings.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSignalBlocker>
#include <QtGui/QAction>
#include <QtWidgets/QWidget>

namespace {
constexpr const char *kContext = "TdmMainFormFiller";

QString Tr(const char *key) { return QString::fromStdString(Translate(key)); }
} // namespace

TdmMainFormFiller::TdmMainFormFiller(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmMainFormFiller"));
    acCount = MakeAction("acCount", "[Count]", "[CountHint]", 1);
    acSettings = MakeAction("acSettings", "[Settings]", "[SettingsHint]", 2);
    acInformation = MakeAction("acInformation", "[Information]", "[InformationHint]", 4);
    acUsers = MakeAction("acUsers", "[Users]", "[UsersHint]", 0);
    acHistory = MakeAction("acHistory", "[History]", "[HistoryHint]", 3);
    acExit = MakeAction("acExit", "[MenuExit]", "[MenuExit]", -1);
    acHelp = MakeAction("acHelp", "[MenuHelp]", "[MenuHelp]", -1);
    acAbout = MakeAction("acAbout", "[MenuAbout]", "[MenuAbout]", -1);
    acFeedback = MakeAction("acFeedback", "[MenuFeedback]", "[MenuFeedback]", -1);
    TranslateDesignedTexts(this, kContext);

    connect(acCount, &QAction::triggered, this, [this] { ShowScreen(NoxControlID::Count); });
    connect(acSettings, &QAction::triggered, this, [this] { ShowScreen(NoxControlID::Settings); });
    connect(acInformation, &QAction::triggered, this, [this] { ShowScreen(NoxControlID::Information); });
    connect(acUsers, &QAction::triggered, this, [this] { ShowScreen(NoxControlID::Users); });
    connect(acHistory, &QAction::triggered, this, [this] { ShowScreen(NoxControlID::History); });
    // Through the window's close, so a screen with an open counting can refuse.
    connect(acExit, &QAction::triggered, this, [this] {
        if (QWidget *window = MainWindow())
            window->close();
        else
            QCoreApplication::quit();
    });
    connect(acHelp, &QAction::triggered, this, [] { DesktopLinks::Open(Tr("HelpFilename")); });
    connect(acFeedback, &QAction::triggered, this, [] { DesktopLinks::Open(Tr("HelpFeedbackURL")); });
    connect(acAbout, &QAction::triggered, this, [this] { ShowAbout(); });

    if (TNoxSystem *system = NoxSystem()) {
        // The system holds a counted reference; this module owns itself, so the reference must
        // not delete it. It is withdrawn in the destructor.
        m_service = std::shared_ptr<IMainFormFiller>(this, [](IMainFormFiller *) {});
        system->RegisterService(IMainFormFiller::IID, m_service);
    }
}

TdmMainFormFiller::~TdmMainFormFiller()
{
    if (m_service)
        if (TNoxSystem *system = NoxSystem())
            if (system->GetNamedService(IMainFormFiller::IID, "") == std::static_pointer_cast<INoxUnknown>(m_service))
                system->UnregisterService(IMainFormFiller::IID);
}

QAction *TdmMainFormFiller::MakeAction(const char *name, const char *caption, const char *hint, int imageIndex)
{
    auto *action = new QAction(QString::fromLatin1(caption), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setToolTip(QString::fromLatin1(hint));
    action->setStatusTip(QString::fromLatin1(hint));
    action->setProperty("ImageIndex", imageIndex);
    return action;
}

QWidget *TdmMainFormFiller::MainWindow() const { return dynamic_cast<QWidget *>(m_mainForm); }

void TdmMainFormFiller::SetMainForm(IMainForm *mainForm)
{
    m_mainForm = mainForm;
    if (!m_mainForm)
        return;
    m_mainForm->ShowSideFrame(NoxControlID::Status);
    // The platform adds the application title ("Cash Counting — Tallywise"): the caption names the
    // window only.
    m_mainForm->SetCaption(Tr("MainformTitle"));
}

void TdmMainFormFiller::FillMenus()
{
    if (!m_mainForm)
        return;
    const QString general = Tr("General");
    for (QAction *a : {acCount, acSettings, acUsers, acHistory})
        m_mainForm->AddButton(general, a);

    if (AppDevices::IsDemo()) {
        // The demo scale delivers a counting when asked and stays plugged until it is unplugged here.
        auto *deliver = new QAction(Tr("DemoDeliverCounting"), this);
        deliver->setObjectName(QStringLiteral("acDemoDeliverCounting"));
        m_mainForm->AddMenuItem(Tr("TopMenuFile"), deliver);
        QAction *plugged = nullptr;
        if (AppDevices::IsKestrelDemo()) {
            plugged = new QAction(Tr("DemoScalePlugged"), this);
            plugged->setObjectName(QStringLiteral("acDemoScalePlugged"));
            plugged->setCheckable(true);
            // The scale is plugged a moment after start-up: shown as it will be.
            plugged->setChecked(true);
            connect(plugged, &QAction::toggled, this, [](bool on) { AppDevices::SetDemoScalePlugged(on); });
            m_mainForm->AddMenuItem(Tr("TopMenuFile"), plugged);
        }
        connect(deliver, &QAction::triggered, this, [plugged] {
            AppDevices::ReplugDemoScale();
            if (plugged) {
                const QSignalBlocker quiet(plugged);
                plugged->setChecked(true);
            }
        });
    }
    m_mainForm->AddMenuItem(Tr("TopMenuFile"), acExit);
    const QString help = Tr("TopMenuHelp");
    m_mainForm->AddMenuItem(help, acHelp);
    // The feedback entry appears only when the translation file offers it: a missing caption
    // comes back as its key, which holds this module's class name.
    const QString feedback = acFeedback->text();
    if (feedback.size() > 1 && !feedback.contains(QLatin1String(kContext)))
        m_mainForm->AddMenuItem(help, acFeedback);
    m_mainForm->AddMenuItem(help, acAbout);
}

INoxLink *TdmMainFormFiller::ShowFrame(int id)
{
    if (!m_mainForm)
        return nullptr;
    INoxLink *link = nullptr;
    try {
        link = m_mainForm->ShowMainFrame(id);
    } catch (...) {
        SelectShownButton();
        throw;
    }
    // A refused switch leaves the screen and its button as they were.
    SelectShownButton();
    return link;
}

QAction *TdmMainFormFiller::ScreenAction(int id) const
{
    switch (id) {
    case NoxControlID::Count:
        return acCount;
    case NoxControlID::Settings:
        return acSettings;
    case NoxControlID::Users:
        return acUsers;
    case NoxControlID::History:
        return acHistory;
    case NoxControlID::Information:
        return acInformation;
    default:
        return nullptr;
    }
}

void TdmMainFormFiller::SelectShownButton()
{
    if (m_mainForm)
        m_mainForm->SelectButton(ScreenAction(m_mainForm->MainFrameID()));
}

void TdmMainFormFiller::SetStatusPanelCount(int count)
{
    if (m_mainForm)
        m_mainForm->SetStatusPanelCount(count);
}

void TdmMainFormFiller::SetStatusText(int index, const QString &text)
{
    if (m_mainForm)
        m_mainForm->SetStatusPanelText(index, text);
}

void TdmMainFormFiller::ShowScreen(int id)
{
    if (!m_mainForm)
        return;
    // The screen shown stays as it is: a new one would lose its edits, and an open counting would
    // only answer that it is open.
    if (m_mainForm->MainFrameID() == id) {
        SelectShownButton();
        return;
    }
    // The protected screens ask for the password before the screen is left, so a wrong entry can be
    // told and asked again, and a cancel keeps the screen shown before.
    if (id == NoxControlID::Settings || id == NoxControlID::Users || id == NoxControlID::History)
        if (TSettings *settings = Settings())
            if (!settings->Unlock([this] { Messages::ShowError(MainWindow(), Tr("WrongPassword")); })) {
                SelectShownButton();
                return;
            }
    Messages::Guarded(MainWindow(), [&] { ShowFrame(id); });
}

void TdmMainFormFiller::ShowAbout()
{
    TAboutBox box(MainWindow());
    box.exec();
}
