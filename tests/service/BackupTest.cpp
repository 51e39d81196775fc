// keystel-server --backup: the backup folder, its files and the ones kept.

#include "platform/Errors.h"
#include "service/BackupUnit.h"

#include "ClientDb.h"
#include "FileContents.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Parses an ISO 8601 text into the time handed to RunBackup, so each test fixes the folder name;
// text that does not parse gives an invalid QDateTime.
QDateTime At(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

} // namespace

// The folder name is the given time as yyyyMMdd-hhmmss, e.g. 2026-12-17T03:04:05 becomes
// 20261217-030405, made under the backups folder.
TEST(Backup, CopiesTheRegisterAndTheSettingsIntoAFolderNamedByTheTime)
{
    TestFolder folder;
    const QString data = folder.File(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(data));
    LayClientDb(data + QStringLiteral("/Client.mdb"));
    TDirectDb(data + QStringLiteral("/Client.mdb"))
        .Exec(QStringLiteral("insert into T_Room (RoomNo, LastCheckInTime) values ('010203', '2026-12-17T14:00:00.000')"));
    const QByteArray settings("[SysOption]\r\nDoorlockPortNo=8886\r\n");
    SetFileBytes(data + QStringLiteral("/Option.ini"), settings);
    const QString backups = folder.File(QStringLiteral("backups/keystel")); // made when missing

    const QString made = RunBackup(data, backups, At("2026-12-17T03:04:05"));
    EXPECT_EQ(made, backups + QStringLiteral("/20261217-030405"));
    EXPECT_EQ(QueryText(made + QStringLiteral("/Client.mdb"), QStringLiteral("select RoomNo from T_Room")), QStringLiteral("010203"));
    EXPECT_EQ(FileBytes(made + QStringLiteral("/Option.ini")), settings);

    // A second one in the same second gets a folder of its own.
    EXPECT_EQ(RunBackup(data, backups, At("2026-12-17T03:04:05")), backups + QStringLiteral("/20261217-030405-1"));

    // No Option.ini yet: the register alone. Records still waiting for the
    // register go with it.
    QFile::remove(data + QStringLiteral("/Option.ini"));
    // A file beside Client.mdb with the -pending suffix is expected to be copied with the same
    // name.
    SetFileBytes(data + QStringLiteral("/Client.mdb-pending"), "waiting\n");
    const QString withoutSettings = RunBackup(data, backups, At("2026-12-18T03:04:05"));
    EXPECT_TRUE(QFile::exists(withoutSettings + QStringLiteral("/Client.mdb")));
    EXPECT_FALSE(QFile::exists(withoutSettings + QStringLiteral("/Option.ini")));
    EXPECT_EQ(FileBytes(withoutSettings + QStringLiteral("/Client.mdb-pending")), QByteArray("waiting\n"));
}

// Fifteen dated folders plus the new one make sixteen; keeping 14 removes the two oldest, days 01
// and 02, while entries that are not dated folders stay.
TEST(Backup, KeepsTheNewestAndTouchesNothingElse)
{
    TestFolder folder;
    const QString data = folder.Path();
    LayClientDb(folder.File(QStringLiteral("Client.mdb")));
    const QString backups = folder.File(QStringLiteral("backups"));
    QDir dir;
    for (int day = 1; day <= 15; ++day) {
        // Days are zero-padded to two digits so the names sort in date order, e.g. day 5 gives
        // 20261205-030000.
        ASSERT_TRUE(dir.mkpath(QStringLiteral("%1/202612%2-030000").arg(backups).arg(day, 2, 10, QLatin1Char('0'))));
    }
    ASSERT_TRUE(dir.mkpath(backups + QStringLiteral("/hotel-notes")));
    SetFileBytes(backups + QStringLiteral("/README"), "the hotel's own file");

    // The fourth argument is the number of dated folders kept, counting the one this call makes.
    RunBackup(data, backups, At("2026-12-16T03:00:00"), 14);
    QStringList expected;
    for (int day = 3; day <= 16; ++day) expected << QStringLiteral("202612%1-030000").arg(day, 2, 10, QLatin1Char('0'));
    expected << QStringLiteral("README") << QStringLiteral("hotel-notes");
    // QDir::Name sorts case-sensitively, so the dated names starting with digits come first, then
    // README, then hotel-notes.
    EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name), expected);
}

TEST(Backup, AFailedBackupLeavesNoFolderAndRemovesNone)
{
    TestFolder folder;
    const QString backups = folder.File(QStringLiteral("backups"));
    ASSERT_TRUE(QDir().mkpath(backups + QStringLiteral("/20261201-030000")));
    // No Client.mdb in the data folder.
    EXPECT_THROW(RunBackup(folder.Path(), backups, At("2026-12-17T03:00:00"), 1), EKeystelError);
    // Hidden is included so that a hidden, half-made folder would also show up. With 1 kept, the
    // older folder staying proves that nothing is pruned when the copy fails.
    EXPECT_EQ(QDir(backups).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("20261201-030000")});
}
