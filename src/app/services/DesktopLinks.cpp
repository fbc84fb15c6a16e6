/*
 * Turns a text into an address with AddressOf and hands it to the desktop's handler. When a test
 * has installed an opener with SetOpener, that opener takes the handler's place entirely.
 */
#include "app/services/DesktopLinks.h"

#include "platform/PlatformTrace.h"
#include "app/services/AppPaths.h"

#include <QtCore/QDir>
#include <QtGui/QDesktopServices>

namespace DesktopLinks {
namespace {
std::function<void(const QUrl &)> g_opener;
}

QUrl AddressOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    QUrl url(t, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    // A scheme-less name such as "help/index.html" becomes a file URL under the resource folder,
    // and an absolute path such as "/tmp/a.html" is cleaned and used as a local file.
    if (url.isRelative() && !t.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(QDir(AppPaths::ResourceDir()).absoluteFilePath(t));
    if (url.isRelative())
        return QUrl::fromLocalFile(QDir::cleanPath(t));
    return url;
}

void Open(const QString &text)
{
    const QUrl url = AddressOf(text);
    if (!url.isValid()) {
        platform::trace("Not an address, not opened: " + text.toStdString());
        return;
    }
    if (g_opener) {
        g_opener(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

void SetOpener(std::function<void(const QUrl &)> opener) { g_opener = std::move(opener); }

} // namespace DesktopLinks
