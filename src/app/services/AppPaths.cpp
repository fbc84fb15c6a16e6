#include "app/services/AppPaths.h"

#include "app/services/AppError.h"

#include "platform/ProgramFolder.h"
#include "platform/UserFolders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <stdexcept>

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
    if (program.exists(exeName + QStringLiteral(".lang")) || program.exists(QStringLiteral("IMAGES80.png")))
        return program.absolutePath();
    const QString installed = QDir::cleanPath(program.absoluteFilePath(QStringLiteral("../share/tallywise")));
    if (QFileInfo(installed).isDir())
        return installed;
    return program.absolutePath();
}

QString ResourceFile(const QString &name) { return QDir(ResourceDir()).filePath(name); }

QString UserDataDir(bool create)
{
    // The one resolver of the user's folders; platform::UserFolderError when none is usable.
    const QString base = QString::fromStdString(platform::UserFolder(platform::UserFolderKind::Data));
    const QString dir = QDir::cleanPath(base + QStringLiteral("/Tallywise"));
    if (create && !QDir().mkpath(dir))
        throw EAppError("Cannot create the data folder " + dir.toStdString());
    return dir;
}

void SetResourceDirOverride(const QString &dir) { g_resourceOverride = dir; }

} // namespace AppPaths
