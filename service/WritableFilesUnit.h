#pragma once
// The start-up check of the server's own files: whatever the running user
// cannot write would otherwise fail only at the first card (the counter in
// Option.ini, a record in Client.mdb, a log line).

#include <QString>
#include <QStringList>

// One line per problem, naming the file and the user; empty when the user
// can write the folder (the log, the settings' atomic replace, the store's
// journal) and each of the files that exists.
QStringList UnwritableFiles(const QString& folder, const QStringList& files);

// The name of the user the process runs as (its number when it has none).
QString RunningUserName();
