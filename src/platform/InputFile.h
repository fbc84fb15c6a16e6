// The one way the program and the CLI open a file to read it. A folder named where a file is
// expected is refused here, once for every reader, with "<path> is a folder": opened as a stream it
// reads as an empty or unreadable file, which each format then reported in its own misleading way
// (a read error, a corrupt file, a file without sections or header).
#pragma once

#include "platform/PlatformError.h"

#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <string>

namespace platform {

// A folder (or a link to one) where a file was expected.
class NotAFileError : public EPlatformError {
public:
    using EPlatformError::EPlatformError;
};

// Throws NotAFileError("<path> is a folder") when `path` names a folder (links followed), for readers
// that open the file by other means (a C library's own reader).
void RefuseFolder(const std::string &path);

// Whether a regular file stands at `path` that can be read: false when nothing is there (a missing
// file, or a file where a folder of the path should be). Anything else that is not a readable regular
// file throws, without opening anything that could block (a FIFO): NotAFileError ("<path> is a
// folder", "Cannot read <path>: it is not a regular file") or EPlatformError ("Cannot read
// <path>: <reason>", also for a link loop and "it is a link to a file that does not exist").
bool CheckReadableFile(const std::string &path);

// The first `count` bytes of the regular file at `path` (fewer when it is shorter), after
// CheckReadableFile; a missing file throws EPlatformError ("Cannot read <path>: <reason>") too.
std::string ReadFileStart(const std::string &path, std::size_t count);

// Opens `path` for binary reading. Throws NotAFileError("<path> is a folder") for a folder; any other
// failure (missing file, no permission) leaves the stream closed, so each reader keeps its own
// message for a file that cannot be opened.
std::ifstream OpenInputFile(const std::string &path);

} // namespace platform
