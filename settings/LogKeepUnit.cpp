/*
 * Deletes the day log files in a folder that are older than the days kept, and returns one note
 * for each file removed or that could not be removed, for the caller to write to the log.
 */
#include "settings/LogKeepUnit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cmath>

QStringList RemoveOldDayLogs(const QString& folder, TDateTime today, int keepDays)
{
    QStringList notes;
    // Zero or less keeps every file and gives no notes.
    if (keepDays <= 0) return notes;
    // The oldest day kept, as its file name: names of this form sort as their days.
    const QString oldestKept =
        FormatDateTime(QStringLiteral("yyyymmdd"), std::floor(today) - (keepDays - 1)) + QStringLiteral(".LOG");
    static const QRegularExpression dayFile(QStringLiteral("^[0-9]{8}\\.LOG$"));
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.LOG")}, QDir::Files, QDir::Name)) {
        // With keepDays 3, the files of today and the two days before are kept; the names have
        // fixed-width digits, so comparing them as strings compares their days.
        if (!dayFile.match(name).hasMatch() || name >= oldestKept) continue;
        if (QFile::remove(dir.filePath(name))) {
            notes << QStringLiteral("已删除超过保留天数(%1天)的日志文件:%2").arg(keepDays).arg(name);
        } else {
            notes << QStringLiteral("无法删除超过保留天数的日志文件:%1").arg(name);
        }
    }
    return notes;
}
