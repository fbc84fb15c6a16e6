// Hands work to the user-interface thread. The desktop program implements it on Qt's event loop;
// tests and the CLI use LoopDispatcher and run its queue themselves.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;
    // Queues `task` to run on the UI thread, after the caller returns. Safe from any thread.
    virtual void Post(std::function<void()> task) = 0;
};

// A synchronised call from a worker thread: runs `task` on the UI thread and waits until it has
// run. The owner may Cancel() it (for instance while joining the worker): a waiting worker then
// returns at once and a task that has not started yet never runs.
class SyncCall {
public:
    // Returns true when the task ran, false when the call was cancelled first.
    static bool Run(IUiDispatcher &dispatcher, const std::shared_ptr<SyncCall> &call, std::function<void()> task);
    void Cancel();
    bool Cancelled() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_cancelled = false;
    unsigned m_finished = 0;
};

// A plain queue run by its owner: the CLI's and the tests' UI thread.
class LoopDispatcher : public IUiDispatcher {
public:
    void Post(std::function<void()> task) override;
    // Runs every task queued so far (and those they queue); returns how many ran.
    int ProcessPending();
    // Runs tasks as they come until `done()` holds or the time is up; returns done().
    bool ProcessUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout);
    // Runs tasks for the given time.
    void ProcessFor(std::chrono::milliseconds time);

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
};

} // namespace platform
