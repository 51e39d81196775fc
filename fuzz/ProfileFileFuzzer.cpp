// The INI layer: read a file, write one key, read it again. The written key
// reads back as written, every other key reads as before, and a file's UTF-8
// byte-order mark is kept (and never added). The start's check of the file's
// layout runs on it before and after: a problem that refuses the listener is
// an error, and the console's check (StartRefusal) refuses such a file too.
//
// Input: the file's bytes, then (after the last 0xFF byte, when there is one)
// the choice of section, key and value for the write.

#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QDir>
#include <QFile>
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

// Names any reader might ask for: every section the file has, every key in
// any of them, in every section seen.
std::vector<std::pair<QString, QString>> NamesIn(const TProfileText& text)
{
    QStringList sections{QStringLiteral("SysOption"), QStringLiteral("DoorlockOption")};
    QStringList keys{QStringLiteral("Password"), QStringLiteral("DoorlockPortNo")};
    for (const TProfileText::TSection& section : text.Sections()) {
        if (!section.Name.isNull()) sections << section.Name;
        keys << section.Keys;
    }
    std::vector<std::pair<QString, QString>> names;
    for (const QString& s : sections) {
        for (const QString& k : keys) names.emplace_back(s, k);
    }
    return names;
}

// The start's check of the layout, and the console's check built on it.
void CheckLayout(const TProfileText& text)
{
    bool refused = false;
    for (const TSettingsProblem& problem : CheckSettingsLayout(text, {QStringLiteral("HotelId")})) {
        Check(problem.Message.startsWith(QLatin1String("Option.ini ")));
        Check(!problem.Refuses || problem.Priority == TLinePriority::Error);
        refused = refused || problem.Refuses;
    }
    Check(!refused || !StartRefusal(text, {QStringLiteral("HotelId")}).isEmpty());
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
    const TProfileText text(file);
    CheckLayout(text);
    const auto names = NamesIn(text);
    std::vector<QString> before;
    for (const auto& [s, k] : names) before.push_back(ReadProfileString(ini, s, k, missing));

    // Every key a section lists reads as present, cut or not.
    for (const QString& s : {section, QStringLiteral("SysOption")}) {
        for (const QString& k : ReadProfileKeys(ini, s)) {
            bool cut = true;
            const QString read = ReadProfileString(ini, s, k, missing, &cut);
            Check(read != missing);
            // The limit counts the file's own bytes: UTF-8 after a mark, else GBK.
            Check(!cut || (text.Bytes().startsWith("\xEF\xBB\xBF") ? read.toUtf8() : ToAnsi(read)).size() <= MaxProfileValueBytes);
        }
    }

    WriteProfileString(ini, section, key, value);

    Check(ReadProfileString(ini, section, key, missing) == value);
    QFile written(ini);
    Check(written.open(QIODevice::ReadOnly));
    const QByteArray after = written.readAll();
    const QByteArray mark("\xEF\xBB\xBF");
    Check(after.startsWith(mark) == file.startsWith(mark));
    CheckLayout(TProfileText(after));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& [s, k] = names[i];
        if (s.compare(section, Qt::CaseInsensitive) == 0 && k.compare(key, Qt::CaseInsensitive) == 0) continue;
        Check(ReadProfileString(ini, s, k, missing) == before[i]);
    }
    return 0;
}
