#pragma once
// Where the running program lies, and where the server keeps the files it
// writes (Option.ini, the day's log, Client.mdb).

#include <QString>

QString ExecutableDir();

// The folder of the server's files: the environment variable
// KEYSTEL_DATA_DIR when it is set and not empty (an installed service keeps
// its programs read-only and its files elsewhere), else the folder the build
// chose (the package's /var/lib/keystel), else ExecutableDir().
QString DataDir();
// DataDir() + "/" + name
QString DataFile(const QString& name);
