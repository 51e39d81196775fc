#pragma once
// One line to stderr for whoever watches the process: the terminal, or the
// journal under systemd. When stderr is the journal (JOURNAL_STREAM names
// its device and inode) the line carries the sd-daemon "<N>" prefix, so that
// `journalctl -p warning` shows errors and warnings at their priority.

#include <QString>

enum class TLinePriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

void WriteStderrLine(TLinePriority priority, const QString& line);

// Whether stderr is the journal's stream; worked out once.
bool StderrIsJournal();
