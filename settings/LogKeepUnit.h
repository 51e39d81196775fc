#pragma once
// How many days of log the folder keeps: day files ("yyyymmdd.LOG") older
// than the days kept are removed, at start and when a new day's file begins.

#include "platform/DateTime.h"

#include <QString>
#include <QStringList>

// Removes the day files in `folder` named after a day before the last
// `keepDays` days, today included; `keepDays` 0 keeps every day. Files of
// other names are never touched. Gives one line for the log for each file
// removed, or that could not be removed: the caller writes them, since the
// log itself removes old files when its day changes.
QStringList RemoveOldDayLogs(const QString& folder, TDateTime today, int keepDays);
