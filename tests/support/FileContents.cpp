/*
 * Reads back files the code under test wrote: raw bytes, the log split into CR LF lines, decoded
 * with FromAnsi and stripped of time stamps, and settings lines trimmed. All reading goes through
 * FileBytes, so a missing file reads as empty.
 */
#include "FileContents.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// "yyyy-mm-dd hh:nn:ss " in front of every message the log writes.
constexpr int StampLength = 20;

bool IsStamped(const QString& line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
    return stamp.match(line).hasMatch();
}

// The log's lines, each ended by CR LF.
QStringList LogLines(const QString& logFile)
{
    // A file ending in CR LF splits into an empty last entry, which is checked and dropped; a
    // missing file gives one empty entry, hence no lines.
    QStringList lines = FromAnsi(FileBytes(logFile)).split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.last().isEmpty()) << logFile.toStdString() << ": last line not ended by CR LF";
    lines.removeLast();
    return lines;
}

} // namespace

QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void SetFileBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // ASSERT leaves only this function on failure; the calling test carries on unless it checks
    // for a fatal failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

QStringList LogMessages(const QString& logFile)
{
    QStringList messages;
    for (const QString& line : LogLines(logFile)) {
        EXPECT_TRUE(IsStamped(line)) << "no time stamp: " << line.toStdString();
        // The 20 characters cut are the stamp and its trailing space; an unstamped line is still
        // cut, after the failure above.
        messages << line.mid(StampLength);
    }
    return messages;
}

QStringList LogMessageLines(const QString& logFile)
{
    const QStringList lines = LogLines(logFile);
    if (!lines.isEmpty()) {
        EXPECT_TRUE(IsStamped(lines.first())) << "no time stamp: " << lines.first().toStdString();
    }
    QStringList messages;
    for (const QString& line : lines) {
        if (IsStamped(line)) messages << line.mid(StampLength);
        else if (!line.isEmpty()) messages << line;
    }
    return messages;
}

QStringList FileLines(const QString& fileName)
{
    QStringList lines = FromAnsi(FileBytes(fileName)).split(QLatin1Char('\n'));
    // trimmed also removes the CR that a CR LF file leaves at each line's end after splitting on
    // LF.
    for (QString& line : lines) line = line.trimmed();
    lines.removeAll(QString());
    return lines;
}
