// The INI layer: read a file, write one key, read it again. The written key
// reads back as written, and every other key reads as before.
//
// Input: the file's bytes, then (after the last 0xFF byte, when there is one)
// the choice of section, key and value for the write.

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "settings/ProfileFileUnit.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>
#include <utility>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

// Names any reader might ask for: every bracketed line a section, every text
// before an equals sign a key, in every section seen.
std::vector<std::pair<QString, QString>> NamesIn(const QString& text)
{
    QStringList sections{QStringLiteral("SysOption"), QStringLiteral("DoorlockOption")};
    QStringList keys{QStringLiteral("Password"), QStringLiteral("DoorlockPortNo")};
    for (QString line : text.split(QRegularExpression(QStringLiteral("[\r\n]")))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.contains(QLatin1Char(']'))) {
            sections << line.mid(1, line.indexOf(QLatin1Char(']')) - 1).trimmed();
        } else if (line.contains(QLatin1Char('='))) {
            keys << line.left(line.indexOf(QLatin1Char('='))).trimmed();
        }
    }
    std::vector<std::pair<QString, QString>> names;
    for (const QString& s : sections) {
        for (const QString& k : keys) names.emplace_back(s, k);
    }
    return names;
}

// A name of letters and digits taken from the input, never empty.
QString PlainName(const QByteArray& bytes, const char* fallback)
{
    QString name;
    for (const char c : bytes) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) name += QLatin1Char(c);
    }
    return name.isEmpty() ? QString::fromLatin1(fallback) : name.left(40);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = input.lastIndexOf(char(0xff));
    const QByteArray file = split < 0 ? input : input.left(split);
    const QList<QByteArray> choice = (split < 0 ? QByteArray() : input.mid(split + 1)).split(',');
    const QString section = PlainName(choice.value(0), "SysOption");
    const QString key = PlainName(choice.value(1), "Password");
    const QString value = PlainName(choice.value(2), "1");

    static QTemporaryDir folder;
    Check(folder.isValid());
    const QString ini = folder.filePath(QStringLiteral("Option.ini"));
    QFile::remove(ini);
    {
        QFile out(ini);
        Check(out.open(QIODevice::WriteOnly));
        Check(out.write(file) == file.size());
    }

    const QString missing = QStringLiteral("\x01missing");
    const auto names = NamesIn(FromAnsi(file));
    std::vector<QString> before;
    for (const auto& [s, k] : names) before.push_back(ReadProfileString(ini, s, k, missing));

    // Every key a section lists reads as present, cut or not.
    for (const QString& s : {section, QStringLiteral("SysOption")}) {
        for (const QString& k : ReadProfileKeys(ini, s)) {
            bool cut = true;
            const QString read = ReadProfileString(ini, s, k, missing, &cut);
            Check(read != missing);
            Check(!cut || ToAnsi(read).size() <= MaxProfileValueBytes);
        }
    }

    WriteProfileString(ini, section, key, value);

    Check(ReadProfileString(ini, section, key, missing) == value);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        if (s.compare(section, Qt::CaseInsensitive) == 0 && k.compare(key, Qt::CaseInsensitive) == 0) continue;
        Check(ReadProfileString(ini, s, k, missing) == before[i]);
    }
    return 0;
}
