#include "visual/UpdateLock.h"

#include "shell/Settings.h"

#include <QApplication>

#include <algorithm>

namespace {

std::vector<TUpdateLock *> &ActiveLocks()
{
    static std::vector<TUpdateLock *> locks;
    return locks;
}

} // namespace

TUpdateLock::TUpdateLock(QWidget *window, Qt::CursorShape cursor)
{
    // The password prompt of a protected screen must be able to lift the lock.
    SetUpdateLockReleaser(&TUpdateLock::ReleaseAll);

    QList<QWidget *> windows;
    if (window)
        windows.append(window);
    else if (qApp)
        windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // Only what this lock disabled is enabled again: an inner lock leaves the outer one's work.
        if (w->updatesEnabled()) {
            w->setUpdatesEnabled(false);
            m_locked.emplace_back(w);
        }
    }
    if (cursor != Qt::ArrowCursor && qApp) {
        QApplication::setOverrideCursor(QCursor(cursor));
        m_cursorSet = true;
    }
    m_active = true;
    ActiveLocks().push_back(this);
}

TUpdateLock::~TUpdateLock() { Release(); }

void TUpdateLock::Release()
{
    if (!m_active)
        return;
    m_active = false;
    auto &locks = ActiveLocks();
    locks.erase(std::remove(locks.begin(), locks.end(), this), locks.end());
    for (auto &w : m_locked)
        if (w)
            w->setUpdatesEnabled(true);
    m_locked.clear();
    if (m_cursorSet && qApp)
        QApplication::restoreOverrideCursor();
    m_cursorSet = false;
}

void TUpdateLock::ReleaseAll()
{
    // Newest first, so override cursors come off their stack in order.
    while (!ActiveLocks().empty())
        ActiveLocks().back()->Release();
}

int TUpdateLock::ActiveCount() { return static_cast<int>(ActiveLocks().size()); }
