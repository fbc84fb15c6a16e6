// Small operating-system helpers of the tests that the program itself never needs.
#pragma once

#include <string>

namespace testsupport {

// Whether the tests run with root rights, which override file permissions and a tty's exclusive
// open: checks that rely on a refusal are skipped then.
bool RunningAsRoot();

// Gives the file to the user `uid` (needs root); throws std::runtime_error when that fails.
void ChangeOwner(const std::string &path, unsigned uid);

// Gives a symbolic link itself (not what it points to) to the user `uid` (needs root); throws.
void ChangeLinkOwner(const std::string &path, unsigned uid);

// Makes a named pipe (mode 0600); throws std::runtime_error when that fails.
void MakeFifo(const std::string &path);

// A new read-only descriptor of the file (the caller owns it); throws std::runtime_error.
int OpenForReading(const std::string &path);
// Whether the descriptor number is open in this process.
bool IsOpenDescriptor(int fd);
// Whether a read of the descriptor would find input now (does not wait).
bool HasInputWaiting(int fd);

// The process's file-creation mask (left as it is).
unsigned CurrentUmask();

} // namespace testsupport
