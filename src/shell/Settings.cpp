/*
 * Holds the process's one settings object. Load copies each value found in the settings store into
 * the public fields and keeps the defaults where a value is absent, mistyped or out of range. Save
 * writes every field through one key opened for writing and reports what Close returned. Grid
 * layouts, window places and the last choice are read and written one at a time through
 * ReadConvenience and WriteConvenience, which open the store on each call and swallow exceptions.
 * AskPassword combines the installed prompt with PasswordMatches, which accepts a salted PBKDF2
 * string or the older bare SHA-1 hex. CreateSettings makes the global instance, and another can be
 * created only after DestroySettings.
 */
#include "shell/Settings.h"

#include "platform/SettingsStore.h"
#include "base/AsciiText.h"
#include "base/Assert.h"
#include "crypto/SHA1.h"
#include "platform/RandomBytes.h"
#include "shell/Translations.h"

#include <charconv>
#include <cstdint>

namespace {

// The global instance; CreateSettings asserts it is null, so at most one exists at a time.
TSettings *g_settings = nullptr;

// A function-local static is built on first use, so the hook can be set or called without
// depending on static-initialisation order; an empty function means no releaser is installed.
std::function<void()> &UpdateLockReleaser()
{
    static std::function<void()> releaser;
    return releaser;
}

// Leaves field untouched when ReadString yields nothing, so the caller's default survives.
void ReadStringValue(const platform::SettingsKey &key, const char *name, std::string &field)
{
    if (auto v = key.ReadString(name))
        field = *v;
}

// A number outside the setting's range (edited by hand) is treated as absent, as a mistyped one is.
void ReadIntegerValue(const platform::SettingsKey &key, const char *name, std::int32_t &field, std::int32_t min,
                      std::int32_t max)
{
    // Example: for Device with min 0 and max 2, a stored 3 fails the range check and Device keeps
    // its previous value.
    if (auto v = key.ReadInteger(name); v && *v >= min && *v <= max)
        field = *v;
}

// Like ReadStringValue, a missing or unreadable value leaves field as it was.
void ReadBoolValue(const platform::SettingsKey &key, const char *name, bool &field)
{
    if (auto v = key.ReadBool(name))
        field = *v;
}

} // namespace

// A null store is replaced by a default-constructed one, so m_store is never null and every method
// may dereference it.
TSettings::TSettings(std::shared_ptr<platform::SettingsStore> store)
    : m_store(store ? std::move(store) : std::make_shared<platform::SettingsStore>())
{}

TSettings::~TSettings() = default;

void TSettings::Load()
{
    // When the key does not open, no value is read, but the trailing slash, the language selection
    // and the ListLanguage copy below still run.
    if (auto key = m_store->OpenForRead()) {
        // A value of the wrong type (edited by hand) is treated as absent: the default stays.
        ReadStringValue(*key, "Datasets", Datasets);
        ReadStringValue(*key, "Company", Company);
        ReadStringValue(*key, "LogoFile", LogoFile);
        ReadStringValue(*key, "Database", Database);
        ReadStringValue(*key, "Language", Language);
        ReadStringValue(*key, "Password", Password);
        ReadIntegerValue(*key, "InitialDrawer", InitialDrawer, INT32_MIN, INT32_MAX); // not above 0: no line
        ReadBoolValue(*key, "MustEmployee", MustEmployee);
        ReadBoolValue(*key, "MustDrawer", MustDrawer);
        ReadIntegerValue(*key, "Device", Device, 0, MaxDevice);
    }
    // Example: "data" becomes "data/", while "" and "data/" stay as they are.
    if (!Datasets.empty() && Datasets.back() != '/')
        Datasets += '/';
    // Also on the first run, so an empty Language selects the file's first section as it will on
    // every later run.
    if (TTranslations *translations = Translations())
        translations->SetLanguage(Language);
    // ListLanguage takes the requested Language, not the section the translation table settled on,
    // so value names keep the stored spelling.
    ListLanguage = Language;
}

bool TSettings::LoadFirstRun()
{
    // Freshness is judged before Load runs; on a fresh store Load reads nothing, so Device would
    // otherwise stay at its default of 0.
    const bool fresh = m_store->OpenForRead() == nullptr;
    Load();
    // Changed in memory only; the value reaches the store on the next Save.
    if (fresh)
        Device = FreshInstallDevice;
    return fresh;
}

