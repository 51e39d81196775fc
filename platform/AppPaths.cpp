#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

QString ExecutableDir()
{
    // /proc/self/exe works before (and without) a QCoreApplication.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

QString DataDir()
{
    // Read once per call with getenv: usable before a QCoreApplication.
    const char* dir = std::getenv("KEYSTEL_DATA_DIR");
    if (dir && *dir) return QDir(QFile::decodeName(dir)).absolutePath();
    if (const char* built = KEYSTEL_DATA_DIR_DEFAULT; *built) return QFile::decodeName(built);
    return ExecutableDir();
}

QString DataFile(const QString& name)
{
    return QDir(DataDir()).filePath(name);
}
