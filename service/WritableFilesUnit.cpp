#include "service/WritableFilesUnit.h"

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As the settings writer judges it: for root, which the kernel lets write
// anything, a file without its owner's write bit counts as read-only.
bool Writable(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (::access(name.constData(), W_OK) != 0) return false;
    struct stat info = {};
    if (::geteuid() == 0 && ::stat(name.constData(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        return (info.st_mode & S_IWUSR) != 0;
    }
    return true;
}

QString Problem(const QString& path)
{
    return QStringLiteral("运行用户%1不能写入%2").arg(RunningUserName(), path);
}

} // namespace

QString RunningUserName()
{
    const uid_t uid = ::geteuid();
    struct passwd entry = {};
    struct passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(uid);
}

QStringList UnwritableFiles(const QString& folder, const QStringList& files)
{
    QStringList problems;
    if (!Writable(folder)) problems << Problem(folder);
    for (const QString& file : files) {
        if (QFile::exists(file) && !Writable(file)) problems << Problem(file);
    }
    return problems;
}
