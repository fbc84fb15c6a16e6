#include "app/services/WindowPlaces.h"

#include "shell/Settings.h"
#include "shell/WindowPlacement.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace WindowPlaces {

namespace {

placement::Rect ToRect(const QRect &r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRect ToQRect(const placement::Rect &r) { return QRect(r.x, r.y, r.width, r.height); }

QRect AvailableArea(const QWidget &window, const QPoint &at)
{
    QScreen *screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// A window manager adds its frame around the bounds: shrink and move the window so the frame, too,
// stays inside the available area.
void KeepFrameInside(QWidget &window)
{
    if (window.isMaximized() || window.isFullScreen())
        return;
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QRect available = AvailableArea(window, frame.center());
    if (available.isEmpty() || available.contains(frame))
        return;
    const placement::Rect fitted = placement::Fit(ToRect(frame), frame.width(), frame.height(), ToRect(available));
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    window.setGeometry(ToQRect(fitted).marginsRemoved(margins));
}

} // namespace

void Restore(QWidget &window, TSettings &settings, const QString &name, QSize wanted)
{
    const std::optional<placement::Placement> stored = placement::Parse(settings.ReadWindow(name.toStdString()));
    const QRect available =
        AvailableArea(window, stored ? ToQRect(stored->bounds).center() : window.geometry().center());
    const bool fill = !stored && wanted.isEmpty();
    if (fill)
        wanted = available.size();
    const std::optional<placement::Rect> bounds = stored ? std::optional(stored->bounds) : std::nullopt;
    window.setGeometry(ToQRect(placement::Fit(bounds, wanted.width(), wanted.height(), ToRect(available))));
    if (fill || (stored && stored->maximized))
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    // The frame is known once the window manager has framed the window.
    QTimer::singleShot(0, &window, [w = QPointer<QWidget>(&window)] {
        if (w)
            KeepFrameInside(*w);
    });
}

void Save(const QWidget &window, TSettings &settings, const QString &name)
{
    const QRect bounds = window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
    if (bounds.isEmpty())
        return;
    settings.WriteWindow(name.toStdString(),
                         placement::Format({ToRect(bounds), window.isMaximized() && !window.isFullScreen()}));
}

} // namespace WindowPlaces
