#include "records/DatabaseBackupUnit.h"

#include "platform/Errors.h"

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

[[noreturn]] void Fail(const QString& what, const QString& path, sqlite3* db)
{
    throw EKeystelError(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory")));
}

// A writer holds the database for one card at most: wait that long.
constexpr int BusyWaitMs = 10000;

} // namespace

void BackupDatabase(const QString& source, const QString& target)
{
    if (QFile::exists(target)) {
        throw EKeystelError(QStringLiteral("Backup target %1 exists").arg(target));
    }
    TConnectionHandle from;
    // Read-only and never created: a missing register is an error here too.
    if (sqlite3_open_v2(QFile::encodeName(source).constData(), &from.Db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        Fail(QStringLiteral("Cannot open"), source, from.Db);
    }
    sqlite3_busy_timeout(from.Db, BusyWaitMs);
    // Opening reads nothing yet: make sure it is a database before a target is made.
    if (sqlite3_exec(from.Db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Fail(QStringLiteral("Cannot read"), source, from.Db);
    }

    bool done = false;
    try {
        TConnectionHandle to;
        if (sqlite3_open_v2(QFile::encodeName(target).constData(), &to.Db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            Fail(QStringLiteral("Cannot create"), target, to.Db);
        }
        sqlite3_backup* backup = sqlite3_backup_init(to.Db, "main", from.Db, "main");
        if (!backup) Fail(QStringLiteral("Cannot back up into"), target, to.Db);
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
            throw EKeystelError(QStringLiteral("Cannot back up %1 into %2: %3").arg(source, target, QString::fromUtf8(sqlite3_errstr(rc))));
        }
        done = true;
    } catch (...) {
        if (!done) QFile::remove(target);
        throw;
    }
}
