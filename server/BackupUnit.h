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
