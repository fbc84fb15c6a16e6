/*
 * Resolves the program's folders. ProgramDir asks the platform layer for the executable's folder,
 * and ResourceDir picks the resource folder from it. Once a test sets an override, ResourceDir and
 * every later ResourceFile call follow it.
 */
#include "app/services/AppPaths.h"

#include "platform/ProgramFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace AppPaths {
namespace {
QString g_resourceOverride;
}

QString ProgramDir()
{
    // Works before a QCoreApplication exists (--help, --version); the current folder when unknown.
    return QString::fromStdString(platform::ExecutableFolder().string());
}

QString ResourceDir()
{
    if (!g_resourceOverride.isEmpty())
        return g_resourceOverride;
    const QDir program(ProgramDir());
    const QString exeName = QFileInfo(QString::fromStdString(platform::ExecutablePath().string())).completeBaseName();
    // A build tree holds the translation file or the icon strip beside the executable, so that
    // folder is used as it is.
    if (program.exists(exeName + QStringLiteral(".lang")) || program.exists(QStringLiteral("IMAGES80.png")))
        return program.absolutePath();
    // An installed layout: an executable in /usr/bin gives /usr/share/tallywise.
    const QString installed = QDir::cleanPath(program.absoluteFilePath(QStringLiteral("../share/tallywise")));
    if (QFileInfo(installed).isDir())
        return installed;
    return program.absolutePath();
}

QString ResourceFile(const QString &name) { return QDir(ResourceDir()).filePath(name); }

void SetResourceDirOverride(const QString &dir) { g_resourceOverride = dir; }

} // namespace AppPaths
