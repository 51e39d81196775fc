// The online backup of Client.mdb: a consistent copy while another
// connection writes, and clean failures.

#include "platform/Errors.h"
#include "records/DatabaseBackupUnit.h"

#include "ClientDb.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Room numbers in order, one per line, so a whole copy compares as a single string.
const QString Rooms = QStringLiteral("select RoomNo from T_Room order by RoomNo");

} // namespace

TEST(DatabaseBackup, CopiesWhatIsCommittedWhileAWriterHoldsTheDatabase)
{
    TestFolder folder;
    const QString db = folder.File(QStringLiteral("Client.mdb"));
    LayClientDb(db);
    TDirectDb writer(db);
    writer.Exec(QStringLiteral("insert into T_Room (RoomNo, LastCheckInTime) values ('010203', '2026-12-17T14:00:00.000')"));
    // A card being written: its transaction is open, not committed.
    writer.Exec(QStringLiteral("begin immediate; insert into T_Room (RoomNo, LastCheckInTime) values ('010204', '2026-12-17T15:00:00.000')"));

    const QString copy = folder.File(QStringLiteral("copy.mdb"));
    ASSERT_TRUE(BackupDatabase(db, copy).Ok());
    EXPECT_EQ(QueryText(copy, Rooms), QStringLiteral("010203"));

    // After the commit a second backup holds both rooms and passes SQLite's integrity check.
    writer.Exec(QStringLiteral("commit"));
    const QString second = folder.File(QStringLiteral("second.mdb"));
    ASSERT_TRUE(BackupDatabase(db, second).Ok());
    EXPECT_EQ(QueryText(second, Rooms), QStringLiteral("010203\n010204"));
    EXPECT_EQ(QueryText(second, QStringLiteral("pragma integrity_check")), QStringLiteral("ok"));
}

TEST(DatabaseBackup, FailuresNameTheFileAndLeaveNoTarget)
{
    TestFolder folder;
    const QString db = folder.File(QStringLiteral("Client.mdb"));
    LayClientDb(db);
    // A plain text file at a database path, so the source opens but is not SQLite.
    const QString notADatabase = folder.File(QStringLiteral("Option.ini"));
    QFile file(notADatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[SysOption]\r\nDoorlockPortNo=8886\r\n");
    file.close();
    const QString existing = folder.File(QStringLiteral("taken.mdb"));
    LayClientDb(existing);

    // Named is the file the failure message must name: the source when it is missing or no
    // database, the target when its folder is missing or it already exists.
    const struct {
        QString Source;
        QString Target;
        QString Named;
    } cases[] = {
        {folder.File(QStringLiteral("missing.mdb")), folder.File(QStringLiteral("a.mdb")), QStringLiteral("missing.mdb")},
        {notADatabase, folder.File(QStringLiteral("b.mdb")), QStringLiteral("Option.ini")},
        {db, folder.File(QStringLiteral("no-such-folder/c.mdb")), QStringLiteral("c.mdb")},
        {db, existing, QStringLiteral("taken.mdb")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Target.toStdString());
        const TResult result = BackupDatabase(c.Source, c.Target);
        EXPECT_FALSE(result.Ok());
        EXPECT_TRUE(result.Message().contains(c.Named)) << result.Message().toStdString();
        // The existing target is the one file allowed to remain; the count check after the loop
        // shows it still holds no rooms, so it was not overwritten.
        if (c.Target != existing) {
            EXPECT_FALSE(QFile::exists(c.Target));
        }
    }
    EXPECT_EQ(QueryText(existing, QStringLiteral("select count(*) from T_Room")), QStringLiteral("0"));
}
