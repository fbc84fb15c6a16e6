// Character-device nodes for tests of code that must write into a device rather than replace it.
// A node made in a test's own folder stands in for /dev/null or /dev/full, so a fault in the code
// under test can never replace the system's own device.
#pragma once

#include <string>

namespace testsupport {

enum class MemoryDevice { Null, Full };

// Makes a node of the device at path (mode 0666). False when the process may not make device nodes
// (not root); throws std::runtime_error on any other failure.
bool MakeMemoryDevice(const std::string &path, MemoryDevice device);

// Whether path (not followed if a link) is a character device, a FIFO, a symbolic link.
bool IsCharacterDevice(const std::string &path);
bool IsFifo(const std::string &path);

} // namespace testsupport
