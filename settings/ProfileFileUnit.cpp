#include "settings/ProfileFileUnit.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <mutex>
#include <unistd.h>

namespace {

constexpr int MaxValueBytes = 2047;

// One lock for every profile write of the process: writes are rare, and a
// read-modify-write of one file must not interleave with another.
std::mutex ProfileWriteLock;

// The file's lines as they lie on disk, each with its own line end (the
// last may have none), and the same lines decoded without their ends. A write
// changes only the line it names, so every other line keeps its bytes, even
// bytes that are no GBK text and LF line ends.
struct FileLines {
    QList<QByteArray> Raw;
    QStringList Text;
};

FileLines ReadLines(const QString& fileName, bool* exists = nullptr)
{
    FileLines lines;
    QFile file(fileName);
    if (exists) *exists = file.exists();
    if (!file.open(QIODevice::ReadOnly)) {
        return lines;
    }
    const QByteArray all = file.readAll();
    qsizetype start = 0;
    while (start < all.size()) {
        const qsizetype newline = all.indexOf('\n', start);
        const qsizetype end = newline < 0 ? all.size() : newline + 1;
        QByteArray line = all.mid(start, end - start);
        lines.Raw << line;
        if (line.endsWith('\n')) line.chop(1);
        if (line.endsWith('\r')) line.chop(1);
        lines.Text << FromAnsi(line);
        start = end;
    }
    return lines;
}

QByteArray LineEndOf(const QByteArray& line)
{
    return line.endsWith("\r\n") ? QByteArray("\r\n") : line.endsWith('\n') ? QByteArray("\n") : QByteArray();
}

// The section name of a "[name]" line, or a null string for other lines.
QString SectionName(const QString& line)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('['))) return QString();
    const int close = int(trimmed.indexOf(QLatin1Char(']')));
    const QString name = close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
    return name.trimmed().isNull() ? QStringLiteral("") : name.trimmed();
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool KeyOfLine(const QString& line, QString& key, QString& value)
{
    const int equals = int(line.indexOf(QLatin1Char('=')));
    if (equals < 0 || !SectionName(line).isNull()) return false;
    key = line.left(equals).trimmed();
    value = line.mid(equals + 1).trimmed();
    return true;
}

struct Location {
    int SectionLine = -1; // index of the "[section]" line
    int KeyLine = -1;     // index of the key's line
    int LastLine = -1;    // last non-blank line of the section
};

Location Find(const QStringList& lines, const QString& section, const QString& key)
{
    Location at;
    for (int i = 0; i < lines.size(); ++i) {
        const QString name = SectionName(lines[i]);
        if (!name.isNull()) {
            if (at.SectionLine >= 0) break; // the first matching section serves
            if (SameName(name, section)) at.SectionLine = at.LastLine = i;
            continue;
        }
        if (at.SectionLine < 0) continue;
        if (!lines[i].trimmed().isEmpty()) at.LastLine = i;
        QString k, v;
        if (at.KeyLine < 0 && KeyOfLine(lines[i], k, v) && SameName(k, key)) at.KeyLine = i;
    }
    return at;
}

QString Unquote(const QString& value)
{
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\''))))) {
        return value.mid(1, value.size() - 2);
    }
    return value;
}

QString LimitBytes(const QString& value)
{
    const QByteArray bytes = ToAnsi(value);
    if (bytes.size() <= MaxValueBytes) return value;
    // Cut at a character boundary: a double-byte character that would
    // straddle the limit is left out whole.
    qsizetype cut = 0;
    while (cut < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes.at(cut));
        const qsizetype length = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
        if (cut + length > MaxValueBytes) break;
        cut += length;
    }
    return FromAnsi(bytes.left(cut));
}

[[noreturn]] void FailWrite(const QString& fileName)
{
    throw EWriteError(QStringLiteral("Unable to write to %1").arg(fileName));
}

} // namespace

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& fallback)
{
    const QStringList lines = ReadLines(fileName).Text;
    const Location at = Find(lines, section, key);
    if (at.KeyLine < 0) return fallback;
    QString k, value;
    KeyOfLine(lines[at.KeyLine], k, value);
    return LimitBytes(Unquote(value));
}

int ReadProfileInteger(const QString& fileName, const QString& section, const QString& key, int fallback)
{
    const QString text = ReadProfileString(fileName, section, key, QString());
    return text.isNull() ? fallback : StrToIntDef(text, fallback);
}

bool ReadProfileBool(const QString& fileName, const QString& section, const QString& key, bool fallback)
{
    return ReadProfileInteger(fileName, section, key, fallback ? 1 : 0) != 0;
}

void WriteProfileString(const QString& fileName, const QString& section, const QString& key, const QString& value)
{
    auto hasBreak = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    if (hasBreak(value) || hasBreak(section) || hasBreak(key)) {
        FailWrite(fileName);
    }
    std::lock_guard lock(ProfileWriteLock);

    bool exists = false;
    FileLines lines = ReadLines(fileName, &exists);
    if (exists && ::access(QFile::encodeName(fileName).constData(), W_OK) != 0) {
        FailWrite(fileName); // a read-only file stays as it is
    }
    // New lines end like the file's first line; a new file gets CR LF.
    QByteArray lineEnd = lines.Raw.isEmpty() ? QByteArray() : LineEndOf(lines.Raw.first());
    if (lineEnd.isEmpty()) lineEnd = "\r\n";
    auto endLine = [&](qsizetype i) {
        if (LineEndOf(lines.Raw[i]).isEmpty()) lines.Raw[i] += lineEnd;
    };

    const QByteArray keyLine = ToAnsi(key + QLatin1Char('=') + value);
    const Location at = Find(lines.Text, section, key);
    if (at.KeyLine >= 0) {
        lines.Raw[at.KeyLine] = keyLine + LineEndOf(lines.Raw[at.KeyLine]);
    } else if (at.SectionLine >= 0) {
        endLine(at.LastLine);
        lines.Raw.insert(at.LastLine + 1, keyLine + lineEnd);
    } else {
        if (!lines.Raw.isEmpty()) endLine(lines.Raw.size() - 1);
        lines.Raw << ToAnsi(QLatin1Char('[') + section + QLatin1Char(']')) + lineEnd << keyLine + lineEnd;
    }

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) FailWrite(fileName);
    const QByteArray bytes = lines.Raw.join();
    if (file.write(bytes) != bytes.size() || !file.commit()) FailWrite(fileName);
}

void WriteProfileInteger(const QString& fileName, const QString& section, const QString& key, qint64 value)
{
    WriteProfileString(fileName, section, key, QString::number(value));
}

void WriteProfileBool(const QString& fileName, const QString& section, const QString& key, bool value)
{
    WriteProfileString(fileName, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
