#include "platform/UiDispatcher.h"

#include <algorithm>

namespace platform {

bool SyncCall::Run(IUiDispatcher &dispatcher, const std::shared_ptr<SyncCall> &call, std::function<void()> task)
{
    unsigned ticket;
    {
        std::lock_guard lock(call->m_mutex);
        if (call->m_cancelled)
            return false;
        ticket = call->m_finished + 1;
    }
    dispatcher.Post([call, task = std::move(task)] {
        {
            std::lock_guard lock(call->m_mutex);
            if (call->m_cancelled)
                return;
        }
        // The task may cancel this very call (it may close the port whose worker waits here);
        // the worker is released either way.
        task();
        std::lock_guard lock(call->m_mutex);
        ++call->m_finished;
        call->m_done.notify_all();
    });
    std::unique_lock lock(call->m_mutex);
    call->m_done.wait(lock, [&] { return call->m_cancelled || call->m_finished >= ticket; });
    return call->m_finished >= ticket;
}

void SyncCall::Cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    m_done.notify_all();
}

bool SyncCall::Cancelled() const
{
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

void LoopDispatcher::Post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    m_posted.notify_all();
}

int LoopDispatcher::ProcessPending()
{
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty())
                return ran;
            task = std::move(m_queue.front());
            m_queue.pop_front();
        }
        task();
        ++ran;
    }
}

bool LoopDispatcher::ProcessUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        ProcessPending();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // done() may also turn true without any task (another thread's state): look again soon.
        std::unique_lock lock(m_mutex);
        m_posted.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                            [this] { return !m_queue.empty(); });
    }
}

void LoopDispatcher::ProcessFor(std::chrono::milliseconds time)
{
    ProcessUntil([] { return false; }, time);
}

} // namespace platform
