// The one way the program and the CLI write a file: the bytes go to a temporary file in the same
// folder, which is synced and renamed over the target, and the folder is synced, so after a crash or
// power cut the file holds either its old or its new content, never a torn mix.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Throws std::runtime_error("Cannot write <path>: <reason>") and leaves the old file untouched on
// any failure. mode: permission bits of a newly created file.
void WriteFileAtomically(const std::string &path, std::string_view bytes, unsigned mode = 0644);

} // namespace platform
