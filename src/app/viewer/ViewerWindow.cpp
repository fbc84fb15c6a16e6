/*
 * A main window holding one TfraPDFViewer, with its place restored at construction and saved on
 * close, plus the start-up steps of the viewer mode. Open reopens the window's own ifstream and
 * passes it to the frame, so the stream the viewer reads lives as long as the window. ViewerSteps
 * shares one window slot among its step lambdas: the "viewer window" step creates, opens and shows
 * the window, and its teardown destroys it.
 */
#include "app/viewer/ViewerWindow.h"

#include "app/services/WindowPlaces.h"
#include "app/viewer/PDFViewer.h"
#include "app/viewer/PDFViewerFrame.h"
#include "noxsystem/NoxSystem.h"
#include "shell/Settings.h"
#include "shell/Translations.h"

#include <QFileInfo>
#include <QTimer>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QApplication>

#include <memory>
#include <stdexcept>

TViewerWindow::TViewerWindow(QWidget *parent) : QMainWindow(parent), m_frame(new TfraPDFViewer(this))
{
    setCentralWidget(m_frame);
    // The viewer mode has no settings object of its own: the user's store is read directly.
    TSettings own;
    WindowPlaces::Restore(*this, Settings() ? *Settings() : own, QStringLiteral("Viewer"), QSize(900, 1000));
}

TViewerWindow::~TViewerWindow() = default;

void TViewerWindow::closeEvent(QCloseEvent *event)
{
    TSettings own;
    WindowPlaces::Save(*this, Settings() ? *Settings() : own, QStringLiteral("Viewer"));
    QMainWindow::closeEvent(event);
}

void TViewerWindow::Open(const QString &fileName)
{
    // Closing a stream that was never opened sets failbit; clear resets the state before
    // reopening.
    m_file.close();
    m_file.clear();
    m_file.open(fileName.toStdString(), std::ios::binary);
    // Thrown before SetDocument, so the frame keeps what it showed.
    if (!m_file)
        throw std::runtime_error("Cannot open " + fileName.toStdString());
    const QString name = QFileInfo(fileName).fileName();
    // The bare name serves as caption and save proposal. A reader error throws here, leaving the
    // title unchanged.
    m_frame->SetDocument(name, &m_file, name);
    setWindowTitle(name);
    m_frame->Viewer()->setFocus();
}

std::vector<TStartupStep> ViewerSteps(const QString &fileName)
{
    // Shared so the start and stop lambdas see the same window slot.
    auto window = std::make_shared<std::unique_ptr<TViewerWindow>>();
    std::vector<TStartupStep> steps;
    steps.push_back(
        {"translations", [](TAppContext &) { CreateTranslations(); }, [](TAppContext &) { DestroyTranslations(); }});
    steps.push_back(
        {"link system", [](TAppContext &) { CreateNoxSystem(); }, [](TAppContext &) { DestroyNoxSystem(); }});
    steps.push_back({"application title",
                     [](TAppContext &) {
                         QApplication::setApplicationDisplayName(QString::fromStdString(Translate("ApplicationTitle")));
                     },
                     nullptr});
    steps.push_back({"viewer window",
                     [window, fileName](TAppContext &) {
                         *window = std::make_unique<TViewerWindow>();
                         (*window)->Open(fileName);
                         (*window)->show();
                         bool ok = false;
                         const int autoClose = qEnvironmentVariableIntValue("TALLYWISE_AUTOCLOSE_MS", &ok);
                         // An unset, unparsable or negative value starts no timer; 0 closes as
                         // soon as the event loop runs.
                         if (ok && autoClose >= 0)
                             QTimer::singleShot(autoClose, window->get(), [window] { (*window)->close(); });
                     },
                     [window](TAppContext &) { window->reset(); }});
    return steps;
}
