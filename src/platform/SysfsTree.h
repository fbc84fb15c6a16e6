// Small helpers for reading a sysfs tree (the real /sys or a fake tree in tests).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::sysfs {

// Contents of an attribute file without its trailing newline; nullopt when it cannot be read.
std::optional<std::string> ReadAttribute(const std::string &path);
// KEY=VALUE lines of a uevent file.
std::map<std::string, std::string> ReadUevent(const std::string &path);
// Whether this process may list the directory and reach what it holds.
bool CanList(const std::string &path);
// Entry names of a directory, sorted; empty when it cannot be read.
std::vector<std::string> ListDirectory(const std::string &path);
// The canonical path a link leads to; nullopt when it does not resolve.
std::optional<std::string> Resolve(const std::string &path);
// Walks from `dir` towards `root` and returns the first folder holding `marker` (e.g. the USB
// device folder holding "idVendor"); nullopt when there is none below the root.
std::optional<std::string> FindAncestorWith(const std::string &dir, const std::string &marker, const std::string &root);

} // namespace platform::sysfs
