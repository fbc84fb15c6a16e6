// TSettings: the one settings object of the process, read by every screen. Persisted in the
// settings store (platform::SettingsStore, the stand-in for the registry key
// "\Software\Tallywise\V1"); each field under the value of the same name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class SettingsKey;
class SettingsStore;
} // namespace platform

class TSettings {
public:
    // --- persisted values (defaults apply when absent) ---
    // Folder of the local dataset files; after Load a non-empty value ends with "/".
    std::string Datasets;
    // Company name printed on cash sheets and reports.
    std::string Company;
    // Image file used as the report logo.
    std::string LogoFile;
    // Database file path (or host:/path); empty = the default database file.
    std::string Database;
    // Section of the translation file in use; empty = the file's first section.
    std::string Language;
    // The settings password as PasswordHash() stores it (or, as earlier versions stored it, SHA-1
    // as 40 upper-case hex digits, read until it is next set); empty = no password.
    std::string Password;
    // Opening cash of the till in whole currency units.
    std::int32_t InitialDrawer = 0;
    // The employee / till field of a counting must not be empty.
    bool MustEmployee = false;
    bool MustDrawer = false;
    // Scale model: 1 = Kestrel (USB), 2 = Osprey (serial printer capture); 0 = none.
    std::int32_t Device = 0;
    // What the program's first start chooses (LoadFirstRun): the Kestrel, the usual scale, so a
    // plugged Kestrel works without a visit to the settings.
    static constexpr std::int32_t FreshInstallDevice = 1;
    static constexpr std::int32_t MaxDevice = 2;

    // --- in memory only ---
    // Copy of Language taken by Load; the language part of the grid-layout value names.
    std::string ListLanguage;
    // The settings password was entered correctly in this process.
    bool Unlocked = false;

    // The password prompt: shows the dialog modally and returns the entered text, or nullopt when
    // it was cancelled. Installed by the GUI (TfrmGetPassword).
    using TPasswordPrompt = std::function<std::optional<std::string>()>;

    // store: where the values live; null = the user's own store (platform::SettingsStore()).
    explicit TSettings(std::shared_ptr<platform::SettingsStore> store = nullptr);
    ~TSettings();

    // Reads every value that exists (an absent store leaves the defaults; one that is there but
    // cannot be read throws std::runtime_error naming the file; a value of
    // the wrong type or a Device outside 0 .. MaxDevice counts as absent), then
    // selects Language in the translation table (when one exists) and copies it to ListLanguage.
    void Load();
    // Load for the program's start: when no store exists yet (a fresh install), Device becomes
    // FreshInstallDevice. Returns whether it was a fresh install.
    bool LoadFirstRun();
    // Writes all ten values, creating the store when needed. Returns false (and nothing is changed)
    // when the store cannot be opened or written.
    bool Save();
    // Why the last Save() failed ("Cannot write <path>: <reason>"), empty after a success.
    const std::string &SaveError() const { return m_saveError; }
    // The layout string of a list grid ("List" + ListLanguage + grid number), or "" when absent.
    std::string ReadList(int grid) const;
    // Stores a grid layout; nothing is written when the store does not exist yet.
    void WriteList(int grid, std::string_view layout);
    static std::string ListValueName(std::string_view listLanguage, int grid);
    // A window's last place (WindowPlacement.h) under the value "Window" + name, "" when absent;
    // like the layouts it is written only into an existing store.
    std::string ReadWindow(std::string_view name) const;
    void WriteWindow(std::string_view name, std::string_view placement);

    // The till and employee of the last counting finalised on this computer ("LastTill",
    // "LastEmployee"; -1: none), offered for the next one. Nothing is written while the store does
    // not exist yet.
    struct TLastChoice {
        std::string Till;
        std::int32_t EmployeeID = -1;
        bool operator==(const TLastChoice &) const = default;
    };
    TLastChoice ReadLastChoice() const;
    void WriteLastChoice(const TLastChoice &choice);

    // Whether the protected screens may be used: true when unlocked or without a password; else
    // releases any screen-update lock (see SetUpdateLockReleaser), asks through the prompt, compares
    // the entry with Password (PasswordMatches) and stores the outcome in Unlocked. Without a prompt
    // the answer is false.
    bool CheckPassword();
    // One question as CheckPassword asks it, telling a wrong entry from a cancelled prompt (or none
    // installed). Right without a question when unlocked or without a password.
    enum class PasswordAnswer { Right, Wrong, Cancelled };
    PasswordAnswer AskPassword();
    // Asks until the entry is right or the prompt is cancelled; after each wrong entry onWrong is
    // called (the program says so) before the prompt comes again. Returns whether it is unlocked.
    bool Unlock(const std::function<void()> &onWrong);
    void SetPasswordPrompt(TPasswordPrompt prompt) { m_prompt = std::move(prompt); }

    // The form earlier versions stored Password in: 40 upper-case hex digits of SHA-1(text),
    // unsalted and quickly reversed for a short password; still recognised by PasswordMatches.
    static std::string PasswordDigest(std::string_view text);
    // The form new passwords are stored in: "PBKDF2-SHA1:<rounds>:<salt, hex>:<derived key, hex>",
    // with a random salt of its own and PasswordHashRounds rounds, so a copied settings file gives
    // no quick way back to the password.
    static std::string PasswordHash(std::string_view text);
    static constexpr std::uint32_t PasswordHashRounds = 100000;
    // Whether `entered` is the password `stored` holds (either form); false for an unknown form.
    static bool PasswordMatches(std::string_view entered, std::string_view stored);

    platform::SettingsStore &Store() const { return *m_store; }

private:
    void ReadConvenience(const std::function<void(const platform::SettingsKey &)> &read) const;
    void WriteConvenience(const std::function<void(platform::SettingsKey &)> &write);

    std::shared_ptr<platform::SettingsStore> m_store;
    TPasswordPrompt m_prompt;
    std::string m_saveError;
};

// The hook CheckPassword calls before showing the prompt to release the screen-update lock that a
// screen switch may hold (installed by the Qt update lock, src/visual/UpdateLock.h).
void SetUpdateLockReleaser(std::function<void()> releaser);
void ReleaseUpdateLocks();

// ---------------------------------------------------------------------------------------------
// The one settings object of the process (created in start-up).

TSettings &CreateSettings(std::shared_ptr<platform::SettingsStore> store = nullptr);
// The settings, or nullptr when none exist.
TSettings *Settings();
void DestroySettings();
