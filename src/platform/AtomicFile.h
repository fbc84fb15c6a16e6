// The one way the program and the CLI write a file: the bytes go to a temporary file in the same
// folder, which is synced and renamed over the target, and the folder is synced, so after a crash or
// power cut the file holds either its old or its new content, never a torn mix.
//
// What the target is decides how it is replaced:
// - a symbolic link (or a chain of them) is followed: the file it points to is replaced and the link
//   stays a link; a dangling link gets its file created; but a link in a sticky folder anyone may
//   write to (/tmp) that belongs neither to the writer nor to the folder's owner is not followed,
//   as the kernel's protected_symlinks rule has it for open(): another user may have planted it to
//   have this program replace a file of its choosing;
// - an existing regular file keeps its permission bits (and, where allowed, its owner and group);
// - an existing non-regular file (character device, FIFO, socket) is written into directly and never
//   replaced: `-o /dev/stdout` or `-o /dev/null` work, a device never turns into a regular file;
// - a link inside /proc (`/dev/stdout` -> /proc/self/fd/1 on a redirected regular file) is written
//   through, appending, because the open descriptor it stands for is the caller's real output.
#pragma once

#include "platform/FileDescriptor.h"

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Throws EPlatformError("Cannot write <path>: <reason>") and leaves the old file untouched on
// any failure. mode: permission bits of a newly created file (less the umask).
void WriteFileAtomically(const std::string &path, std::string_view bytes, unsigned mode = 0644);
// The same for a file that holds a secret (a password): it ends with mode 0600 whatever the mode of
// the file it replaces.
void WriteSecretFileAtomically(const std::string &path, std::string_view bytes);

// Several files written all or none, in two phases: Add() writes and syncs each temporary file (or
// opens a device target), so every failure that can be foreseen (missing folder, no permission, a
// full disk, a folder in the way) happens while nothing visible has changed; Commit() then writes the
// direct targets and renames the temporary files into place. A set destroyed without Commit() leaves
// every target as it was and removes its temporary files.
class AtomicFileSet {
public:
    AtomicFileSet() = default;
    ~AtomicFileSet();
    AtomicFileSet(const AtomicFileSet &) = delete;
    AtomicFileSet &operator=(const AtomicFileSet &) = delete;

    // Throws EPlatformError("Cannot write <path>: <reason>"); files added before stay pending.
    // secret: the file gets exactly `mode`, also when it replaces a file with other permissions.
    void Add(const std::string &path, std::string_view bytes, unsigned mode = 0644, bool secret = false);
    // Throws EPlatformError("Cannot write <path>: <reason>"). Direct targets are written first,
    // so a failing device stops the set before any file is replaced.
    void Commit();

private:
    struct Pending {
        std::string path;      // as the caller named it, for messages
        std::string target;    // the file replaced: path with its links followed
        std::string temp;      // temporary file beside target; empty for a direct target
        FileDescriptor direct; // the open device, FIFO or /proc target written in Commit()
        std::string bytes;     // what a direct target gets
    };
    std::vector<Pending> m_pending;
    bool m_committed = false;
};

} // namespace platform
