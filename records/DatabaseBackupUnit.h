#pragma once
// A consistent copy of an SQLite database while the server may be writing
// it: SQLite's online backup copies one snapshot, never a file caught in the
// middle of a write (which a plain file copy of Client.mdb could be).

#include "platform/Result.h"

#include <QString>

// Copies the database at `source` into a new file `target` (which must not
// exist). A failure names the file and SQLite's message when the source
// cannot be read or the target written; a half-written target is removed.
TResult BackupDatabase(const QString& source, const QString& target);
