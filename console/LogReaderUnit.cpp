#include "console/LogReaderUnit.h"

#include "platform/TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>

bool IsLogDay(const QString& day)
{
    if (day.size() != 8) return false;
    for (const QChar c : day) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return QDate::fromString(day, QStringLiteral("yyyyMMdd")).isValid();
}

TLogChunk ReadLogLines(const QString& folder, const QString& day, int from, int limit)
{
    TLogChunk chunk;
    chunk.Next = from;
    if (!IsLogDay(day) || from < 0) return chunk;
    QFile file(QDir(folder).filePath(day + QStringLiteral(".LOG")));
    if (!file.open(QIODevice::ReadOnly)) return chunk;
    chunk.Exists = true;
    const QByteArray bytes = file.readAll();

    int line = 0;
    qsizetype start = 0;
    while (chunk.Lines.size() < limit) {
        const qsizetype end = bytes.indexOf("\r\n", start);
        if (end < 0) break;
        if (line >= from) {
            chunk.Lines.append(FromAnsi(bytes.mid(start, end - start)));
        }
        ++line;
        start = end + 2;
    }
    chunk.Next = std::max(from, line);
    return chunk;
}
