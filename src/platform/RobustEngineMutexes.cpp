// Mutexes shared between processes survive a holder that is killed.
//
// The embedded Firebird engine keeps its lock table, event and trace blocks in files mapped by
// every process that opens a database, each guarded by a process-shared pthread mutex. The
// engine as packaged makes these mutexes plain, so a process killed with SIGKILL while it holds
// one (a till's power cut, the OOM killer) leaves it locked: every later process on that file
// waits in pthread_mutex_lock forever. The engine's lock manager is written to recover from a
// holder that died mid-operation (it notes the operation in progress and repairs it on the next
// acquire, and purges dead owners), when the mutex reports the death, which only a robust mutex
// does.
//
// These definitions take the place of the C library's for the whole process (the program exports
// them, see CMakeLists.txt) and forward to it: every process-shared mutex becomes robust, and a lock
// that finds its holder dead marks the mutex consistent and succeeds. Mutexes private to a process
// are never robust, so for them nothing changes.
#include "platform/FirebirdEnvironment.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>

namespace {

// The C library's own function behind ours. Resolved on first use without a guard variable (the
// guard of a function-local static takes a mutex itself).
template <typename F> F next(std::atomic<F> &slot, const char *name, const char *version = nullptr)
{
    F f = slot.load(std::memory_order_acquire);
    if (!f) {
        void *symbol = version ? ::dlvsym(RTLD_NEXT, name, version) : ::dlsym(RTLD_NEXT, name);
        if (!symbol)
            symbol = ::dlsym(RTLD_NEXT, name);
        f = reinterpret_cast<F>(symbol);
        slot.store(f, std::memory_order_release);
    }
    return f;
}

// A lock that returned EOWNERDEAD holds the mutex; the data it guards is the engine's to check.
int recovered(pthread_mutex_t *mutex, int result)
{
    if (result == EOWNERDEAD) {
        ::pthread_mutex_consistent(mutex);
        return 0;
    }
    return result;
}

using SetPShared = int (*)(pthread_mutexattr_t *, int);
using MutexOp = int (*)(pthread_mutex_t *);
using CondWait = int (*)(pthread_cond_t *, pthread_mutex_t *);
using CondTimedWait = int (*)(pthread_cond_t *, pthread_mutex_t *, const struct timespec *);

std::atomic<SetPShared> g_setPShared{nullptr};
std::atomic<MutexOp> g_lock{nullptr};
std::atomic<MutexOp> g_tryLock{nullptr};
std::atomic<CondWait> g_condWait{nullptr};
std::atomic<CondTimedWait> g_condTimedWait{nullptr};

// The condition variable functions exist in two versions; ours stand for the current one.
constexpr const char *kCondVersion = "GLIBC_2.3.2";

} // namespace

extern "C" {

int pthread_mutexattr_setpshared(pthread_mutexattr_t *attr, int shared)
{
    const int result = next(g_setPShared, "pthread_mutexattr_setpshared")(attr, shared);
    if (result == 0 && shared == PTHREAD_PROCESS_SHARED)
        ::pthread_mutexattr_setrobust(attr, PTHREAD_MUTEX_ROBUST);
    return result;
}

int pthread_mutex_lock(pthread_mutex_t *mutex) { return recovered(mutex, next(g_lock, "pthread_mutex_lock")(mutex)); }

int pthread_mutex_trylock(pthread_mutex_t *mutex)
{
    return recovered(mutex, next(g_tryLock, "pthread_mutex_trylock")(mutex));
}

int pthread_cond_wait(pthread_cond_t *cond, pthread_mutex_t *mutex)
{
    return recovered(mutex, next(g_condWait, "pthread_cond_wait", kCondVersion)(cond, mutex));
}

int pthread_cond_timedwait(pthread_cond_t *cond, pthread_mutex_t *mutex, const struct timespec *until)
{
    return recovered(mutex, next(g_condTimedWait, "pthread_cond_timedwait", kCondVersion)(cond, mutex, until));
}

} // extern "C"

namespace platform {

bool RobustSharedMutexesInstalled()
{
    // The engine, loaded later, finds the process's definitions first only if the program exports
    // ours.
    return ::dlsym(RTLD_DEFAULT, "pthread_mutex_lock") == reinterpret_cast<void *>(&pthread_mutex_lock) &&
           ::dlsym(RTLD_DEFAULT, "pthread_mutexattr_setpshared") ==
               reinterpret_cast<void *>(&pthread_mutexattr_setpshared) &&
           next(g_lock, "pthread_mutex_lock") != nullptr;
}

} // namespace platform
