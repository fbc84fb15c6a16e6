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

TSettings *g_settings = nullptr;

std::function<void()> &UpdateLockReleaser()
{
    static std::function<void()> releaser;
    return releaser;
}

void ReadStringValue(const platform::SettingsKey &key, const char *name, std::string &field)
{
    if (auto v = key.ReadString(name))
        field = *v;
}

// A number outside the setting's range (edited by hand) is treated as absent, as a mistyped one is.
void ReadIntegerValue(const platform::SettingsKey &key, const char *name, std::int32_t &field, std::int32_t min,
                      std::int32_t max)
{
    if (auto v = key.ReadInteger(name); v && *v >= min && *v <= max)
        field = *v;
}

void ReadBoolValue(const platform::SettingsKey &key, const char *name, bool &field)
{
    if (auto v = key.ReadBool(name))
        field = *v;
}

} // namespace

TSettings::TSettings(std::shared_ptr<platform::SettingsStore> store)
    : m_store(store ? std::move(store) : std::make_shared<platform::SettingsStore>())
{}

TSettings::~TSettings() = default;

void TSettings::Load()
{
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
    if (!Datasets.empty() && Datasets.back() != '/')
        Datasets += '/';
    // Also on the first run, so an empty Language selects the file's first section as it will on
    // every later run.
    if (TTranslations *translations = Translations())
        translations->SetLanguage(Language);
    ListLanguage = Language;
}

bool TSettings::Save()
{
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
    const bool saved = key->Close();
    m_saveError = saved ? std::string() : key->CloseError();
    return saved;
}

std::string TSettings::ListValueName(std::string_view listLanguage, int grid)
{
    return "List" + std::string(listLanguage) + std::to_string(grid);
}

std::string TSettings::ReadList(int grid) const
{
    // A grid's column layout is a convenience: a settings file that became unreadable since start-up
    // leaves the default layout rather than failing the screen.
    try {
        auto key = m_store->OpenForRead();
        if (!key)
            return {};
        return key->ReadString(ListValueName(ListLanguage, grid)).value_or(std::string());
    } catch (const std::exception &) {
        return {};
    }
}

TSettings::TLastChoice TSettings::ReadLastChoice() const
{
    TLastChoice choice;
    if (auto key = m_store->OpenForRead()) {
        ReadStringValue(*key, "LastTill", choice.Till);
        ReadIntegerValue(*key, "LastEmployee", choice.EmployeeID, -1, INT32_MAX);
    }
    return choice;
}

void TSettings::WriteLastChoice(const TLastChoice &choice)
{
    auto key = m_store->OpenForWrite(false);
    if (!key)
        return;
    key->WriteString("LastTill", choice.Till);
    key->WriteInteger("LastEmployee", choice.EmployeeID);
    key->Close();
}

void TSettings::WriteList(int grid, std::string_view layout)
{
    try {
        auto key = m_store->OpenForWrite(false);
        if (!key)
            return;
        key->WriteString(ListValueName(ListLanguage, grid), layout);
        key->Close();
    } catch (const std::exception &) {
        // As for ReadList: the layout is not kept, nothing else is touched.
    }
}

std::string TSettings::PasswordDigest(std::string_view text) { return TSHA1::HexDigest(text); }

namespace {

constexpr std::string_view kHashPrefix = "PBKDF2-SHA1:";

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
    const std::string salt = platform::RandomBytes(16);
    return std::string(kHashPrefix) + std::to_string(PasswordHashRounds) + ":" + HexOf(salt) + ":" +
           Derived(text, salt, PasswordHashRounds);
}

bool TSettings::PasswordMatches(std::string_view entered, std::string_view stored)
{
    if (!stored.starts_with(kHashPrefix))
        return stored.size() == 40 && PasswordDigest(entered) == stored; // the earlier, unsalted form
    stored.remove_prefix(kHashPrefix.size());
    const std::size_t colon1 = stored.find(':');
    const std::size_t colon2 = colon1 == std::string_view::npos ? colon1 : stored.find(':', colon1 + 1);
    if (colon2 == std::string_view::npos)
        return false;
    std::uint32_t rounds = 0;
    const std::string_view roundsText = stored.substr(0, colon1);
    const auto [end, ec] = std::from_chars(roundsText.data(), roundsText.data() + roundsText.size(), rounds);
    const auto salt = BytesOfHex(stored.substr(colon1 + 1, colon2 - colon1 - 1));
    // A hand-edited round count is bounded, so a typo cannot stall the prompt for hours.
    if (ec != std::errc() || end != roundsText.data() + roundsText.size() || rounds == 0 || rounds > 10000000 || !salt)
        return false;
    return Derived(entered, *salt, rounds) == stored.substr(colon2 + 1);
}

bool TSettings::CheckPassword()
{
    if (Unlocked)
        return true;
    if (Password.empty()) {
        Unlocked = true;
        return true;
    }
    // The check is usually reached during a screen switch: the prompt needs a live screen.
    ReleaseUpdateLocks();
    bool ok = false;
    if (m_prompt) {
        if (std::optional<std::string> entered = m_prompt())
            ok = PasswordMatches(*entered, Password);
    }
    Unlocked = ok;
    return ok;
}

void SetUpdateLockReleaser(std::function<void()> releaser) { UpdateLockReleaser() = std::move(releaser); }

void ReleaseUpdateLocks()
{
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
    TSettings *s = g_settings;
    g_settings = nullptr;
    delete s;
}
