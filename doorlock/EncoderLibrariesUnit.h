#pragma once
// Which encoder library files the running program loaded. They are linked
// by name, and the installed programs look for them first in the real
// encoder's folder, then among the simulated ones: the log says at start
// which files won, so that nobody has to guess whether the vendor's
// libraries are in use.

#include <QString>
#include <QStringList>

// The encoder libraries' file names, in the order the server links them.
QStringList EncoderLibraryNames();

// Full paths of the loaded shared objects whose file name is one of `names`,
// in load order.
QStringList LoadedLibraryFiles(const QStringList& names);

// The log line: "编码器库: <path>, <path>", or "编码器库: 未加载" when none
// is loaded.
QString EncoderLibrariesLogLine();
