#include "app/main/MainFormFiller.h"

#include "visual/DesignedTexts.h"
#include "shell/Translations.h"
#include "app/info/AboutBox.h"
#include "app/services/DesktopLinks.h"
#include "app/services/Messages.h"
#include "app/status/AppDevices.h"

#include <QtCore/QCoreApplication>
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
        auto *replug = new QAction(Tr("DemoReplugScale"), this);
        replug->setObjectName(QStringLiteral("acDemoReplugScale"));
        connect(replug, &QAction::triggered, this, [] { AppDevices::ReplugDemoScale(); });
        m_mainForm->AddMenuItem(Tr("TopMenuFile"), replug);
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
    return m_mainForm->ShowMainFrame(id);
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
    Messages::Guarded(MainWindow(), [&] { ShowFrame(id); });
}

void TdmMainFormFiller::ShowAbout()
{
    TAboutBox box(MainWindow());
    box.exec();
}
