// Standard output as a command's result: a write that failed (a full disk, /dev/full, a broken
// network file system) must turn into a failure, not into a success with a cut-off file. The C++
// and C streams hold what was printed in a buffer, so the failure often shows only when the buffer
// is flushed, and some file systems report it only when the file is closed; and a failed write of
// the C streams keeps no reason. So std::cout gets a buffer of ours that writes to descriptor 1
// and keeps the reason of the first failed write.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Gives std::cout the buffer described above (once; what was printed before is flushed first).
void TakeOverStandardOutput();
// Flushes std::cout and stdout; the reason ("No space left on device") when a write so far failed.
std::optional<std::string> FlushStandardOutput();
// Drops what is still held for standard output and forgets a failed write, once that failure has
// been reported another way.
void DiscardStandardOutput();
// FlushStandardOutput(), then closes standard output, so a failure the file system reports only at
// close shows too; descriptor 1 then reads /dev/null, so nothing opened later takes its number.
std::optional<std::string> CloseStandardOutput();

} // namespace platform
