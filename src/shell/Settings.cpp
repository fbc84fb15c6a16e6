#include "shell/Settings.h"

#include "platform/SettingsStore.h"
#include "base/Assert.h"
#include "crypto/SHA1.h"
#include "shell/Translations.h"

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

bool TSettings::LoadFirstRun()
{
    const bool fresh = m_store->OpenForRead() == nullptr;
    Load();
    if (fresh)
        Device = FreshInstallDevice;
    return fresh;
}

bool TSettings::Save()
{
    auto key = m_store->OpenForWrite(true);
    if (!key)
        return false;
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
    return key->Close();
}

std::string TSettings::ListValueName(std::string_view listLanguage, int grid)
{
    return "List" + std::string(listLanguage) + std::to_string(grid);
}

std::string TSettings::ReadList(int grid) const
{
    auto key = m_store->OpenForRead();
    if (!key)
        return {};
    return key->ReadString(ListValueName(ListLanguage, grid)).value_or(std::string());
}

void TSettings::WriteList(int grid, std::string_view layout)
{
    auto key = m_store->OpenForWrite(false);
    if (!key)
        return;
    key->WriteString(ListValueName(ListLanguage, grid), layout);
    key->Close();
}

std::string TSettings::ReadWindow(std::string_view name) const
{
    auto key = m_store->OpenForRead();
    if (!key)
        return {};
    return key->ReadString("Window" + std::string(name)).value_or(std::string());
}

void TSettings::WriteWindow(std::string_view name, std::string_view placement)
{
    auto key = m_store->OpenForWrite(false);
    if (!key)
        return;
    key->WriteString("Window" + std::string(name), placement);
    key->Close();
}

std::string TSettings::PasswordDigest(std::string_view text) { return TSHA1::HexDigest(text); }

bool TSettings::CheckPassword() { return AskPassword() == PasswordAnswer::Right; }

TSettings::PasswordAnswer TSettings::AskPassword()
{
    if (Unlocked)
        return PasswordAnswer::Right;
    if (Password.empty()) {
        Unlocked = true;
        return PasswordAnswer::Right;
    }
    // The check is usually reached during a screen switch: the prompt needs a live screen.
    ReleaseUpdateLocks();
    PasswordAnswer answer = PasswordAnswer::Cancelled;
    if (m_prompt) {
        if (std::optional<std::string> entered = m_prompt())
            answer = PasswordDigest(*entered) == Password ? PasswordAnswer::Right : PasswordAnswer::Wrong;
    }
    Unlocked = answer == PasswordAnswer::Right;
    return answer;
}

bool TSettings::Unlock(const std::function<void()> &onWrong)
{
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
