// The settings store: a small typed key/value file that takes the place of the registry key
// "\Software\Tallywise\V1" of the current user.
//
// File: <config root>/Tallywise/V1.conf, the config root being $XDG_CONFIG_HOME (default ~/.config).
// One value per line, readable and editable by a person:
//     # comment
//     Company=string:Bakker & Zn.
//     InitialDrawer=int:150
// In string values a backslash is written as \\, a newline as \n, a carriage return as \r, a tab
// as \t and any other control character as \xHH;
// integers are signed 32-bit decimal. Value names are case-insensitive (as registry value names),
// the spelling of the first write is kept. A line that cannot be understood is skipped (and traced);
// the rest is read, and the line itself is written back unchanged so a hand edit is never lost.
//
// Writes are atomic: the whole file is written to a temporary file in the same folder, flushed to
// disk and renamed over the old one, so a crash never leaves a half-written file. A key opened for
// writing holds an exclusive lock (flock) on the settings folder until it is destroyed, so the
// program and tallywise-cli writing at the same time never drop each other's values.
#pragma once

#include "platform/FileDescriptor.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// An open key: the values of the file held in memory. Reads come from memory; writes change memory
// and mark the key dirty; Close() (or destruction) writes the file when something changed.
class SettingsKey {
public:
    using Value = std::variant<std::string, std::int32_t>;

    SettingsKey(std::string filePath, bool writable);
    ~SettingsKey(); // Close(), errors traced
    SettingsKey(const SettingsKey &) = delete;
    SettingsKey &operator=(const SettingsKey &) = delete;

    bool ValueExists(std::string_view name) const;
    // The value when it exists with that type; nullopt otherwise (absent, or of the other type).
    std::optional<std::string> ReadString(std::string_view name) const;
    std::optional<std::int32_t> ReadInteger(std::string_view name) const;
    // Booleans are integers 0/1; any non-zero integer reads as true.
    std::optional<bool> ReadBool(std::string_view name) const;
    std::vector<std::string> ValueNames() const;

    // Writes need a key opened for writing (std::logic_error otherwise).
    void WriteString(std::string_view name, std::string_view value);
    void WriteInteger(std::string_view name, std::int32_t value);
    void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
    void DeleteValue(std::string_view name);

    // Writes the file atomically when there are changes. Returns false (and traces why) when the
    // file could not be written; the changes stay pending.
    bool Close();
    // Why the last Close() failed ("Cannot write <path>: <reason>"); empty after a success.
    const std::string &CloseError() const { return m_closeError; }

    const std::string &FilePath() const { return m_path; }
    // The lines skipped while reading (1-based line numbers), for diagnostics.
    const std::vector<int> &SkippedLines() const { return m_skipped; }

    // Loads the file; false when it does not exist. A folder in its place throws NotAFileError
    // ("<path> is a folder"), as does any other file that is not a regular one; a file that cannot
    // be read (no permission, a link loop, a dangling link) throws EPlatformError
    // ("Cannot read <path>: <reason>").
    bool Load();
    // Makes Close() write the file even without changed values (a newly created key).
    void MarkDirty();

private:
    struct Entry {
        std::string name;
        Value value;
        std::string raw;    // the line as read, for comments and lines that were not understood
        bool isRaw = false; // defines no value
    };
    Entry *Find(std::string_view name);
    const Entry *Find(std::string_view name) const;

    std::string m_path;
    bool m_writable;
    bool m_dirty = false;
    std::vector<Entry> m_entries; // file order
    std::vector<int> m_skipped;
    std::string m_closeError;
    FileDescriptor m_lock; // the settings folder, locked while a writable key is open; closing unlocks

    friend class SettingsStore;
};

class SettingsStore {
public:
    // configRoot: the folder that holds "Tallywise/V1.conf"; empty = DefaultConfigRoot().
    explicit SettingsStore(std::string configRoot = {});

    // platform::UserFolder(UserFolderKind::Config): $XDG_CONFIG_HOME when absolute, else the home
    // folder's .config; throws platform::UserFolderError when there is no usable folder.
    static std::string DefaultConfigRoot();

    const std::string &ConfigRoot() const { return m_root; }
    // <root>/Tallywise/V1.conf
    std::string FilePath() const;

    // Opens the key for reading without creating it: nullptr when the file does not exist; a file
    // that cannot be read throws (SettingsKey::Load).
    std::unique_ptr<SettingsKey> OpenForRead() const;
    // Opens the key for writing: existing values are kept and Close() writes the file. With create
    // the folder and file are made when missing; without it a missing file gives nullptr. A file
    // that cannot be read throws (SettingsKey::Load), so nothing in it is lost by a rewrite.
    std::unique_ptr<SettingsKey> OpenForWrite(bool create = true) const;
    // Why the last OpenForWrite gave nullptr although create was asked for ("Cannot write <path>:
    // cannot create <folder>: <reason>").
    const std::string &OpenError() const { return m_openError; }

    // Escaping of string values in the file (exposed for tests).
    static std::string Escape(std::string_view text);
    static std::optional<std::string> Unescape(std::string_view text);

private:
    std::string m_root;
    mutable std::string m_openError;
};

} // namespace platform