bool TSettings::Save()
{
    // true lets the store be created; WriteConvenience passes false so that the convenience values
    // never create it.
    auto key = m_store->OpenForWrite(true);
    if (!key) {
        m_saveError = m_store->OpenError();
        return false;
    }
    key->WriteString("Datasets", Datasets);
    key->WriteString("Company", Company);
    key->WriteString("LogoFile", LogoFile);
    key->WriteString("Database", Database);
    key->WriteString("Language", Language);
    key->WriteString("Password", Password);
    key->WriteInteger("InitialDrawer", InitialDrawer);
    key->WriteBool("MustEmployee", MustEmployee);
    key->WriteBool("MustDrawer", MustDrawer);
    key->WriteInteger("Device", Device);
    // Only Close decides success; the individual writes above are not checked.
    const bool saved = key->Close();
    // Cleared on success, so SaveError always describes the latest Save.
    m_saveError = saved ? std::string() : key->CloseError();
    return saved;
}

// Example: ("nlNL", 3) gives "ListnlNL3"; with an empty language it gives "List3".
std::string TSettings::ListValueName(std::string_view listLanguage, int grid)
{
    return "List" + std::string(listLanguage) + std::to_string(grid);
}

// Grid layouts, window places and the last till and employee are conveniences: a settings file that
// became unreadable since start-up leaves their defaults, and a write that fails keeps nothing, rather
// than failing the screen. Nothing is written while the store does not exist yet.
void TSettings::ReadConvenience(const std::function<void(const platform::SettingsKey &)> &read) const
{
    try {
        if (auto key = m_store->OpenForRead())
            read(*key);
    } catch (const std::exception &) {
        // the defaults stay
    }
}

void TSettings::WriteConvenience(const std::function<void(platform::SettingsKey &)> &write)
{
    try {
        // A store that does not exist yet returns here, so nothing is written.
        auto key = m_store->OpenForWrite(false);
        if (!key)
            return;
        write(*key);
        // What Close returns is ignored, so a failed write goes unreported.
        key->Close();
    } catch (const std::exception &) {
        // not kept; nothing else is touched
    }
}

std::string TSettings::ReadList(int grid) const
{
    std::string layout;
    ReadConvenience([&](const platform::SettingsKey &key) {
        // Uses ListLanguage, so setting Language without calling Load again keeps reading the old
        // value names.
        ReadStringValue(key, ListValueName(ListLanguage, grid).c_str(), layout);
    });
    return layout;
}

void TSettings::WriteList(int grid, std::string_view layout)
{
    WriteConvenience([&](platform::SettingsKey &key) { key.WriteString(ListValueName(ListLanguage, grid), layout); });
}

TSettings::TLastChoice TSettings::ReadLastChoice() const
{
    TLastChoice choice;
    ReadConvenience([&](const platform::SettingsKey &key) {
        ReadStringValue(key, "LastTill", choice.Till);
        // The range starts at -1 so that "none" can be stored; a stored -5 is ignored and
        // EmployeeID stays -1.
        ReadIntegerValue(key, "LastEmployee", choice.EmployeeID, -1, INT32_MAX);
    });
    return choice;
}

void TSettings::WriteLastChoice(const TLastChoice &choice)
{
    WriteConvenience([&](platform::SettingsKey &key) {
        key.WriteString("LastTill", choice.Till);
        key.WriteInteger("LastEmployee", choice.EmployeeID);
    });
}

std::string TSettings::ReadWindow(std::string_view name) const
{
    std::string placement;
    ReadConvenience([&](const platform::SettingsKey &key) {
        // Example: name "Main" reads the value "WindowMain".
        ReadStringValue(key, ("Window" + std::string(name)).c_str(), placement);
    });
    return placement;
}

void TSettings::WriteWindow(std::string_view name, std::string_view placement)
{
    WriteConvenience([&](platform::SettingsKey &key) { key.WriteString("Window" + std::string(name), placement); });
}

std::string TSettings::PasswordDigest(std::string_view text) { return TSHA1::HexDigest(text); }

namespace {

constexpr std::string_view kHashPrefix = "PBKDF2-SHA1:";

// Two upper-case digits per byte, high nibble first: byte 0xA5 gives "A5", and the output is twice
// the length of the input.
std::string HexOf(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const char c : bytes) {
        hex += digits[static_cast<unsigned char>(c) >> 4];
        hex += digits[static_cast<unsigned char>(c) & 15];
    }
    return hex;
}

