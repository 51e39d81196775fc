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

// The UTF-8 byte-order mark: a file that begins with it was saved as UTF-8.
const QByteArray Utf8Bom("\xEF\xBB\xBF");

QString LimitBytes(const QString& value, bool utf8)
{
    const QByteArray bytes = utf8 ? value.toUtf8() : ToAnsi(value);
    if (bytes.size() <= MaxProfileValueBytes) return value;
    // Cut at a character boundary: a character that would straddle the
    // limit is left out whole.
    if (utf8) {
        qsizetype cut = MaxProfileValueBytes;
        while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80) --cut;
        return QString::fromUtf8(bytes.left(cut));
    }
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

TProfileText::TProfileText(const QByteArray& bytes)
{
    m_utf8 = bytes.startsWith(Utf8Bom);
    m_utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype newline = bytes.indexOf('\n', start);
        const qsizetype end = newline < 0 ? bytes.size() : newline + 1;
        QByteArray line = bytes.mid(start, end - start);
        m_raw << line;
        if (start == 0 && m_utf8) line.remove(0, Utf8Bom.size());
        if (line.endsWith('\n')) line.chop(1);
        if (line.endsWith('\r')) line.chop(1);
        m_text << Decode(line);
        start = end;
    }
}

TProfileText TProfileText::FromFile(const QString& fileName)
{
    QByteArray bytes;
    struct stat info {};
    return ReadWholeFile(fileName, bytes, info) == ReadResult::Read ? TProfileText(bytes) : TProfileText();
}

QString TProfileText::Decode(const QByteArray& bytes) const
{
    return m_utf8 ? QString::fromUtf8(bytes) : FromAnsi(bytes);
}

QByteArray TProfileText::Encode(const QString& text) const
{
    return m_utf8 ? text.toUtf8() : ToAnsi(text);
}

QString TProfileText::ReadString(const QString& section, const QString& key, const QString& fallback, bool* cut) const
{
    if (cut) *cut = false;
    const Location at = Find(m_text, section, key);
    if (at.KeyLine < 0) return fallback;
    QString k, value;
    KeyOfLine(m_text[at.KeyLine], k, value);
    const QString whole = Unquote(value);
    const QString read = LimitBytes(whole, m_utf8);
    if (cut) *cut = read.size() != whole.size();
    return read;
}

QStringList TProfileText::ReadKeys(const QString& section) const
{
    QStringList keys;
    bool inSection = false;
    for (const QString& line : m_text) {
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

int TProfileText::ReadInteger(const QString& section, const QString& key, int fallback) const
{
    const QString text = ReadString(section, key, QString());
    return text.isNull() ? fallback : StrToIntDef(text, fallback);
}

bool TProfileText::ReadBool(const QString& section, const QString& key, bool fallback) const
{
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

QList<TProfileText::TSection> TProfileText::Sections() const
{
    QList<TSection> sections;
    for (const QString& line : m_text) {
        const QString name = SectionName(line);
        if (!name.isNull()) {
            sections.append({name, {}});
            continue;
        }
        QString key, value;
        if (!KeyOfLine(line, key, value)) continue;
        if (sections.isEmpty()) sections.append({QString(), {}}); // keys before any section
        sections.last().Keys << key;
    }
    return sections;
}

bool TProfileText::Write(const QString& section, const QList<TProfileValue>& values)
{
    auto hasBreak = [](const QString& text) {
        return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    };
    bool refused = hasBreak(section);
    for (const TProfileValue& v : values) refused = refused || hasBreak(v.Key) || hasBreak(v.Value);
    if (refused) return false;

    // New lines end like the file's first line; a new file gets CR LF.
    QByteArray lineEnd = m_raw.isEmpty() ? QByteArray() : LineEndOf(m_raw.first());
    if (lineEnd.isEmpty()) lineEnd = "\r\n";
    auto endLine = [&](qsizetype i) {
        if (LineEndOf(m_raw[i]).isEmpty()) m_raw[i] += lineEnd;
    };

    // Each key as a write of its own would place it, one after the other.
    for (const TProfileValue& v : values) {
        const QByteArray keyLine = Encode(v.Key + QLatin1Char('=') + v.Value);
        const QString keyText = Decode(keyLine);
        const Location at = Find(m_text, section, v.Key);
        if (at.KeyLine >= 0) {
            // The first line of a UTF-8 file keeps its byte-order mark.
            const QByteArray mark = at.KeyLine == 0 && m_utf8 ? Utf8Bom : QByteArray();
            m_raw[at.KeyLine] = mark + keyLine + LineEndOf(m_raw[at.KeyLine]);
            m_text[at.KeyLine] = keyText;
        } else if (at.SectionLine >= 0) {
            endLine(at.LastLine);
            m_raw.insert(at.LastLine + 1, keyLine + lineEnd);
            m_text.insert(at.LastLine + 1, keyText);
        } else {
            if (!m_raw.isEmpty()) endLine(m_raw.size() - 1);
            const QByteArray header = Encode(QLatin1Char('[') + section + QLatin1Char(']'));
            m_raw << header + lineEnd << keyLine + lineEnd;
            m_text << Decode(header) << keyText;
        }
    }
    return true;
}

QByteArray TProfileText::Bytes() const
{
    return m_raw.join();
}

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& fallback, bool* cut)
{
    return TProfileText::FromFile(fileName).ReadString(section, key, fallback, cut);
}

QStringList ReadProfileKeys(const QString& fileName, const QString& section)
{
    return TProfileText::FromFile(fileName).ReadKeys(section);
}

int ReadProfileInteger(const QString& fileName, const QString& section, const QString& key, int fallback)
{
    return TProfileText::FromFile(fileName).ReadInteger(section, key, fallback);
}

bool ReadProfileBool(const QString& fileName, const QString& section, const QString& key, bool fallback)
{
    return TProfileText::FromFile(fileName).ReadBool(section, key, fallback);
}

void WriteProfileString(const QString& fileName, const QString& section, const QString& key, const QString& value)
{
    WriteProfileStrings(fileName, section, {{key, value}});
}

void WriteProfileStrings(const QString& fileName, const QString& section, const QList<TProfileValue>& values)
{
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
    TProfileText text(bytes);
    if (!text.Write(section, values)) { // a line break
        FailWrite(fileName);
    }
    if (!ReplaceFile(target, text.Bytes(), read == ReadResult::Read ? &info : nullptr)) {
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
