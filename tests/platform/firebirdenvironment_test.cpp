// The engine's shared state survives a killed process, and each database file has its own.
//
// A thread that ends while holding a mutex stands in for a killed process: the C library treats
// both alike for a robust mutex (the kernel releases a dead process's robust mutexes the same way).
// The whole engine under SIGKILL is tried by tests/hardening and scripts/kill-test.sh.
#include "platform/FirebirdEnvironment.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

// A mutex made the way the engine makes the ones in its shared files (or a private one), left
// locked by a thread that has ended.
struct AbandonedMutex {
    pthread_mutex_t mutex;

    explicit AbandonedMutex(int shared)
    {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        EXPECT_EQ(pthread_mutexattr_setpshared(&attr, shared), 0);
        EXPECT_EQ(pthread_mutex_init(&mutex, &attr), 0);
        pthread_mutexattr_destroy(&attr);
        std::thread([this] { EXPECT_EQ(pthread_mutex_lock(&mutex), 0); }).join();
    }
};

TEST(RobustSharedMutexes, TheProgramExportsThemToTheEngine) { EXPECT_TRUE(platform::RobustSharedMutexesInstalled()); }

TEST(RobustSharedMutexes, ALockWhoseHolderDiedIsTakenOverAndStaysUsable)
{
    AbandonedMutex byTry(PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_mutex_trylock(&byTry.mutex), 0) << "the dead holder's lock must be taken over";
    EXPECT_EQ(pthread_mutex_unlock(&byTry.mutex), 0);
    // Made consistent: the next locks succeed as on any mutex (not "not recoverable").
    EXPECT_EQ(pthread_mutex_lock(&byTry.mutex), 0);
    EXPECT_EQ(pthread_mutex_unlock(&byTry.mutex), 0);

    AbandonedMutex byLock(PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_mutex_lock(&byLock.mutex), 0);
    EXPECT_EQ(pthread_mutex_unlock(&byLock.mutex), 0);
}

TEST(RobustSharedMutexes, AWaitOnAConditionTakesOverTheMutexOfAHolderThatDiedMeanwhile)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    ASSERT_EQ(pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED), 0);
    pthread_mutex_t mutex;
    ASSERT_EQ(pthread_mutex_init(&mutex, &attr), 0);
    pthread_mutexattr_destroy(&attr);
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;

    ASSERT_EQ(pthread_mutex_lock(&mutex), 0);
    // Gets the mutex while the wait below has given it up, and ends holding it.
    std::thread holder([&] { EXPECT_EQ(pthread_mutex_lock(&mutex), 0); });
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 2;
    const int waited = pthread_cond_timedwait(&cond, &mutex, &until);
    // Back holding the mutex: as a wake-up (the holder died meanwhile) or the timeout, if the
    // holder had not run yet; never an error that would leave the mutex unusable.
    EXPECT_TRUE(waited == 0 || waited == ETIMEDOUT) << waited;
    EXPECT_EQ(pthread_mutex_unlock(&mutex), 0);
    holder.join();
    EXPECT_EQ(pthread_mutex_lock(&mutex), 0) << "the mutex must stay usable";
    EXPECT_EQ(pthread_mutex_unlock(&mutex), 0);
}

TEST(RobustSharedMutexes, APrivateMutexIsLeftAsTheLibraryMakesIt)
{
    AbandonedMutex privateOne(PTHREAD_PROCESS_PRIVATE);
    EXPECT_EQ(pthread_mutex_trylock(&privateOne.mutex), EBUSY);
}

TEST(FirebirdDatabaseLockFolder, OneFolderPerFileWhateverTheSpelling)
{
    testsupport::TempFolder tmp;
    std::filesystem::create_directory(tmp.Path() / "data");
    std::filesystem::create_directory_symlink(tmp.Path() / "data", tmp.Path() / "link");
    tmp.Write("data/a.fdb", "x");
    const std::string base = tmp.File("data/a.fdb");
    const std::string folder = platform::FirebirdDatabaseLockFolder(base);
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(folder.rfind(platform::FirebirdUserFolder() + "/db-", 0), 0u) << folder;
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    struct Case {
        const char *what;
        std::string path;
        bool same;
    };
    const Case cases[] = {
        {"with . and ..", tmp.File("data/./../data/a.fdb"), true},
        {"through a linked folder", tmp.File("link/a.fdb"), true},
        {"another file beside it", tmp.File("data/b.fdb"), false},
        {"a file of the same name elsewhere", tmp.File("a.fdb"), false},
        {"the file's folder", tmp.File("data"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::FirebirdDatabaseLockFolder(c.path) == folder, c.same) << c.what << ": " << c.path;

    // A file made later (db init) keeps the folder it had before it existed.
    const std::string later = tmp.File("data/later.fdb");
    const std::string before = platform::FirebirdDatabaseLockFolder(later);
    tmp.Write("data/later.fdb", "x");
    EXPECT_EQ(platform::FirebirdDatabaseLockFolder(later), before);
    EXPECT_EQ(platform::FirebirdDatabaseLockFolder(""), "");
}

} // namespace
