#pragma once
// Where the running program lies: every file of the server sits beside it.

#include <QString>

QString ExecutableDir();
// ExecutableDir() + "/" + name
QString BesideExecutable(const QString& name);
