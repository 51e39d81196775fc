#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

QString ExecutableDir()
{
    // /proc/self/exe works before (and without) a QCoreApplication.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString BesideExecutable(const QString& name)
{
    return QDir(ExecutableDir()).filePath(name);
}
