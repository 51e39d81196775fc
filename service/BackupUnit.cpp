/*
 * Makes one backup. The database is copied through BackupDatabase, and the settings and pending
 * files are copied as they are. Everything goes into a dot-prefixed partial folder, which is
 * renamed to its timestamped name only once complete. Afterwards, folders whose names match the
 * backup pattern are pruned to the newest `keep`; the partial name never matches, so it is neither
 * counted nor deleted.
 */
#include "service/BackupUnit.h"

#include "platform/Errors.h"
#include "platform/StderrLine.h"
#include "records/DatabaseBackupUnit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace {

// Eight digits, a dash, six digits and an optional dash-number suffix.
const QRegularExpression BackupName(QStringLiteral("^\\d{8}-\\d{6}(-\\d+)?$"));

// A name not taken yet: a second backup in the same second gets "-1", ...
QString FreeName(const QDir& dir, const QDateTime& now)
{
    const QString base = now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    // When a base B is taken and so is B-1, the loop tries B-1 and then B-2, and returns B-2.
    for (int n = 1; dir.exists(name); ++n) name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name;
}

void DeleteOldBackups(const QDir& dir, int keep)
{
    QStringList backups;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (BackupName.match(name).hasMatch()) backups << name;
    }
    // Names sort by time.
    for (qsizetype i = 0; i + keep < backups.size(); ++i) {
        // Sorted by name, the oldest come first. With 16 matching folders and keep 14, the folders
        // at indices 0 and 1 are removed.
        QDir(dir.filePath(backups[i])).removeRecursively();
    }
}

} // namespace

QString RunBackup(const QString& dataDir, const QString& backupDir, const QDateTime& now, int keep)
{
    const QDir data(dataDir);
    QDir dir(backupDir);
    if (!dir.exists() && !QDir().mkpath(backupDir)) {
        throw EKeystelError(QStringLiteral("Cannot make the backup folder %1").arg(backupDir));
    }
    const QString name = FreeName(dir, now);
    // Written under a name that is not a backup's, then renamed: an
    // interrupted backup never counts as one.
    const QString partial = dir.filePath(QStringLiteral(".partial-") + name);
    // A leftover partial folder of the same name is cleared first, so that mkdir can succeed.
    QDir(partial).removeRecursively();
    if (!QDir().mkdir(partial)) {
        throw EKeystelError(QStringLiteral("Cannot make the backup folder %1").arg(partial));
    }
    try {
        const TResult database = BackupDatabase(data.filePath(QStringLiteral("Client.mdb")),
                                                QDir(partial).filePath(QStringLiteral("Client.mdb")));
        if (!database) throw EKeystelError(database.Message());
        // The settings, and the records the register could not take yet
        // (the store adds them from its pending file when it can).
        for (const QString& copied : {QStringLiteral("Option.ini"), QStringLiteral("Client.mdb-pending")}) {
            const QString file = data.filePath(copied);
            // A missing file is skipped; only a failed copy of an existing file aborts the backup.
            if (QFile::exists(file) && !QFile::copy(file, QDir(partial).filePath(copied))) {
                throw EKeystelError(QStringLiteral("Cannot copy %1 into %2").arg(file, partial));
            }
        }
        if (!dir.rename(QStringLiteral(".partial-") + name, name)) {
            throw EKeystelError(QStringLiteral("Cannot rename %1 to %2").arg(partial, name));
        }
    } catch (...) {
        // Any failure removes the partial folder and rethrows, so no half-made backup stays
        // behind.
        QDir(partial).removeRecursively();
        throw;
    }
    // Pruning runs only after the new backup stands, so the new backup counts among those kept.
    DeleteOldBackups(dir, keep);
    return dir.filePath(name);
}

int RunBackupCommand(const QString& dataDir, const QString& backupDir)
{
    try {
        const QString made = RunBackup(dataDir, backupDir, QDateTime::currentDateTime());
        std::printf("%s\n", QFile::encodeName(made).constData());
        return 0;
    } catch (const std::exception& e) {
        WriteStderrLine(TLinePriority::Error, QStringLiteral("备份失败: ") + QString::fromUtf8(e.what()));
        return 1;
    }
}
