// The recovery file of an open counting: while a counting is open its whole state is kept on disk,
// rewritten atomically after every change and removed when the counting is finalised or
// cancelled, so a crash, power cut or kill loses nothing that was counted or typed.
//
// Format (text, UTF-8, LF line ends), version 1, or 2 when the Expected record is there:
//   Tallywise open counting 1
//   When <days since 30-12-1899, shortest round-trip form>
//   Currency <text>          Till <text>          Employee <id>          Expected <text>
//   Result <currency text> <total> <info word 1> <info word 2>
//   Item <i> <value> <flags> <weight> <count> <group size> <variant>      (items 1..63 not all zero)
//   Line <section> <number> <flags> <unit value> <quantity> <line total> <piece value>
//        <piece section> <top> <caption text> <quantity text> <amount text>
//   Checksum <SHA-1 of every byte before this line, 40 hex digits>
// A <text> is "'" followed by the text with "%", blanks, control characters and DEL written as
// %XX, so every record is one line of blank-separated words. Readers refuse any other version.
#pragma once

#include "counting/CountSheet.h"

#include "counting/CountingError.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace counting {

// A recovery file that is not one: wrong header or version, a bad checksum, a malformed record.
class ERecoveryDamaged : public ECountingError {
public:
    using ECountingError::ECountingError;
};

std::string EncodeRecovery(const OpenCounting &counting);
// ERecoveryDamaged naming what is wrong.
OpenCounting DecodeRecovery(std::string_view bytes);

class RecoveryFile {
public:
    explicit RecoveryFile(std::string path);
    // $XDG_STATE_HOME/Tallywise/OpenCounting.recovery ($XDG_STATE_HOME when set and absolute,
    // else $HOME/.local/state).
    static std::string DefaultPath();

    const std::string &Path() const { return m_path; }

    // Writes the state atomically (creating the folder); std::runtime_error when it cannot.
    void Save(const OpenCounting &counting) const;

    enum class Status { None, Loaded, Damaged };
    struct LoadResult {
        Status State = Status::None;
        std::optional<OpenCounting> Counting; // when Loaded
        std::string Problem;                  // when Damaged: what is wrong
    };
    // Reads the file; a missing file is None. Never throws for a damaged or unreadable file.
    LoadResult Load() const;
    // Renames a damaged file out of the way ("<path>.damaged", "<path>.damaged-2", ...) and
    // returns the new name.
    std::string SetAside() const;
    // Removes the file and any temporary file an interrupted write left beside it.
    void Remove() const;
    bool Exists() const;

private:
    std::string m_path;
};

} // namespace counting
