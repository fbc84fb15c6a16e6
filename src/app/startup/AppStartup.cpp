#include "app/startup/AppStartup.h"

#include "app/services/AppPaths.h"
#include "app/startup/ScreenClasses.h"

#include "platform/PlatformTrace.h"
#include "platform/TerminationSignals.h"
#include "noxsystem/NoxSystem.h"
#include "shell/Settings.h"
#include "shell/Translations.h"
#include "app/main/MainForm.h"
#include "app/main/MainFormFiller.h"
#include "app/services/Prompts.h"
#include "app/services/ImageLists.h"
#include "app/services/Messages.h"
#include "app/services/PanelAdjust.h"
#include "app/services/AppDevices.h"
#include "app/viewer/ViewerWindow.h"

#include "shell/locales/LocalesGlobal.h"
#include "data/Database.h"
#include "data/ReferenceDataSets.h"
#include "counting/RecoveryFile.h"

#include <QtCore/QSocketNotifier>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// A step that registers one screen class under its control ID and withdraws it at shutdown.
TStartupStep ScreenStep(int id)
{
    return {"screen " + std::to_string(id),
            [id](TAppContext &c) { NoxSystemRef().RegisterControl(id, ScreenClass(id, c.screens)); },
            [id](TAppContext &) {
                if (TNoxSystem *system = NoxSystem())
                    system->UnregisterControl(id);
            }};
}

} // namespace

const std::vector<TAppOption> &AppOptions()
{
    // Options of the parts of the program, one line each.
    static const std::vector<TAppOption> options = {
        {"demo", "a simulated scale (the Kestrel, or the Osprey when chosen) a moment after start-up"},
    };
    return options;
}

