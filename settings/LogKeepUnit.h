#pragma once
// How many days of log the folder keeps: day files ("yyyymmdd.LOG") older
// than the days kept are removed, at start and when a new day's file begins.

#include "platform/DateTime.h"

#include <QString>

class TLogFile;

// Removes the day files in `folder` named after a day before the last
// `keepDays` days, today included; `keepDays` 0 keeps every day. Each file
// removed, or that could not be removed, gets a line in the log given.
// Files of other names are never touched. Gives the number removed.
int RemoveOldDayLogs(const QString& folder, TDateTime today, int keepDays, TLogFile* log);
