// The window-update lock with its wait cursor, held during a screen switch:
//     TUpdateLock lock(this);          // no repaints of this window, wait cursor
//     ... replace the frame ...
// Leaving the scope releases both, also when an exception passes.
//
// Drawing is locked with setUpdatesEnabled(false) on the window (on every top-level window when
// none is given, the "whole desktop" of the program), and the cursor is shown with
// QApplication::setOverrideCursor. Release() ends the lock early; ReleaseUpdateLocks() (Settings.h)
// releases every lock in force, as the password prompt needs a live screen.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <vector>

class TUpdateLock {
public:
    // window: the window to lock; nullptr = every top-level window. cursor: shown while locked;
    // Qt::ArrowCursor leaves the cursor as it is.
    explicit TUpdateLock(QWidget *window = nullptr, Qt::CursorShape cursor = Qt::WaitCursor);
    ~TUpdateLock();
    TUpdateLock(const TUpdateLock &) = delete;
    TUpdateLock &operator=(const TUpdateLock &) = delete;

    // Unlocks drawing (only windows this lock disabled) and restores the cursor; idempotent.
    void Release();
    bool IsActive() const { return m_active; }

    // Releases every lock currently in force (the hook behind ReleaseUpdateLocks()).
    static void ReleaseAll();
    static int ActiveCount();

private:
    std::vector<QPointer<QWidget>> m_locked;
    bool m_cursorSet = false;
    bool m_active = false;
};
