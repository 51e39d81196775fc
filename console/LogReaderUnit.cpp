#include "console/LogReaderUnit.h"

#include "platform/TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <algorithm>

bool IsLogDay(const QString& day)
{
    if (day.size() != 8) return false;
    for (const QChar c : day) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return QDate::fromString(day, QStringLiteral("yyyyMMdd")).isValid();
}

TLogChunk ReadLogPage(const QString& folder, const QString& day, qint64 from, qint64 pageBytes)
{
    TLogChunk chunk;
    chunk.Next = std::max<qint64>(from, 0);
    if (!IsLogDay(day)) return chunk;
    QFile file(QDir(folder).filePath(day + QStringLiteral(".LOG")));
    if (!file.open(QIODevice::ReadOnly)) return chunk;
    chunk.Exists = true;

    const qint64 size = file.size();
    const bool tail = from < 0 || from > size;
    // From the end: the page before it, and the byte before the page, which
    // tells whether the page starts a line.
    const qint64 readFrom = tail ? std::max<qint64>(0, size - pageBytes - 1) : from;
    if (!file.seek(readFrom)) return chunk;
    const QByteArray bytes = file.read(std::min(tail ? size - readFrom : pageBytes, size - readFrom));

    qsizetype at = 0;
    if (tail && readFrom > 0) {
        // The cut first line is skipped.
        const qsizetype end = bytes.startsWith('\n') ? 0 : bytes.indexOf("\r\n");
        at = end < 0 ? bytes.size() : end + (bytes.startsWith('\n') ? 1 : 2);
    }
    QList<QByteArray> lines;
    for (;;) {
        const qsizetype end = bytes.indexOf("\r\n", at);
        if (end < 0) break;
        lines.append(bytes.mid(at, end - at));
        at = end + 2;
        if (!tail && lines.size() >= LogPageLines) break;
    }
    if (lines.isEmpty() && !tail && bytes.size() >= pageBytes) {
        // One line longer than a page: given cut, so the reader moves on.
        lines.append(bytes);
        at = bytes.size();
    }
    if (lines.size() > LogPageLines) lines = lines.mid(lines.size() - LogPageLines);
    for (const QByteArray& line : lines) chunk.Lines.append(FromAnsi(line));
    chunk.Next = readFrom + at;
    return chunk;
}
