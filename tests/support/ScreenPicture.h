// A picture of a window as the display shows it: on a real X server (xcb, e.g. under xvfb-run) the
// window's rectangle read back from the server's screen, so what never reached the screen shows as
// it does to a person; QWidget::grab would render the widgets afresh and hide that. On the offscreen
// platform the screen is what Qt composed for it.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace testsupport {

inline bool SaveScreenPicture(QWidget &window, const QString &file)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "%s: the window was never shown\n", qPrintable(file));
        return false;
    }
    // Painting follows exposure; let it and any queued repaint reach the screen.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
    QScreen *screen = window.screen();
    const QPixmap picture = screen->grabWindow(0, frame.x() - screen->geometry().x(),
                                               frame.y() - screen->geometry().y(), frame.width(), frame.height());
    if (picture.isNull() || !picture.save(file)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    return true;
}

} // namespace testsupport