std::vector<TStartupStep> StartupSteps()
{
    std::vector<TStartupStep> steps;

    // Translation table: every text after this is a key looked up in it.
    steps.push_back(
        {"translations", [](TAppContext &) { CreateTranslations(); }, [](TAppContext &) { DestroyTranslations(); }});

    // Link system. At shutdown it reports links still alive rather than crash.
    steps.push_back(
        {"link system", [](TAppContext &) { CreateNoxSystem(); }, [](TAppContext &) { DestroyNoxSystem(); }});

    // Image-list and panel-look services.
    steps.push_back({"services",
                     [](TAppContext &) {
                         NoxSystemRef().RegisterService(IImageLists::IID,
                                                        std::make_shared<TImageLists>(AppPaths::ResourceDir()));
                         NoxSystemRef().RegisterService(IPanelAdjust::IID, std::make_shared<TNoxPanelAdjust>());
                     },
                     [](TAppContext &) {
                         if (TNoxSystem *system = NoxSystem()) {
                             system->UnregisterService(IPanelAdjust::IID);
                             system->UnregisterService(IImageLists::IID);
                         }
                     }});

    // Settings: loaded (a fresh install gets the Kestrel as its scale), then saved at once so
    //    that every value exists after the first run. Not saved at exit: the settings screen saves
    //    what it changes.
    steps.push_back({"settings",
                     [](TAppContext &c) {
                         TSettings &settings = CreateSettings();
                         settings.LoadFirstRun();
                         settings.Save();
                         settings.SetPasswordPrompt([prompts = c.prompts] { return prompts->Password(nullptr); });
                         c.screens->Settings = &settings;
                     },
                     [](TAppContext &c) {
                         c.screens->Settings = nullptr;
                         DestroySettings();
                     }});

    // Scale devices (HID device list, Kestrel driver) and the locale list.
    //    >>> device and locale steps go here <<<
    steps.push_back({"scale devices", [](TAppContext &c) { AppDevices::Start(c.IsSet("demo")); },
                     [](TAppContext &) { AppDevices::Stop(); }});
    steps.push_back({"locale list", [](TAppContext &) { CreateLocales(); }, [](TAppContext &) { DestroyLocales(); }});

    // Work-screen classes by control ID (settings, status, users, count, information), the dataset
    //    service, then the history screen.
    for (int id : {NoxControlID::Settings, NoxControlID::Status, NoxControlID::Users, NoxControlID::Count,
                   NoxControlID::Information})
        steps.push_back(ScreenStep(id));
    //    The dataset service loads its three files now: a missing or corrupt one stops start-up
    //    with a message naming the file.
    steps.push_back({"datasets",
                     [](TAppContext &) {
                         NoxSystemRef().RegisterService(
                             IDataSets::IID,
                             std::make_shared<TBrenmarkDataSets>(TBrenmarkDataSets::FolderFromSettings(*Settings())));
                     },
                     [](TAppContext &) {
                         if (TNoxSystem *system = NoxSystem())
                             system->UnregisterService(IDataSets::IID);
                     }});
    steps.push_back(ScreenStep(NoxControlID::History));

    // Application title.
    steps.push_back({"application title",
                     [](TAppContext &) {
                         QApplication::setApplicationDisplayName(QString::fromStdString(Translate("ApplicationTitle")));
                     },
                     nullptr});

    // Action module: translates its actions and registers itself as the IMainFormFiller service.
    steps.push_back({"action module", [](TAppContext &c) { c.filler = std::make_unique<TdmMainFormFiller>(); },
                     [](TAppContext &c) { c.filler.reset(); }});

    // Main window: shows the status frame, fills its button bar and menus.
    steps.push_back({"main window",
                     [](TAppContext &c) {
                         c.mainForm = std::make_unique<TfrmMain>();
                         c.mainForm->setAttribute(Qt::WA_DeleteOnClose, false);
                         c.mainForm->show();
                     },
                     [](TAppContext &c) { c.mainForm.reset(); }});

    // Database module: only names the database; the connection opens on first use.
    steps.push_back({"database module",
                     [](TAppContext &c) {
                         CreateDatabaseModule(TDatabaseOptions::FromSettings(*Settings()));
                         c.screens->Database = DatabaseModule();
                     },
                     [](TAppContext &c) {
                         c.screens->Database = nullptr;
                         DestroyDatabaseModule();
                     }});

    // The counting screen at once when a counting waits for it: one left open by a crash (the
    //     screen offers to reopen it) or, in the demo, the simulated scale's counting.
    steps.push_back(
        {"counting screen",
         [](TAppContext &c) {
             if ((c.IsSet("demo") || counting::RecoveryFile(counting::RecoveryFile::DefaultPath()).Exists()) &&
                 c.filler)
                 Messages::Guarded(nullptr, [&c] { c.filler->ShowFrame(NoxControlID::Count); });
         },
         nullptr});

    return steps;
}

