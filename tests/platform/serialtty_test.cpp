// The wake event of the serial receive thread and the tty wait it sleeps in, on a pseudo-terminal.
#include "../support/PseudoTerminal.h"
#include "platform/SerialTty.h"
#include "platform/WakeEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(WakeEvent, SignalsUntilCleared)
{
    platform::WakeEvent wake;
    EXPECT_FALSE(wake.Signalled());
    wake.Clear(); // nothing pending: no effect, no block
    EXPECT_FALSE(wake.Signalled());
    wake.Signal();
    EXPECT_TRUE(wake.Signalled());
    EXPECT_TRUE(wake.Signalled()) << "looking does not take the signal back";
    wake.Signal();
    wake.Clear();
    EXPECT_FALSE(wake.Signalled()) << "one clear takes back every signal given";

    std::thread other([&] { wake.Signal(); });
    other.join();
    EXPECT_TRUE(wake.Signalled());
}

class TtyWaitTest : public ::testing::Test {
protected:
    testsupport::PseudoTerminal pty;
    platform::TtyPort port{pty.slavePath()};
    platform::WakeEvent wake;
};

TEST_F(TtyWaitTest, ReturnsForInput)
{
    port.Apply(platform::TtyLineSettings{});
    pty.Send("abc");
    platform::TtyReadiness ready = port.WaitForInput(wake);
    EXPECT_TRUE(ready.input);
    EXPECT_FALSE(ready.woken);
    EXPECT_FALSE(ready.lineGone);
    // The bytes may reach the line discipline in pieces.
    std::string got;
    char buffer[16];
    for (int i = 0; i < 100 && got.size() < 3; ++i) {
        got.append(buffer, port.ReadSome(buffer, sizeof buffer));
        if (got.size() < 3)
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(port.BytesAvailable(), 0);
}

TEST_F(TtyWaitTest, ReturnsWhenWokenAndTakesTheSignalBack)
{
    wake.Signal(); // given before the wait: returns at once
    platform::TtyReadiness ready = port.WaitForInput(wake);
    EXPECT_TRUE(ready.woken);
    EXPECT_FALSE(ready.input);
    EXPECT_FALSE(wake.Signalled());

    // Given by another thread while the wait sleeps.
    std::thread waker([&] {
        std::this_thread::sleep_for(50ms);
        wake.Signal();
    });
    ready = port.WaitForInput(wake);
    waker.join();
    EXPECT_TRUE(ready.woken);
    EXPECT_FALSE(ready.input);
    EXPECT_FALSE(ready.lineGone);
}

TEST_F(TtyWaitTest, ReportsAHangUp)
{
    pty.HangUp();
    const platform::TtyReadiness ready = port.WaitForInput(wake);
    EXPECT_TRUE(ready.lineGone);
    EXPECT_FALSE(ready.woken);
}
