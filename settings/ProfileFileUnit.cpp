#include "settings/ProfileFileUnit.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {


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

// Splits the file's bytes into lines (see FileLines).
FileLines SplitLines(const QByteArray& all)
{
    FileLines lines;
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

enum class ReadResult { Read, Missing, Unreadable };

// Reads the whole file. An existing file that cannot be opened (no free
// descriptor, no read permission) or read to its end is Unreadable, never
// empty: a write must not take it for a file without keys.
ReadResult ReadWholeFile(const QString& fileName, QByteArray& bytes, struct stat& info)
{
    bytes.clear();
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    }
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[8192];
    while (whole) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) whole = false;
        if (got <= 0) break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    if (!whole || bytes.size() < info.st_size) { // short read
        bytes.clear();
        return ReadResult::Unreadable;
    }
    return ReadResult::Read;
}

// Lines for reading a value: a file that cannot be read gives defaults.
FileLines ReadLines(const QString& fileName)
{
    QByteArray bytes;
    struct stat info {};
    return ReadWholeFile(fileName, bytes, info) == ReadResult::Read ? SplitLines(bytes) : FileLines();
}

// Whether an existing file is closed to writing. The kernel's answer
// (access) does not bind root, which may write anything; so for root the
// owner's write bit decides, as it would for the owner: a file marked
// read-only stays read-only whoever runs the program.
bool WriteDenied(const QString& fileName, const struct stat& info)
{
    if (::access(QFile::encodeName(fileName).constData(), W_OK) != 0) return true;
    return ::geteuid() == 0 && (info.st_mode & S_IWUSR) == 0;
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
    if (bytes.size() <= MaxProfileValueBytes) return value;
    // Cut at a character boundary: a double-byte character that would
    // straddle the limit is left out whole.
    qsizetype cut = 0;
    while (cut < bytes.size()) {
        const unsigned char lead = static_cast<unsigned char>(bytes.at(cut));
        const qsizetype length = lead >= 0x81 && lead <= 0xFE ? 2 : 1;
        if (cut + length > MaxProfileValueBytes) break;
        cut += length;
    }
    return FromAnsi(bytes.left(cut));
}

[[noreturn]] void FailWrite(const QString& fileName)
{
    throw EWriteError(QStringLiteral("Unable to write to %1").arg(fileName));
}

// Replaces the file with `bytes` in one step: a temporary file in the same
// folder, written and synced, then renamed over the name, so a crash leaves
// the old file or the new one. A new file is made 0640 (the settings are no
// business of other users); a replaced one keeps its mode and owner.
bool ReplaceFile(const QString& fileName, const QByteArray& bytes, const struct stat* existing)
{
    const QByteArray path = QFile::encodeName(fileName);
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, existing ? existing->st_mode & 07777 : 0640) == 0;
    if (ok && existing && ::geteuid() == 0) {
        // Best effort: a file that ends up owned by root has lost nothing.
        [[maybe_unused]] const int chowned = ::fchown(fd, existing->st_uid, existing->st_gid);
    }
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (ok && left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) ok = false;
        else data += written, left -= std::size_t(written);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), path.constData()) == 0;
    if (!ok) ::unlink(temp.constData());
    return ok;
}

} // namespace

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& fallback, bool* cut)
{
    if (cut) *cut = false;
    const QStringList lines = ReadLines(fileName).Text;
    const Location at = Find(lines, section, key);
    if (at.KeyLine < 0) return fallback;
    QString k, value;
    KeyOfLine(lines[at.KeyLine], k, value);
    const QString whole = Unquote(value);
    const QString read = LimitBytes(whole);
    if (cut) *cut = read.size() != whole.size();
    return read;
}

QStringList ReadProfileKeys(const QString& fileName, const QString& section)
{
    const QStringList lines = ReadLines(fileName).Text;
    QStringList keys;
    bool inSection = false;
    for (const QString& line : lines) {
        const QString name = SectionName(line);
        if (!name.isNull()) {
            if (inSection) break; // the first matching section serves
            inSection = SameName(name, section);
            continue;
        }
        QString key, value;
        if (inSection && KeyOfLine(line, key, value)) keys << key;
    }
    return keys;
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
    WriteProfileStrings(fileName, section, {{key, value}});
}

void WriteProfileStrings(const QString& fileName, const QString& section, const QList<TProfileValue>& values)
{
    auto hasBreak = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    bool refused = hasBreak(section);
    for (const TProfileValue& v : values) refused = refused || hasBreak(v.Key) || hasBreak(v.Value);
    if (refused) {
        FailWrite(fileName);
    }
    std::lock_guard lock(ProfileWriteLock);

    // A settings file that is a link to one kept elsewhere stays a link: the
    // file it points to is the one replaced.
    const QFileInfo link(fileName);
    const QString target = link.isSymLink() && !link.canonicalFilePath().isEmpty() ? link.canonicalFilePath() : fileName;
    QByteArray bytes;
    struct stat info {};
    const ReadResult read = ReadWholeFile(target, bytes, info);
    // A file that is there but cannot be read whole is left as it is: writing
    // the keys into an empty copy would wipe every other setting.
    if (read == ReadResult::Unreadable || (read == ReadResult::Read && WriteDenied(target, info))) {
        FailWrite(fileName);
    }
    FileLines lines = SplitLines(bytes);
    // New lines end like the file's first line; a new file gets CR LF.
    QByteArray lineEnd = lines.Raw.isEmpty() ? QByteArray() : LineEndOf(lines.Raw.first());
    if (lineEnd.isEmpty()) lineEnd = "\r\n";
    auto endLine = [&](qsizetype i) {
        if (LineEndOf(lines.Raw[i]).isEmpty()) lines.Raw[i] += lineEnd;
    };

    // Each key as a write of its own would place it, one after the other.
    for (const TProfileValue& v : values) {
        const QByteArray keyLine = ToAnsi(v.Key + QLatin1Char('=') + v.Value);
        const QString keyText = FromAnsi(keyLine);
        const Location at = Find(lines.Text, section, v.Key);
        if (at.KeyLine >= 0) {
            lines.Raw[at.KeyLine] = keyLine + LineEndOf(lines.Raw[at.KeyLine]);
            lines.Text[at.KeyLine] = keyText;
        } else if (at.SectionLine >= 0) {
            endLine(at.LastLine);
            lines.Raw.insert(at.LastLine + 1, keyLine + lineEnd);
            lines.Text.insert(at.LastLine + 1, keyText);
        } else {
            if (!lines.Raw.isEmpty()) endLine(lines.Raw.size() - 1);
            const QByteArray header = ToAnsi(QLatin1Char('[') + section + QLatin1Char(']'));
            lines.Raw << header + lineEnd << keyLine + lineEnd;
            lines.Text << FromAnsi(header) << keyText;
        }
    }

    if (!ReplaceFile(target, lines.Raw.join(), read == ReadResult::Read ? &info : nullptr)) {
        FailWrite(fileName);
    }
}

void WriteProfileInteger(const QString& fileName, const QString& section, const QString& key, qint64 value)
{
    WriteProfileString(fileName, section, key, QString::number(value));
}

void WriteProfileBool(const QString& fileName, const QString& section, const QString& key, bool value)
{
    WriteProfileString(fileName, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
