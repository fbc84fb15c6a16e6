#include "platform/SettingsStore.h"
#include "platform/PlatformError.h"

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "base/AsciiText.h"
#include "platform/PlatformTrace.h"
#include "platform/UserFolders.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kStringType = "string:";
constexpr std::string_view kIntType = "int:";
constexpr const char *kHeader = "# Tallywise settings: one value per line, Name=string:text or Name=int:number\n";

void CheckName(std::string_view name)
{
    if (name.empty())
        throw std::invalid_argument("Settings value name is empty");
    for (char c : name)
        if (c == '=' || static_cast<unsigned char>(c) < ' ' || c == '#')
            throw std::invalid_argument("Settings value name not allowed: " + std::string(name));
    if (name.front() == ' ' || name.back() == ' ')
        throw std::invalid_argument("Settings value name not allowed: " + std::string(name));
}

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// SettingsKey

SettingsKey::SettingsKey(std::string filePath, bool writable) : m_path(std::move(filePath)), m_writable(writable) {}

SettingsKey::~SettingsKey()
{
    Close(); // before m_lock goes: the file is written while the folder is still locked
}

bool SettingsKey::Load()
{
    // A folder in place of the file is an error to show, not "no settings yet": the defaults would
    // silently stand in for what the user set.
    // Only a missing file means "no settings yet". A file that is there but cannot be read (no
    // permission, a link loop or a dangling link, a FIFO or device) is an error: the defaults would
    // stand in for what the user set, and the program would open another database than the
    // configured one.
    if (!CheckReadableFile(m_path))
        return false;
    std::ifstream in = OpenInputFile(m_path);
    if (!in)
        throw EPlatformError("Cannot read " + m_path + ": " + std::strerror(errno));
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad())
        throw EPlatformError("Cannot read " + m_path + ": " + std::strerror(errno));
    const std::string text = buffer.str();

    m_entries.clear();
    m_skipped.clear();
    // Files saved by other editors are read as they meant them: a leading byte-order mark is
    // skipped, and LF, CR LF and a lone CR all end a line, so no CR is ever left inside a line
    // (it would be written back and read differently the next time).
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    int lineNumber = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++lineNumber;

        Entry raw{{}, {}, std::string(line), true};
        if (line.empty() || line.front() == '#') {
            if (!line.empty() && line != std::string_view(kHeader, std::strlen(kHeader) - 1))
                m_entries.push_back(std::move(raw));
            continue;
        }
        // Blanks around "=" and around a number are not part of anything; a text value keeps every
        // character after "string:". A line that starts with a blank is not a value line.
        const std::size_t eq = line.find('=');
        std::string_view name = eq == std::string_view::npos ? std::string_view{} : line.substr(0, eq);
        if (!name.empty() && name.front() != ' ' && name.front() != '\t')
            name = TrimBlanks(name);
        else
            name = {};
        std::string_view typed = eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1);
        typed.remove_prefix(std::min(typed.find_first_not_of(" \t"), typed.size()));
        std::optional<Value> value;
        if (!name.empty()) {
            if (typed.starts_with(kStringType)) {
                if (auto s = SettingsStore::Unescape(typed.substr(kStringType.size())))
                    value = std::move(*s);
            } else if (typed.starts_with(kIntType)) {
                std::string_view digits = TrimBlanks(typed.substr(kIntType.size()));
                std::int32_t number = 0;
                auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
                if (ec == std::errc() && ptr == digits.data() + digits.size() && !digits.empty())
                    value = number;
            }
        }
        if (!value || Find(name)) {
            platform::trace("Settings: " + m_path + ": line " + std::to_string(lineNumber) +
                            (value ? " repeats a value name, skipped" : " not understood, skipped"));
            m_skipped.push_back(lineNumber);
            m_entries.push_back(std::move(raw));
            continue;
        }
        m_entries.push_back(Entry{std::string(name), std::move(*value), {}, false});
    }
    return true;
}

SettingsKey::Entry *SettingsKey::Find(std::string_view name)
{
    for (auto &e : m_entries)
        if (!e.isRaw && SameAsciiNoCase(e.name, name))
            return &e;
    return nullptr;
}

const SettingsKey::Entry *SettingsKey::Find(std::string_view name) const
{
    for (const auto &e : m_entries)
        if (!e.isRaw && SameAsciiNoCase(e.name, name))
            return &e;
    return nullptr;
}

bool SettingsKey::ValueExists(std::string_view name) const { return Find(name) != nullptr; }

std::optional<std::string> SettingsKey::ReadString(std::string_view name) const
{
    const Entry *e = Find(name);
    if (!e || !std::holds_alternative<std::string>(e->value))
        return std::nullopt;
    return std::get<std::string>(e->value);
}

std::optional<std::int32_t> SettingsKey::ReadInteger(std::string_view name) const
{
    const Entry *e = Find(name);
    if (!e || !std::holds_alternative<std::int32_t>(e->value))
        return std::nullopt;
    return std::get<std::int32_t>(e->value);
}

std::optional<bool> SettingsKey::ReadBool(std::string_view name) const
{
    auto v = ReadInteger(name);
    if (!v)
        return std::nullopt;
    return *v != 0;
}

