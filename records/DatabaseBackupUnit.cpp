#include "records/DatabaseBackupUnit.h"

#include <QFile>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace {

// One connection, closed on every path.
struct TConnectionHandle {
    sqlite3* Db = nullptr;
    ~TConnectionHandle() { sqlite3_close_v2(Db); }
};

// A writer holds the database for one card at most: wait that long.
constexpr int BusyWaitMs = 10000;

TResult Failure(const QString& what, const QString& path, sqlite3* db)
{
    return TResult::Failed(
        QStringLiteral("%1 %2: %3").arg(what, path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

// Copies every page of `from` into the new file `target` in one snapshot.
TResult CopyInto(sqlite3* from, const QString& source, const QString& target)
{
    TConnectionHandle to;
    if (sqlite3_open_v2(QFile::encodeName(target).constData(), &to.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr)
        != SQLITE_OK) {
        return Failure(QStringLiteral("Cannot create"), target, to.Db);
    }
    sqlite3_backup* backup = sqlite3_backup_init(to.Db, "main", from, "main");
    if (!backup) return Failure(QStringLiteral("Cannot back up into"), target, to.Db);
    // All pages in one step: one snapshot. A writer that holds the
    // source makes the step busy; it is tried again until the wait ends.
    int rc = SQLITE_OK;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BusyWaitMs);
    do {
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while ((rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < until);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        return TResult::Failed(
            QStringLiteral("Cannot back up %1 into %2: %3").arg(source, target, QString::fromUtf8(sqlite3_errstr(rc))));
    }
    return TResult::Done();
}

} // namespace

TResult BackupDatabase(const QString& source, const QString& target)
{
    if (QFile::exists(target)) return TResult::Failed(QStringLiteral("Backup target %1 exists").arg(target));
    TConnectionHandle from;
    // Read-only and never created: a missing register is an error here too.
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from.Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        return Failure(QStringLiteral("Cannot open"), source, from.Db);
    }
    sqlite3_busy_timeout(from.Db, BusyWaitMs);
    // Opening reads nothing yet: make sure it is a database before a target is made.
    if (sqlite3_exec(from.Db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Failure(QStringLiteral("Cannot read"), source, from.Db);
    }
    const TResult copied = CopyInto(from.Db, source, target);
    if (!copied) QFile::remove(target);
    return copied;
}