// Inverse of HexOf: an odd length or any non-hex digit gives nullopt; "A5" gives the single byte
// 0xA5 and "" gives an empty string.
std::optional<std::string> BytesOfHex(std::string_view hex)
{
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigitValue(static_cast<unsigned char>(hex[i]));
        const int low = HexDigitValue(static_cast<unsigned char>(hex[i + 1]));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::string Derived(std::string_view text, std::string_view salt, std::uint32_t rounds)
{
    const TSHA1::Digest key = TSHA1::Pbkdf2(text, salt, rounds);
    return HexOf(std::string_view(reinterpret_cast<const char *>(key.data()), key.size()));
}

} // namespace

std::string TSettings::PasswordHash(std::string_view text)
{
    // A fresh 16-byte salt on every call, so two hashes of the same password differ; the result
    // looks like "PBKDF2-SHA1:100000:<32 hex digits>:<derived key hex>".
    const std::string salt = platform::RandomBytes(16);
    return std::string(kHashPrefix) + std::to_string(PasswordHashRounds) + ":" + HexOf(salt) + ":" +
           Derived(text, salt, PasswordHashRounds);
}

bool TSettings::PasswordMatches(std::string_view entered, std::string_view stored)
{
    // The stored digest is compared exactly, so its letter case must match what PasswordDigest
    // produces.
    if (!stored.starts_with(kHashPrefix))
        return stored.size() == 40 && PasswordDigest(entered) == stored; // the earlier, unsalted form
    stored.remove_prefix(kHashPrefix.size());
    const std::size_t colon1 = stored.find(':');
    // Without a first colon the search is skipped, so both separators must be present: "100000:AB"
    // alone is rejected.
    const std::size_t colon2 = colon1 == std::string_view::npos ? colon1 : stored.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos)
        return false;
    std::uint32_t rounds = 0;
    const std::string_view roundsText = stored.substr(0, colon1);
    // from_chars rejects an empty text or a sign; the end check below also rejects trailing text
    // such as "100000x".
    const auto [end, ec] = std::from_chars(roundsText.data(), roundsText.data() + roundsText.size(), rounds);
    const auto salt = BytesOfHex(stored.substr(colon1 + 1, colon2 - colon1 - 1));
    // A hand-edited round count is bounded, so a typo cannot stall the prompt for hours.
    if (ec != std::errc() || end != roundsText.data() + roundsText.size() || rounds == 0 || rounds > 10000000 || !salt)
        return false;
    // Everything after the second colon is compared as text, so a key with extra colons or
    // trailing spaces never matches.
    return Derived(entered, *salt, rounds) == stored.substr(colon2 + 1);
}

bool TSettings::CheckPassword() { return AskPassword() == PasswordAnswer::Right; }

TSettings::PasswordAnswer TSettings::AskPassword()
{
    if (Unlocked)
        return PasswordAnswer::Right;
    // Unlocked stays true afterwards, even if a password is set later in this process.
    if (Password.empty()) {
        Unlocked = true;
        return PasswordAnswer::Right;
    }
    // The check is usually reached during a screen switch: the prompt needs a live screen.
    ReleaseUpdateLocks();
    PasswordAnswer answer = PasswordAnswer::Cancelled;
    // Without a prompt the answer stays Cancelled, so the protected screens stay closed.
    if (m_prompt) {
        if (std::optional<std::string> entered = m_prompt())
            answer = PasswordMatches(*entered, Password) ? PasswordAnswer::Right : PasswordAnswer::Wrong;
    }
    Unlocked = answer == PasswordAnswer::Right;
    return answer;
}

bool TSettings::Unlock(const std::function<void()> &onWrong)
{
    // No limit is placed on wrong entries; only Right or a cancelled prompt ends the loop.
    for (;;) {
        switch (AskPassword()) {
        case PasswordAnswer::Right:
            return true;
        case PasswordAnswer::Cancelled:
            return false;
        case PasswordAnswer::Wrong:
            if (onWrong)
                onWrong();
            break;
        }
    }
}

void SetUpdateLockReleaser(std::function<void()> releaser) { UpdateLockReleaser() = std::move(releaser); }

void ReleaseUpdateLocks()
{
    // Does nothing while no releaser is installed.
    if (auto &releaser = UpdateLockReleaser())
        releaser();
}

// ---------------------------------------------------------------------------------------------

TSettings &CreateSettings(std::shared_ptr<platform::SettingsStore> store)
{
    TW_ASSERT(g_settings == nullptr, "UnitSettings");
    g_settings = new TSettings(std::move(store));
    return *g_settings;
}

TSettings *Settings() { return g_settings; }

void DestroySettings()
{
    // The global is cleared before the delete, so Settings() already returns nullptr while the
    // destructor runs.
    TSettings *s = g_settings;
    g_settings = nullptr;
    delete s;
}
