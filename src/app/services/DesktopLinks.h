// Opening help documents, feedback addresses and web links: the desktop's own handler for the
// address (QDesktopServices::openUrl, i.e. xdg-open), never a shell, so nothing in the text can
// become a command. A text with a scheme ("https:", "mailto:", "file:") is opened as that
// address; a text without one names a document in the program's resource folder.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

namespace DesktopLinks {

// The address a text stands for; an invalid QUrl when the text is empty or does not parse.
QUrl AddressOf(const QString &text);

// Opens the address of text. The result is ignored, as the caller has no better answer than the
// desktop's own; a text that is no address is traced and dropped.
void Open(const QString &text);

// Tests replace the opener to see what would be opened; an empty function restores the default.
void SetOpener(std::function<void(const QUrl &)> opener);

} // namespace DesktopLinks
