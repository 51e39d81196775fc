// The settings model: one table of Option.ini's keys, and README's settings
// table, which operators read, held against it.
#include "settings/SettingsModelUnit.h"

#include "QStringPrinter.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

struct TReadmeRow {
    QString Section;
    QString Key;
    QString Default; // the cell as written
};

// The rows of the table under "## Settings" whose key cell is one key.
QList<TReadmeRow> ReadmeSettingsRows()
{
    QFile file(QStringLiteral(KEYSTEL_README));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("\n## Settings\n"));
    const qsizetype end = text.indexOf(QStringLiteral("\n## "), start + 1);
    static const QRegularExpression row(QStringLiteral("^\\| `(\\w+Option)` \\| `(\\w+)` \\| [^|\\n]* \\| ([^|\\n]*) \\|"),
                                        QRegularExpression::MultilineOption);
    QList<TReadmeRow> rows;
    auto match = row.globalMatch(text.mid(start, end - start));
    while (match.hasNext()) {
        const auto m = match.next();
        rows.append({m.captured(1), m.captured(2), m.captured(3).trimmed()});
    }
    return rows;
}

} // namespace

TEST(SettingsModel, EachKeyIsFoundByItsOwnIdAndNameOnce)
{
    QSet<QString> names;
    for (const TSettingKey& key : SettingKeys()) {
        EXPECT_EQ(Setting(key.Id).KeyName(), key.KeyName());
        EXPECT_EQ(FindSetting(key.SectionName().toUpper(), key.KeyName().toLower()), &key) << key.Name;
        EXPECT_FALSE(names.contains(key.KeyName())) << key.Name;
        names.insert(key.KeyName());
        EXPECT_TRUE(key.Note || (*key.LabelZh && *key.HelpZh && *key.LabelEn && *key.HelpEn)) << key.Name;
        // Shown under one of the console's groups.
        EXPECT_TRUE(QStringList({"pms", "encoder", "records", "console", "log"}).contains(key.GroupName())) << key.Name;
    }
    EXPECT_EQ(FindSetting(SysSectionName(), QStringLiteral("AllowedPeer")), nullptr);
}

// Every key of the model is a row of README's table and every row's key is
// in the model, in the same section, with the same default where the row
// gives one as a value (`8886`) or says "empty".
TEST(SettingsModel, ReadmeSettingsTableHoldsEveryKeyWithItsDefault)
{
    const QList<TReadmeRow> rows = ReadmeSettingsRows();
    ASSERT_FALSE(rows.isEmpty()) << "no settings table in " KEYSTEL_README;
    QStringList inReadme;
    for (const TReadmeRow& row : rows) {
        SCOPED_TRACE(row.Key.toStdString());
        inReadme << row.Key;
        const TSettingKey* key = FindSetting(row.Section, row.Key);
        ASSERT_NE(key, nullptr) << "README names a key the program does not know";
        EXPECT_EQ(key->SectionName(), row.Section);
        EXPECT_EQ(key->KeyName(), row.Key) << "spelt as the program writes it";
        if (row.Default.startsWith(QLatin1Char('`'))) {
            EXPECT_EQ(QLatin1Char('`') + SettingDefault(key->Id) + QLatin1Char('`'), row.Default);
        } else if (row.Default == QLatin1String("empty")) {
            EXPECT_EQ(SettingDefault(key->Id), QString());
        }
    }
    for (const TSettingKey& key : SettingKeys()) {
        EXPECT_TRUE(inReadme.contains(key.KeyName())) << key.Name << " is missing from README's settings table";
    }
}
