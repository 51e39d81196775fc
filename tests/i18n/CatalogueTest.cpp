// Each catalogue holds every text the code shows, each finished, and no
// text the code no longer has: lupdate gathers the code's texts afresh into
// a file of its own, and the two sets are compared.

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

struct TCatalogueEntry {
    QString Context;
    QString Source;
    QString Comment;
    QString Translation;
    QString State; // the translation's type: "" when finished
};

// Walks the .ts XML: a <name> element sets the context for the messages after it, and each
// <message> becomes one entry. EXPECT rather than ASSERT lets the helper still return whatever it
// has read.
QList<TCatalogueEntry> ReadCatalogue(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QXmlStreamReader xml(&file);
    QList<TCatalogueEntry> entries;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            TCatalogueEntry entry;
            entry.Context = context;
            // The inner loop reads child elements until the message's end tag; readElementText
            // leaves the reader on each child's end tag, so the loop continues from there.
            while (!(xml.isEndElement() && xml.name() == QLatin1String("message")) && !xml.atEnd()) {
                xml.readNext();
                if (!xml.isStartElement()) continue;
                if (xml.name() == QLatin1String("source")) entry.Source = xml.readElementText();
                else if (xml.name() == QLatin1String("comment")) entry.Comment = xml.readElementText();
                else if (xml.name() == QLatin1String("translation")) {
                    // The type attribute has to be read first, because readElementText moves the
                    // reader past the start element that owns the attributes.
                    entry.State = xml.attributes().value(QLatin1String("type")).toString();
                    entry.Translation = xml.readElementText();
                }
            }
            entries << entry;
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return entries;
}

QString Key(const TCatalogueEntry& entry)
{
    // The comment part is added only when it is not empty. For example, context Dialog with source
    // Save gives "Dialog | Save", so entries without a comment match however they were written.
    return entry.Context + QLatin1String(" | ") + entry.Source
           + (entry.Comment.isEmpty() ? QString() : QLatin1String(" | ") + entry.Comment);
}

QSet<QString> Keys(const QList<TCatalogueEntry>& entries)
{
    QSet<QString> keys;
    // Entries with the same key collapse into one.
    for (const TCatalogueEntry& entry : entries) keys.insert(Key(entry));
    return keys;
}

// The %1, %2 ... a text fills in, in order of number.
QStringList Placeholders(const QString& text)
{
    QStringList found;
    // Matches %1 and %L1 alike; sorting lets a translation reorder placeholders but not drop or
    // repeat them. "%2 of %1" gives ["%1", "%2"].
    const QRegularExpression placeholder(QStringLiteral("%L?\\d+"));
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text)) found << match.captured();
    found.sort();
    return found;
}

QStringList Catalogues()
{
    // The build passes the catalogue paths joined by '|'; empty parts are dropped.
    return QString::fromUtf8(KEYSTEL_TS_FILES).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

TEST(CatalogueTest, EveryEntryIsFinishedAndKeepsItsPlaceholders)
{
    // Without any catalogue, the loops below would pass with nothing checked.
    ASSERT_FALSE(Catalogues().isEmpty());
    for (const QString& path : Catalogues()) {
        const QList<TCatalogueEntry> entries = ReadCatalogue(path);
        EXPECT_FALSE(entries.isEmpty()) << path.toStdString();
        for (const TCatalogueEntry& entry : entries) {
            const std::string where = path.toStdString() + ": " + Key(entry).toStdString();
            // unfinished: not translated yet; vanished/obsolete: gone from the code.
            EXPECT_TRUE(entry.State.isEmpty()) << where << " is " << entry.State.toStdString();
            // A translation made only of whitespace counts as missing.
            EXPECT_FALSE(entry.Translation.trimmed().isEmpty()) << where;
            EXPECT_EQ(Placeholders(entry.Translation), Placeholders(entry.Source)) << where;
            // An accelerator in the source keeps one in the translation.
            EXPECT_EQ(entry.Source.contains(QLatin1Char('&')), entry.Translation.contains(QLatin1Char('&'))) << where;
        }
    }
}

TEST(CatalogueTest, HoldsExactlyTheTextsTheCodeUses)
{
    const TestFolder folder;
    const QString fresh = folder.File(QStringLiteral("fresh.ts"));
    // -locations none keeps file and line references out of the fresh file; keys do not use them
    // in any case.
    QStringList arguments{QStringLiteral("-locations"), QStringLiteral("none"), QStringLiteral("-extensions"),
                          QStringLiteral("cpp,h,ui")};
    arguments << QString::fromUtf8(KEYSTEL_TRANSLATED_DIRS).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    arguments << QStringLiteral("-ts") << fresh;
    QProcess lupdate;
    lupdate.start(QStringLiteral(KEYSTEL_LUPDATE), arguments);
    ASSERT_TRUE(lupdate.waitForFinished(120000)) << lupdate.errorString().toStdString();
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();
    // Collected into the temporary folder, so the catalogues in the tree are not touched.
    const QSet<QString> used = Keys(ReadCatalogue(fresh));
    ASSERT_FALSE(used.isEmpty());

    for (const QString& path : Catalogues()) {
        const QSet<QString> held = Keys(ReadCatalogue(path));
        // Set differences in both directions, so a text that is missing and a text that is left
        // over are each reported by name.
        for (const QString& text : used - held) {
            ADD_FAILURE() << path.toStdString() << " misses " << text.toStdString()
                          << " (build the update_translations target, then translate it)";
        }
        for (const QString& text : held - used) {
            ADD_FAILURE() << path.toStdString() << " holds " << text.toStdString() << ", which the code no longer uses";
        }
    }
}

} // namespace