int RunApplication(TAppContext &context, const std::vector<TStartupStep> &steps)
{
    int exitCode = 0;
    size_t started = 0;
    bool failed = false;

    // A signal that asks the program to end (the session ends, `kill`, Ctrl+C): at the main loop's
    // turn the program ends as closing it does, minus the questions, so an open counting stays in
    // its recovery file for the next start. Inside a dialog or during start-up it ends at once:
    // unwinding would answer the dialog on the user's behalf (a "no" to reopening a counting
    // removes it).
    bool mainLoopRunning = false;
    // Everything the program asks or says goes through the prompts the context holds.
    Messages::SetPrompts(context.prompts);
    context.screens->Prompts = context.prompts;
    std::unique_ptr<QSocketNotifier> endingSignals;
    try {
        endingSignals = std::make_unique<QSocketNotifier>(platform::TerminationSignals::Watch(), QSocketNotifier::Read);
        QObject::connect(endingSignals.get(), &QSocketNotifier::activated, [&mainLoopRunning] {
            const int signal = platform::TerminationSignals::Take();
            if (signal == 0)
                return;
            std::cerr << "tallywise: ended by SIG" << platform::TerminationSignals::Name(signal) << "\n";
            const int status = 128 + signal;
            if (mainLoopRunning && QThread::currentThread()->loopLevel() == 1)
                QCoreApplication::exit(status);
            else
                platform::TerminationSignals::EndProcess(status);
        });
    } catch (const std::exception &e) {
        std::cerr << "tallywise: " << e.what() << "\n";
    }
    for (; started < steps.size(); ++started) {
        const TStartupStep &step = steps[started];
        platform::trace("start-up: " + step.name);
        try {
            if (step.start)
                step.start(context);
        } catch (const std::exception &e) {
            const QString text = QString::fromUtf8(e.what());
            std::cerr << "tallywise: " << e.what() << "\n";
            Messages::ShowError(nullptr, text);
            failed = true;
            exitCode = 1;
            break;
        }
    }

    if (!failed) {
        bool ok = false;
        const int autoClose = qEnvironmentVariableIntValue("TALLYWISE_AUTOCLOSE_MS", &ok);
        if (ok && autoClose >= 0 && context.mainForm)
            QTimer::singleShot(autoClose, context.mainForm.get(), [&context] { context.mainForm->close(); });
        mainLoopRunning = true;
        exitCode = QApplication::exec();
        mainLoopRunning = false;
    }

    // The main window goes first: its frames hold links, and it tells the action module it is gone.
    if (context.mainForm)
        context.mainForm.reset();
    while (started > 0) {
        const TStartupStep &step = steps[--started];
        if (!step.stop)
            continue;
        platform::trace("shutdown: " + step.name);
        try {
            step.stop(context);
        } catch (const std::exception &e) {
            std::cerr << "tallywise: " << e.what() << "\n";
            exitCode = 1;
        }
    }
    Messages::SetPrompts(nullptr);
    return exitCode;
}

QString AppUsage()
{
    QString text =
        QStringLiteral("Usage: tallywise [OPTION]...\n"
                       "Tallywise, the companion program of the Kestrel and Osprey money-counting scales.\n\n"
                       "Options:\n"
                       "  --help      show this help and exit\n"
                       "  --version   show the version and exit\n"
                       "  --view FILE show a PDF file in a viewer window (nothing else starts)\n");
    for (const TAppOption &o : AppOptions())
        text += QStringLiteral("  --%1%2\n").arg(o.name.leftJustified(10), o.description);
    text +=
        QStringLiteral("\nSettings are kept in $XDG_CONFIG_HOME/Tallywise/V1.conf, data in $XDG_DATA_HOME/Tallywise.\n"
                       "Standard Qt options such as -platform are accepted as well.\n");
    return text;
}

int AppMain(int argc, char **argv)
{
    // --help and --version need no display, so they are answered before Qt starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(AppUsage().toUtf8().constData(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("tallywise %s\n", TALLYWISE_VERSION);
            return 0;
        }
    }

    QApplication app(argc, argv); // takes the Qt options (-platform, ...) out of the arguments
    QApplication::setApplicationName(QStringLiteral("tallywise"));
    QApplication::setApplicationVersion(QStringLiteral(TALLYWISE_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tallywise"));

    TAppContext context;
    context.app = &app;
    const QStringList args = QApplication::arguments();
    QString viewFile;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--view") && i + 1 < args.size()) {
            viewFile = args[++i];
            continue;
        }
        bool known = false;
        if (a.startsWith(QLatin1String("--")))
            for (const TAppOption &o : AppOptions())
                if (a.mid(2) == o.name) {
                    context.flags << o.name;
                    known = true;
                }
        if (!known) {
            std::fprintf(stderr, "tallywise: unknown option '%s'\nTry 'tallywise --help'.\n",
                         a.toLocal8Bit().constData());
            return 2;
        }
    }
    if (!viewFile.isEmpty())
        return RunApplication(context, ViewerSteps(viewFile));
    return RunApplication(context, StartupSteps());
}
