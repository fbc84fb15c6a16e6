// The folders the desktop program uses.
//  * Resources (the .lang file, icon strips, bundled dataset files) are read from the program's
//    own folder in a build tree, or from share/tallywise beside the installed bin folder.
//  * Files the program creates (the default database, saved dataset files) go to the per-user
//    data folder $XDG_DATA_HOME/Tallywise (default ~/.local/share/Tallywise).
#pragma once

#include <QtCore/QString>

namespace AppPaths {

// The folder of the running executable.
QString ProgramDir();
// Where the read-only resources lie: the program's folder when it holds the translation file or
// the icon strip, else <prefix>/share/tallywise when that exists, else the program's folder.
QString ResourceDir();
// A resource file's full path (it need not exist).
QString ResourceFile(const QString &name);

// Tests point the resource folder elsewhere; an empty path restores the default.
void SetResourceDirOverride(const QString &dir);

} // namespace AppPaths
