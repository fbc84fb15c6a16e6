#include "app/services/Messages.h"

#include "platform/PlatformTrace.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace Messages {
namespace {
bool g_quiet = false;
QString g_last;
} // namespace

void ShowError(QWidget *parent, const QString &text)
{
    g_last = text;
    platform::trace("Error shown: " + text.toStdString());
    if (g_quiet)
        return;
    // No title of our own: the platform titles every window with the application title
    // (QApplication::applicationDisplayName), which a title here would only repeat.
    QMessageBox::critical(parent ? parent : QApplication::activeWindow(), QString(), text);
}

bool Guarded(QWidget *parent, const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const std::exception &e) {
        ShowError(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowError(parent, QStringLiteral("Unexpected error"));
    }
    return false;
}

void SetQuiet(bool quiet) { g_quiet = quiet; }

QString LastError() { return g_last; }

} // namespace Messages
