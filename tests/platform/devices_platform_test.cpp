// Tones (samples and the recorder) and the dispatcher's synchronised calls from worker threads.
#include "platform/Beep.h"
#include "platform/UiDispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace std::chrono_literals;

TEST(Beep, SineToneSamples)
{
    // At 44100 samples per second, 100 ms gives 44100 * 100 / 1000 = 4410 samples.
    const auto tone = platform::SineTone(1000, 100, 44100);
    ASSERT_EQ(tone.size(), 4410u);
    // The first sample must be exactly 0 and the last within 200 of 0, so the tone starts and ends
    // near silence.
    EXPECT_EQ(tone.front(), 0) << "faded in: no click";
    EXPECT_LE(std::abs(tone.back()), 200) << "faded out";
    const auto [lo, hi] = std::minmax_element(tone.begin(), tone.end());
    EXPECT_GT(*hi, 10000);
    EXPECT_LT(*lo, -10000);
    // 1000 Hz over 100 ms: about 200 zero crossings.
    int crossings = 0;
    // Counts sign changes between neighbouring samples: 1000 Hz for 0.1 s is 100 cycles, each
    // crossing zero twice, so about 200, with a tolerance of 4.
    for (std::size_t i = 1; i < tone.size(); ++i)
        crossings += (tone[i - 1] < 0) != (tone[i] < 0);
    EXPECT_NEAR(crossings, 200, 4);
    // A zero frequency and a zero or negative duration each give no samples at all.
    EXPECT_TRUE(platform::SineTone(0, 100, 44100).empty());
    EXPECT_TRUE(platform::SineTone(1000, 0, 44100).empty());
    EXPECT_TRUE(platform::SineTone(1000, -5, 44100).empty());
}

TEST(Beep, RecorderTakesRequestsInOrder)
{
    {
        // While the recorder lives, Beep calls are collected as requests in call order; the block
        // ends it before the unrecorded calls below.
        platform::BeepRecorder recorder;
        platform::Beep(1000, 100);
        platform::Beep(1100, 100);
        EXPECT_EQ(recorder.Requests(), (std::vector<platform::BeepRequest>{{1000, 100}, {1100, 100}}));
        recorder.Clear();
        EXPECT_TRUE(recorder.Requests().empty());
    }
    // Without a recorder it plays (or skips, without an audio output) and returns at once.
    const auto start = std::chrono::steady_clock::now();
    platform::Beep(440, 1);
    // A negative frequency must also return without blocking; the 2 s bound covers both calls.
    platform::Beep(-1, 100);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(UiDispatcher, SyncCallRunsOnTheLoopThreadAndWaits)
{
    platform::LoopDispatcher loop;
    auto call = std::make_shared<platform::SyncCall>();
    std::atomic<bool> returned{false};
    std::thread::id ranOn;
    bool ran = false;
    // Run posts the task to the loop and blocks the worker until the loop thread has run it.
    std::thread worker([&] {
        ran = platform::SyncCall::Run(loop, call, [&] { ranOn = std::this_thread::get_id(); });
        returned = true;
    });
    // Nothing drives the loop yet, so after 20 ms the worker must still be waiting.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(returned) << "the worker waits for the UI thread";
    // ProcessUntil runs posted tasks on this thread until the condition holds or 5 s pass.
    ASSERT_TRUE(loop.ProcessUntil([&] { return returned.load(); }, 5s));
    worker.join();
    EXPECT_TRUE(ran);
    // The task ran on the thread that drove the loop, not on the worker.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(UiDispatcher, CancelReleasesTheWorkerAndDropsTheTask)
{
    platform::LoopDispatcher loop;
    auto call = std::make_shared<platform::SyncCall>();
    int runs = 0;
    bool result = true;
    // result starts true, so a false afterwards proves that Run itself returned false.
    std::thread worker([&] { result = platform::SyncCall::Run(loop, call, [&] { ++runs; }); });
    std::this_thread::sleep_for(20ms);
    // Cancel from the test thread must wake the blocked worker even though the loop never ran.
    call->Cancel();
    worker.join();
    EXPECT_FALSE(result);
    // Any task left queued by the cancelled call is dropped: runs stays 0.
    loop.ProcessPending();
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(platform::SyncCall::Run(loop, call, [&] { ++runs; })) << "a cancelled call stays cancelled";
    // The second Run on the cancelled call posted nothing, so no task is processed.
    EXPECT_EQ(loop.ProcessPending(), 0);
}

TEST(UiDispatcher, ProcessUntilSeesConditionsWithoutTasks)
{
    platform::LoopDispatcher loop;
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        flag = true;
    });
    // No task is ever posted here, so ProcessUntil must re-check the condition on its own while it
    // waits.
    EXPECT_TRUE(loop.ProcessUntil([&] { return flag.load(); }, 5s));
    setter.join();
    EXPECT_FALSE(loop.ProcessUntil([] { return false; }, 10ms));
    int order = 0;
    // Worked order: the first task makes 1 and posts a third, the second makes 12, the third makes
    // 123; ProcessPending reports 3, so a task posted during processing runs in the same call,
    // after the ones queued before it.
    loop.Post([&] {
        order = order * 10 + 1;
        loop.Post([&] { order = order * 10 + 3; });
    });
    loop.Post([&] { order = order * 10 + 2; });
    EXPECT_EQ(loop.ProcessPending(), 3);
    EXPECT_EQ(order, 123);
}
