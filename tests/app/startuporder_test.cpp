// The start-up runner: steps start in order and stop in reverse, a failing step stops only those
// that started, and links still alive at shutdown are reported instead of crashing.
#include "app/startup/AppStartup.h"

#include "visual/NoxForm.h"
#include "noxsystem/NoxSystem.h"
#include "app/services/Messages.h"
#include "../support/ScriptedPrompts.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A step that records its start and stop in log.
TStartupStep Recording(std::vector<std::string> &log, const std::string &name, bool fail = false)
{
    return {name,
            [&log, name, fail](TAppContext &) {
                log.push_back("start " + name);
                if (fail)
                    throw std::runtime_error("step " + name + " failed");
            },
            [&log, name](TAppContext &) { log.push_back("stop " + name); }};
}

// Ends the event loop as soon as it runs.
TStartupStep QuitAtOnce()
{
    return {"quit", [](TAppContext &) { QTimer::singleShot(0, qApp, &QCoreApplication::quit); }, nullptr};
}

class StartupRunnerTest : public ::testing::Test {
protected:
    // Nobody answers: a failing step's message is only recorded.
    void SetUp() override { context.prompts = &prompts; }
    testsupport::ScriptedPrompts prompts;
    TAppContext context;
    std::vector<std::string> log;
};

} // namespace

TEST_F(StartupRunnerTest, StopsInReverseOrderAfterTheLoop)
{
    const std::vector<TStartupStep> steps = {Recording(log, "a"), Recording(log, "b"), QuitAtOnce(),
                                             Recording(log, "c")};
    EXPECT_EQ(RunApplication(context, steps), 0);
    const std::vector<std::string> expected = {"start a", "start b", "start c", "stop c", "stop b", "stop a"};
    EXPECT_EQ(log, expected);
}

TEST_F(StartupRunnerTest, FailingStepStopsOnlyTheStartedOnes)
{
    const std::vector<TStartupStep> steps = {Recording(log, "a"), Recording(log, "b", true), Recording(log, "c")};
    EXPECT_EQ(RunApplication(context, steps), 1);
    // A failing step cleans up after itself; only the steps that started completely are stopped.
    const std::vector<std::string> expected = {"start a", "start b", "stop a"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(Messages::LastError(), QStringLiteral("step b failed"));
}

TEST_F(StartupRunnerTest, LinkLeakIsReportedNotFatal)
{
    TNoxComponent *leaked = nullptr;
    const std::vector<TStartupStep> steps = {
        {"link system", [](TAppContext &) { CreateNoxSystem(); }, [](TAppContext &) { DestroyNoxSystem(); }},
        {"leak", [&](TAppContext &) { leaked = new TNoxComponent(); }, nullptr},
        QuitAtOnce(),
    };
    testing::internal::CaptureStderr();
    const int code = RunApplication(context, steps);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("System: Link leak: 1"), std::string::npos) << err;
    // The system was kept, so the leaked component can still go safely.
    delete leaked;
    DestroyNoxSystem();
    EXPECT_EQ(NoxSystem(), nullptr);
}

TEST(StartupStepsTest, ProgramOrder)
{
    std::vector<std::string> names;
    for (const TStartupStep &s : StartupSteps())
        names.push_back(s.name);
    // Other parts insert their steps between these; the shell's own keep this relative order.
    const std::vector<std::string> order = {"translations",      "link system",   "services",   "settings", "screen 3",
                                            "screen 1",          "screen 4",      "screen 5",   "screen 2", "screen 6",
                                            "application title", "action module", "main window"};
    auto it = names.begin();
    for (const std::string &want : order) {
        it = std::find(it, names.end(), want);
        ASSERT_NE(it, names.end()) << want << " missing or out of order";
    }
}

TEST(StartupUsageTest, HelpListsEveryOption)
{
    const QString usage = AppUsage();
    EXPECT_TRUE(usage.contains(QStringLiteral("--help")));
    EXPECT_TRUE(usage.contains(QStringLiteral("--version")));
    for (const TAppOption &o : AppOptions())
        EXPECT_TRUE(usage.contains(QStringLiteral("--") + o.name)) << o.name.toStdString();
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
