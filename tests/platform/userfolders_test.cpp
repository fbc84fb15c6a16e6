// Where the user's settings, data, state and cache folders are: XDG variables, HOME, then the
// password database, and a clear refusal when none of them gives an absolute folder.
#include "../support/ThrowMessage.h"
#include "platform/SettingsStore.h"
#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using platform::UserFolderKind;

namespace {

using Environment = std::map<std::string, std::string>;

// Feeds the resolver a lookup over a map and a fixed password-database home instead of the real
// process, so each rule can be tested on its own.
std::string Resolve(UserFolderKind kind, const Environment &env, std::optional<std::string> passwordHome)
{
    return platform::ResolveUserFolder(
        kind,
        [&](const std::string &name) -> std::optional<std::string> {
            // An unset name gives nullopt, while a name set to "" gives an empty string, so the
            // resolver can tell the two apart.
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        [&] { return passwordHome; });
}

// Sets or unsets process variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
public:
    // Each old value is saved before the new one is applied, so the destructor can restore even
    // the variables it unsets.
    explicit EnvironmentGuard(const std::map<std::string, std::optional<std::string>> &values)
    {
        for (const auto &[name, value] : values) {
            const char *old = std::getenv(name.c_str());
            // An unset variable is saved as nullopt, so the destructor unsets it again instead of
            // setting it to "".
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            Apply(name, value);
        }
    }
    ~EnvironmentGuard()
    {
        for (const auto &[name, value] : m_saved)
            Apply(name, value);
    }

private:
    // nullopt unsets the variable; any string, even an empty one, sets it.
    static void Apply(const std::string &name, const std::optional<std::string> &value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};

} // namespace

TEST(UserFolders, RulesOverEnvironmentAndPasswordDatabase)
{
    const struct {
        const char *what;
        UserFolderKind kind;
        Environment env;
        std::optional<std::string> passwordHome;
        // The order checked is the kind's own XDG variable if absolute, then HOME if absolute,
        // then the password home. Each kind then has its own suffix: .config, .local/share,
        // .local/state or .cache.
        std::string expected;
    } cases[] = {
        {"XDG variable",
         UserFolderKind::Config,
         {{"XDG_CONFIG_HOME", "/xdg/config"}, {"HOME", "/home/a"}},
         "/pw",
         "/xdg/config"},
        {"XDG data", UserFolderKind::Data, {{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/a"}}, "/pw", "/xdg/data"},
        {"XDG state", UserFolderKind::State, {{"XDG_STATE_HOME", "/xdg/state"}}, "/pw", "/xdg/state"},
        {"XDG cache", UserFolderKind::Cache, {{"XDG_CACHE_HOME", "/xdg/cache"}}, "/pw", "/xdg/cache"},
        {"trailing slashes dropped", UserFolderKind::Data, {{"XDG_DATA_HOME", "/xdg/data//"}}, "/pw", "/xdg/data"},
        {"another kind's variable is not used",
         UserFolderKind::Data,
         {{"XDG_CONFIG_HOME", "/xdg/config"}, {"HOME", "/home/a"}},
         "/pw",
         "/home/a/.local/share"},
        {"relative XDG ignored",
         UserFolderKind::Config,
         {{"XDG_CONFIG_HOME", "relative/config"}, {"HOME", "/home/a"}},
         "/pw",
         "/home/a/.config"},
        {"dot-relative XDG ignored",
         UserFolderKind::Data,
         {{"XDG_DATA_HOME", "./data"}, {"HOME", "/home/a"}},
         "/pw",
         "/home/a/.local/share"},
        {"empty XDG ignored",
         UserFolderKind::Cache,
         {{"XDG_CACHE_HOME", ""}, {"HOME", "/home/a/"}},
         "/pw",
         "/home/a/.cache"},
        {"HOME defaults", UserFolderKind::State, {{"HOME", "/home/a"}}, "/pw", "/home/a/.local/state"},
        {"HOME unset: password database", UserFolderKind::Config, {}, "/home/pw", "/home/pw/.config"},
        {"HOME unset, XDG relative",
         UserFolderKind::Data,
         {{"XDG_DATA_HOME", "share"}},
         "/home/pw",
         "/home/pw/.local/share"},
        {"HOME empty", UserFolderKind::Data, {{"HOME", ""}}, "/home/pw", "/home/pw/.local/share"},
        {"HOME relative", UserFolderKind::Cache, {{"HOME", "home/a"}}, "/home/pw", "/home/pw/.cache"},
        {"home is the root folder", UserFolderKind::Config, {{"HOME", "/"}}, std::nullopt, "/.config"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Resolve(c.kind, c.env, c.passwordHome), c.expected);
    }
}

TEST(UserFolders, NoUsableFolderIsRefusedWithAMessage)
{
    const struct {
        UserFolderKind kind;
        Environment env;
        std::optional<std::string> passwordHome;
        // The variable and description named in the message differ by kind, so each kind is
        // checked once.
        std::string variable;
        std::string what;
    } cases[] = {
        {UserFolderKind::Config, {}, std::nullopt, "XDG_CONFIG_HOME", "settings"},
        {UserFolderKind::Data, {{"HOME", ""}, {"XDG_DATA_HOME", "data"}}, std::string(), "XDG_DATA_HOME", "data files"},
        {UserFolderKind::State, {{"HOME", "relative"}}, std::string("also/relative"), "XDG_STATE_HOME", "state files"},
        {UserFolderKind::Cache, {}, std::nullopt, "XDG_CACHE_HOME", "cached files"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variable);
        EXPECT_EQ(ThrowMessage<platform::UserFolderError>([&] { Resolve(c.kind, c.env, c.passwordHome); }),
                  "Cannot tell where to keep the " + c.what + ": neither " + c.variable +
                      " nor HOME names an absolute folder, and the password database has no home folder for this user");
    }
}

TEST(UserFolders, ProcessWithoutHomeUsesThePasswordDatabase)
{
    const std::optional<std::string> passwordHome = platform::PasswordDatabaseHome();
    ASSERT_TRUE(passwordHome) << "the test user has an entry in the password database";
    ASSERT_EQ((*passwordHome)[0], '/');
    // When the password home is "/", an empty prefix makes the expected paths read "/.config" and
    // so on.
    const std::string home = *passwordHome == "/" ? "" : *passwordHome;
    // Only Cache gets an absolute XDG value; Data gets a relative one that must be ignored.
    EnvironmentGuard guard({{"HOME", std::nullopt},
                            {"XDG_CONFIG_HOME", std::nullopt},
                            {"XDG_DATA_HOME", "relative/share"},
                            {"XDG_STATE_HOME", std::nullopt},
                            {"XDG_CACHE_HOME", "/xdg/cache"}});
    // With HOME unset, the home folder falls back to the password database.
    EXPECT_EQ(platform::UserHomeFolder(), *passwordHome);
    EXPECT_EQ(platform::UserFolder(UserFolderKind::Config), home + "/.config");
    EXPECT_EQ(platform::UserFolder(UserFolderKind::Data), home + "/.local/share");
    EXPECT_EQ(platform::UserFolder(UserFolderKind::State), home + "/.local/state");
    // The absolute XDG_CACHE_HOME wins even though HOME is unset.
    EXPECT_EQ(platform::UserFolder(UserFolderKind::Cache), "/xdg/cache");
    // The settings store is one of the users: never a folder relative to the current one.
    EXPECT_EQ(platform::SettingsStore().FilePath(), home + "/.config/Tallywise/V1.conf");
}

TEST(UserFolders, ProcessFollowsHomeAndXdgVariables)
{
    EnvironmentGuard guard(
        {{"HOME", "/home/cashier"}, {"XDG_CONFIG_HOME", "/etc-like/xdg"}, {"XDG_DATA_HOME", "data"}});
    EXPECT_EQ(platform::UserHomeFolder(), "/home/cashier");
    EXPECT_EQ(platform::UserFolder(UserFolderKind::Config), "/etc-like/xdg");
    // The relative XDG_DATA_HOME is ignored, so Data falls back to HOME while Config keeps its
    // absolute XDG value.
    EXPECT_EQ(platform::UserFolder(UserFolderKind::Data), "/home/cashier/.local/share");
}
