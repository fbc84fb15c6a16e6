// Renders the counting screen in the main window at 1280 x 860 (docs/screenshots/counting-sheet-en.png,
// counting-sheet-nl.png and counting-report-view.png): the program starts as `tallywise --demo`
// does, with settings, data and state of its own in a temporary folder, takes the demo scale's
// counting and pictures the sheet; with a second file it finalises and pictures the report.
//     counting_screenshot <enUS|nlNL|deDE> <sheet.png> [<report.png>]
// Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise; the window's size is set here, so
// no window manager is needed. The translations are the tallywise.lang beside this program.
#include "app/counting/CountFrame.h"
#include "app/main/MainForm.h"
#include "app/startup/AppStartup.h"
#include "app/viewer/PDFViewer.h"
#include "app/viewer/PDFViewerFrame.h"
#include "shell/Translations.h"

#include "../support/TempFolder.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <cstdio>
#include "ScreenPicture.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 860; // the whole sheet, with the expected cash under the total
constexpr qint64 kTimeoutMs = 30000;

bool Save(QWidget &window, const char *file)
{
    window.resize(kWidth, kHeight);
    return testsupport::SaveScreenPicture(window, QString::fromLocal8Bit(file));
}

// Waits for the demo counting, pictures it, finalises and pictures the report, then ends the event
// loop; the exit status tells whether every picture was written.
class Photographer : public QObject {
public:
    Photographer(TAppContext &context, const char *sheetFile, const char *reportFile)
        : m_context(context), m_sheetFile(sheetFile), m_reportFile(reportFile)
    {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
        m_timer.start(50);
    }

private:
    // The window goes with the event loop's end (RunApplication), also while a counting is open.
    void Finish(int status)
    {
        m_timer.stop();
        QCoreApplication::exit(status);
    }

    void Step()
    {
        if (m_clock.elapsed() > kTimeoutMs) {
            std::fprintf(stderr, "counting_screenshot: no %s within %lld s\n",
                         m_stage == 0 ? "counting from the demo scale" : "report", kTimeoutMs / 1000);
            return Finish(1);
        }
        TfraCount *count = m_context.mainForm ? m_context.mainForm->findChild<TfraCount *>() : nullptr;
        if (!count)
            return;
        if (m_stage == 0) {
            if (!count->CountingOpen())
                return;
            if (!Save(*m_context.mainForm, m_sheetFile))
                return Finish(1);
            if (count->pnlCount()->horizontalScrollBar()->maximum() > 0 ||
                count->pnlCount()->verticalScrollBar()->maximum() > 0) {
                std::fprintf(stderr, "counting_screenshot: the sheet does not fit the window\n");
                return Finish(1);
            }
            if (!m_reportFile)
                return Finish(0);
            m_stage = 1;
            count->btnFinalize()->click();
            return;
        }
        // The report's pages are drawn by the viewer's worker: wait until they show.
        if (!count->Viewer() || !count->Viewer()->Viewer()->Document() || count->Viewer()->Viewer()->Rendering())
            return;
        Finish(Save(*m_context.mainForm, m_reportFile) ? 0 : 1);
    }

    TAppContext &m_context;
    const char *m_sheetFile;
    const char *m_reportFile;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_stage = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: counting_screenshot <enUS|nlNL|deDE> <sheet.png> [<report.png>]\n");
        return 2;
    }
    // Nothing of the user's: settings, database, datasets and recovery file in a folder of this run.
    const testsupport::TempFolder folder("tw-screenshot");
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
        ::setenv(name, (folder.Path() / name).c_str(), 1);
    ::setenv("FIREBIRD_LOCK", folder.File("lock").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::unsetenv("TALLYWISE_AUTOCLOSE_MS");
    std::filesystem::create_directories(folder.Path() / "XDG_CONFIG_HOME" / "Tallywise");
    folder.Write("XDG_CONFIG_HOME/Tallywise/V1.conf", std::string("Language=string:") + argv[1] +
                                                          "\nCompany=string:Bakkerij Jansen\nInitialDrawer=int:100\n");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tallywise"));
    TAppContext context;
    context.app = &app;
    context.flags << QStringLiteral("demo");
    std::vector<TStartupStep> steps = StartupSteps();
    // The program's translations, beside this program in the build tree.
    const std::string lang = (QCoreApplication::applicationDirPath() + QStringLiteral("/tallywise.lang")).toStdString();
    for (TStartupStep &step : steps)
        if (step.name == "translations")
            step.start = [lang](TAppContext &) {
                TTranslations::TOptions options;
                options.fileName = lang;
                options.harvest = false;
                CreateTranslations(options);
            };
    std::unique_ptr<Photographer> photographer;
    steps.push_back({"screenshots",
                     [&](TAppContext &c) {
                         photographer = std::make_unique<Photographer>(c, argv[2], argc == 4 ? argv[3] : nullptr);
                     },
                     [&](TAppContext &) { photographer.reset(); }});
    return RunApplication(context, steps);
}
