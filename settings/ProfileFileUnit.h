#pragma once
// Option.ini access with the semantics of the Windows profile functions:
// section and key names match without regard to letter case, values are
// trimmed (and one pair of surrounding quotes dropped), at most 2047 bytes of
// a value are read, and a write replaces the key in place, adds a missing key
// to its section, adds a missing section or creates the file. Text is GBK.
//
// Writes of one file are serialised in the process, and each write replaces
// the file atomically, so a crash never leaves a half-written file.
//
// A file that begins with a UTF-8 byte-order mark was saved as UTF-8 by its
// editor (Notepad writes one): it is read as UTF-8, the mark is not part of
// the first line, and a write keeps the mark and writes UTF-8 into it, so
// the file stays one encoding. Every other file is GBK.

#include <QList>
#include <QString>
#include <QStringList>

struct TProfileValue {
    QString Key;
    QString Value;
};

// A settings file's content held in memory, read and changed by the rules
// above: what the functions below do to the file, without the file.
class TProfileText {
public:
    explicit TProfileText(const QByteArray& bytes = QByteArray());
    // A missing file, or one that cannot be read whole, holds nothing.
    static TProfileText FromFile(const QString& fileName);

    QString ReadString(const QString& section, const QString& key, const QString& fallback, bool* cut = nullptr) const;
    QStringList ReadKeys(const QString& section) const;
    int ReadInteger(const QString& section, const QString& key, int fallback) const;
    bool ReadBool(const QString& section, const QString& key, bool fallback) const;
    // The change WriteProfileStrings makes. False, and nothing changed, when
    // a name or value holds a line break.
    bool Write(const QString& section, const QList<TProfileValue>& values);
    QByteArray Bytes() const;

    // The file's layout, for checks of it: each section header in the
    // file's order (a name given twice comes twice) with the names of its
    // keys as written; keys before the first header come under a null name.
    struct TSection {
        QString Name;
        QStringList Keys;
    };
    QList<TSection> Sections() const;
    // Whether the file begins with a UTF-16 byte-order mark (Notepad's
    // "Unicode"): this layer reads no section of such a file.
    bool Utf16() const { return m_utf16; }

private:
    QString Decode(const QByteArray& bytes) const;
    QByteArray Encode(const QString& text) const;

    // The lines as they lie in the file, each with its own line end (the
    // last may have none), and the same lines decoded without their ends.
    // A write changes only the lines it names, so every other line keeps its
    // bytes, even bytes that are no text of the file's encoding.
    QList<QByteArray> m_raw;
    QStringList m_text;
    bool m_utf8 = false; // a byte-order mark: UTF-8, else GBK
    bool m_utf16 = false;
};

// `cut`, when given, tells whether the value was longer than the bytes read.
// At most this many bytes of a value are read.
constexpr int MaxProfileValueBytes = 2047;

QString ReadProfileString(const QString& fileName, const QString& section, const QString& key,
                          const QString& fallback, bool* cut = nullptr);
// The names of the keys of the section (the first of that name), as written.
QStringList ReadProfileKeys(const QString& fileName, const QString& section);
// Decimal with an optional sign, or hexadecimal after "0x" or "$"; anything
// else, or an absent key, gives the fallback.
int ReadProfileInteger(const QString& fileName, const QString& section, const QString& key, int fallback);
// Read as an integer: non-zero is true.
bool ReadProfileBool(const QString& fileName, const QString& section, const QString& key, bool fallback);

// Throws EWriteError "Unable to write to <file>" when the file cannot be
// written, exists but cannot be read whole (nothing is written then), or the
// value holds a line break. A file made here is readable by owner and group
// only (0640); a replaced file keeps its mode and owner.
void WriteProfileString(const QString& fileName, const QString& section, const QString& key, const QString& value);
// Several keys of one section in one rewrite of the file (one sync): the
// same file as writing them one by one, in this order.
void WriteProfileStrings(const QString& fileName, const QString& section, const QList<TProfileValue>& values);
void WriteProfileInteger(const QString& fileName, const QString& section, const QString& key, qint64 value);
void WriteProfileBool(const QString& fileName, const QString& section, const QString& key, bool value);
