#pragma once
// keystel-server --backup DIR: one backup of the server's files into a new
// folder DIR/yyyymmdd-hhmmss, keeping the newest ones. Client.mdb is copied
// with SQLite's online backup (safe while cards are issued), Option.ini as
// it is. A backup folder appears whole or not at all.

#include <QDateTime>
#include <QString>

constexpr int BackupsKept = 14;

// Writes the backup of the files in `dataDir` and deletes the oldest backup
// folders beyond `keep` (only folders named like backups; nothing else in
// DIR is touched). Returns the new folder. Throws EKeystelError when
// Client.mdb cannot be copied or the folder not made; a missing Option.ini
// (none written yet) is no error.
QString RunBackup(const QString& dataDir, const QString& backupDir, const QDateTime& now, int keep = BackupsKept);

// keystel-server --backup DIR: the backup of the data folder's files into
// DIR; the folder made goes to stdout, an error to stderr (journal priority
// error). Returns the exit status: 0, or 1 when no backup was written.
int RunBackupCommand(const QString& dataDir, const QString& backupDir);
