// SIGTERM, SIGINT and SIGHUP become readable input instead of ending the process.
#include "platform/TerminationSignals.h"

#include "../support/SystemHelpers.h"

#include <gtest/gtest.h>

#include <csignal>

using platform::TerminationSignals;
using testsupport::HasInputWaiting;

// Watch returns a descriptor that becomes readable when a watched signal arrives; Take returns the
// pending signal number, or 0 when none is pending.
TEST(TerminationSignals, EachEndingSignalIsReadInsteadOfEndingTheProcess)
{
    const int fd = TerminationSignals::Watch();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(TerminationSignals::Watch(), fd) << "installed once, one descriptor";
    EXPECT_EQ(TerminationSignals::Take(), 0) << "nothing arrived yet";

    struct Case {
        int signal;
        const char *name;
    };
    for (const Case c : {Case{SIGTERM, "TERM"}, Case{SIGINT, "INT"}, Case{SIGHUP, "HUP"}}) {
        SCOPED_TRACE(c.name);
        // With the handler installed, raise returns and the signal shows up as input on the
        // descriptor.
        ASSERT_EQ(std::raise(c.signal), 0); // the process would end here without the handler
        EXPECT_TRUE(HasInputWaiting(fd));
        EXPECT_EQ(TerminationSignals::Take(), c.signal);
        EXPECT_FALSE(HasInputWaiting(fd)) << "taken";
        EXPECT_EQ(TerminationSignals::Take(), 0);
        EXPECT_STREQ(TerminationSignals::Name(c.signal), c.name);
    }
}

// Several signals before one Take collapse into one: the first is reported and the rest are taken
// with it.
TEST(TerminationSignals, SeveralBeforeTheReadGiveTheFirst)
{
    TerminationSignals::Watch();
    ASSERT_EQ(std::raise(SIGHUP), 0);
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(TerminationSignals::Take(), SIGHUP);
    EXPECT_EQ(TerminationSignals::Take(), 0) << "the later ones are taken with it";
}

TEST(TerminationSignals, EndProcessEndsWithTheStatusAtOnce)
{
    // EXPECT_EXIT runs the call in a child process, so the exit ends only that child; 143 is 128
    // plus SIGTERM's number, the usual shell status.
    EXPECT_EXIT(TerminationSignals::EndProcess(143), ::testing::ExitedWithCode(143), "");
    // A signal that is not watched has the name "?".
    EXPECT_STREQ(TerminationSignals::Name(SIGUSR1), "?");
}
