/*
 * Finds the program, resource and per-user data folders. ResourceDir tries, in order, the override
 * from SetResourceDirOverride, the program folder when it holds the resource marker files, a
 * ../share/tallywise folder beside it, then falls back to the program folder. UserDataDir follows
 * the XDG base rule.
 */
#include "app/startup/AppPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <stdexcept>

namespace AppPaths {
namespace {
// Empty means no override is set.
QString g_resourceOverride;
}

QString ProgramDir()
{
    // /proc/self/exe works before a QCoreApplication exists (--help, --version).
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Falls back to the working directory where /proc/self/exe is absent.
    return exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QDir::currentPath();
}

QString ResourceDir()
{
    if (!g_resourceOverride.isEmpty())
        return g_resourceOverride;
    const QDir program(ProgramDir());
    const QString exeName = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).completeBaseName();
    // Example: with the program in /usr/bin and neither marker file there, /usr/share/tallywise is
    // tried next.
    if (program.exists(exeName + QStringLiteral(".lang")) || program.exists(QStringLiteral("IMAGES80.png")))
        return program.absolutePath();
    const QString installed = QDir::cleanPath(program.absoluteFilePath(QStringLiteral("../share/tallywise")));
    if (QFileInfo(installed).isDir())
        return installed;
    return program.absolutePath();
}

QString ResourceFile(const QString &name)
{
    return QDir(ResourceDir()).filePath(name);
}

QString UserDataDir(bool create)
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))  // relative values are invalid by the XDG rules
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = QDir::cleanPath(base + QStringLiteral("/Tallywise"));
    // mkpath also succeeds when the folder already exists.
    if (create && !QDir().mkpath(dir))
        throw std::runtime_error("Cannot create the data folder " + dir.toStdString());
    return dir;
}

void SetResourceDirOverride(const QString &dir)
{
    g_resourceOverride = dir;
}

} // namespace AppPaths
