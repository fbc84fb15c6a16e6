// The folders the program reads its bundled data from and writes its own files to.
//
// Bundled, read-only files (the dataset files) sit beside the executable in a build tree, or in
// <prefix>/share/tallywise when installed. Files the program creates or saves (the default
// "msdata.fdb", saved dataset files) live in the per-user data folder
// $XDG_DATA_HOME/Tallywise (default ~/.local/share/Tallywise).
#pragma once

#include <string>
#include <vector>

// <user data folder>/Tallywise: $XDG_DATA_HOME when absolute, else the home folder's .local/share
// (platform::UserFolder); throws platform::UserFolderError when no folder is usable. Not created here.
std::string UserDataFolder();

// The folder holding the bundled dataset files: the executable's folder when it holds
// "Denominations.dat", else <executable folder>/../share/tallywise. The environment variable
// TALLYWISE_DATA_DIR overrides both (used by tests and packaging checks).
std::string BundledDataFolder();

// Creates `folder` when needed and copies every file of `files` that is missing there from
// `sourceFolder`. Files already present are never touched (the user's edits stay). Returns the
// files copied; a file that cannot be copied raises EDataError naming it.
std::vector<std::string> SeedFolder(const std::string &folder, const std::string &sourceFolder,
                                    const std::vector<std::string> &files);