std::vector<std::string> SettingsKey::ValueNames() const
{
    std::vector<std::string> names;
    for (const auto &e : m_entries)
        if (!e.isRaw)
            names.push_back(e.name);
    return names;
}

void SettingsKey::WriteString(std::string_view name, std::string_view value)
{
    if (!m_writable)
        throw std::logic_error("Settings key opened for reading only");
    CheckName(name);
    if (Entry *e = Find(name)) {
        // The same value again changes nothing: no rewrite (and disk sync) for it.
        if (const auto *same = std::get_if<std::string>(&e->value); same && *same == value)
            return;
        e->value = std::string(value);
    } else {
        m_entries.push_back(Entry{std::string(name), std::string(value), {}, false});
    }
    m_dirty = true;
}

void SettingsKey::WriteInteger(std::string_view name, std::int32_t value)
{
    if (!m_writable)
        throw std::logic_error("Settings key opened for reading only");
    CheckName(name);
    if (Entry *e = Find(name)) {
        if (const auto *same = std::get_if<std::int32_t>(&e->value); same && *same == value)
            return;
        e->value = value;
    } else {
        m_entries.push_back(Entry{std::string(name), value, {}, false});
    }
    m_dirty = true;
}

void SettingsKey::DeleteValue(std::string_view name)
{
    if (!m_writable)
        throw std::logic_error("Settings key opened for reading only");
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (!it->isRaw && SameAsciiNoCase(it->name, name)) {
            m_entries.erase(it);
            m_dirty = true;
            return;
        }
}

void SettingsKey::MarkDirty() { m_dirty = true; }

bool SettingsKey::Close()
{
    if (!m_writable || !m_dirty)
        return true;
    std::string text = kHeader;
    for (const auto &e : m_entries) {
        if (e.isRaw)
            text += e.raw;
        else if (std::holds_alternative<std::string>(e.value))
            text += e.name + "=" + std::string(kStringType) + SettingsStore::Escape(std::get<std::string>(e.value));
        else
            text += e.name + "=" + std::string(kIntType) + std::to_string(std::get<std::int32_t>(e.value));
        text += '\n';
    }
    try {
        // Holds the password digest and the database password: the user's own, whatever the old mode.
        WriteSecretFileAtomically(m_path, text);
    } catch (const std::exception &e) {
        platform::trace(std::string("Settings: ") + e.what());
        m_closeError = e.what();
        return false;
    }
    m_closeError.clear();
    m_dirty = false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// SettingsStore

SettingsStore::SettingsStore(std::string configRoot)
    : m_root(configRoot.empty() ? DefaultConfigRoot() : std::move(configRoot))
{}

std::string SettingsStore::DefaultConfigRoot()
{
    // Throws UserFolderError when no usable folder is known, rather than writing under the current folder.
    return UserFolder(UserFolderKind::Config);
}

std::string SettingsStore::FilePath() const { return m_root + "/Tallywise/V1.conf"; }

std::unique_ptr<SettingsKey> SettingsStore::OpenForRead() const
{
    auto key = std::make_unique<SettingsKey>(FilePath(), false);
    if (!key->Load())
        return nullptr;
    return key;
}

std::unique_ptr<SettingsKey> SettingsStore::OpenForWrite(bool create) const
{
    const std::string path = FilePath();
    const std::string folder = std::filesystem::path(path).parent_path().string();
    auto key = std::make_unique<SettingsKey>(path, true);
    std::error_code ec;
    // Another writer finishes first: its values are then read below and kept. The wait is bounded
    // (a writer never holds a key for long), so a stuck lock costs a trace line, not a hang.
    auto lockFolder = [&]() {
        key->m_lock.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!key->m_lock)
            return;
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (::flock(key->m_lock.get(), LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            ::usleep(10000);
        }
        platform::trace("Settings: " + folder + " stays locked by another writer; writing anyway");
    };
    if (std::filesystem::is_directory(folder, ec))
        lockFolder();
    // A file that is there but cannot be read throws: rewriting it would lose what it holds.
    if (key->Load())
        return key;
    if (!create)
        return nullptr;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        m_openError = "Cannot write " + path + ": cannot create " + folder + ": " + ec.message();
        platform::trace("Settings: " + m_openError);
        return nullptr;
    }
    if (!key->m_lock) {
        lockFolder();
        // Someone may have written the file while the folder was being made.
        key->Load();
    }
    key->MarkDirty(); // a created key exists even before a value is written
    return key;
}

std::string SettingsStore::Escape(std::string_view text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::optional<std::string> SettingsStore::Unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            unsigned value = 0;
            for (int k = 1; k <= 2; ++k) {
                if (i + static_cast<std::size_t>(k) >= text.size())
                    return std::nullopt;
                const char h = text[i + static_cast<std::size_t>(k)];
                const int digit = HexDigitValue(static_cast<unsigned char>(h));
                if (digit < 0)
                    return std::nullopt;
                value = (value << 4) | static_cast<unsigned>(digit);
            }
            out += static_cast<char>(value);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

} // namespace platform
