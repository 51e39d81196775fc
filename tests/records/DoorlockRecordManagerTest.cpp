// The issued-card record store against real SQLite files laid from the
// delivered schema, each test in its own folder with its own log.

#include "records/CardQueryUnit.h"
#include "records/DoorlockRecordManagerUnit.h"

#include "ClientDb.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Each test gets its own folder; dbPath is only a name until a test lays the schema there with
// LayClientDb, and the log file is only created by the first message written to it.
class RecordStoreTest : public ::testing::Test {
protected:
    TestFolder folder;
    QString dbPath = folder.File(QStringLiteral("Client.mdb"));
    TLogFile log{folder.File(QStringLiteral("20240305.LOG"))};

    // The messages of the log's lines, each checked for its time stamp.
    QStringList LogMessages() { return ::LogMessages(log.FileName()); }

    // Files of the folder other than the log (e.g. Client.mdb, its journal).
    QStringList DatabaseFiles()
    {
        // Everything in the folder except the log, used to show that a failed open leaves no
        // database, journal or -wal file behind, only the -pending file.
        QStringList files = QDir(folder.Path()).entryList(QDir::Files);
        files.removeAll(QStringLiteral("20240305.LOG"));
        return files;
    }
};

// Mar5 carries 123 ms and Mar8 999 ms, so the stored text must keep milliseconds without rounding
// up to the next second.
const TDateTime Mar5 = EncodeDateTime(2024, 3, 5, 14, 7, 9, 123);
const TDateTime Mar6 = EncodeDateTime(2024, 3, 6, 12, 0, 0, 0);
const TDateTime Mar8 = EncodeDateTime(2024, 3, 8, 23, 59, 59, 999);

TEST_F(RecordStoreTest, LookUpOfUnknownRoomGivesZeroAndLogsNothing)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();

    // An unknown room is a successful empty result, read here as 0, and writes no log line.
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("0102")).ValueOr(0), 0.0);
    EXPECT_FALSE(QFile::exists(log.FileName()));
}

TEST_F(RecordStoreTest, UpdateAddsMissingRoomOnceThenChangesItQuietly)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();

    // The first update of a room that does not exist inserts it and logs it; the second only
    // changes the time.
    store.UpdateLastCheckInTime(QStringLiteral("A0102"), Mar5);
    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("新建房间A0102")});
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("A0102")).ValueOr(0), Mar5);

    store.UpdateLastCheckInTime(QStringLiteral("A0102"), Mar6);
    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("新建房间A0102")}); // nothing more
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("A0102")).ValueOr(0), Mar6);

    // One row, holding the time as ISO-8601 local text with milliseconds.
    TDirectDb db(dbPath);
    EXPECT_EQ(db.Rows(QStringLiteral("select RoomNo, LastCheckInTime, typeof(LastCheckInTime) from T_Room")),
              (QList<QStringList>{{QStringLiteral("A0102"), QStringLiteral("2024-03-06T12:00:00.000"),
                                   QStringLiteral("text")}}));
}

TEST_F(RecordStoreTest, InsertRoomLogsNewRoomWithTheKey)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();

    // Keys are compared whole: "102" does not find "0102".
    store.InsertRoom(QStringLiteral("0102"), Mar5);

    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("新建房间0102")});
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("0102")).ValueOr(0), Mar5);
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("102")).ValueOr(0), 0.0); // keys are compared whole
}

TEST_F(RecordStoreTest, IssueCardRecordStoresEveryColumnWithItsType)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();

    // The second record passes 0 as LastCheckInTime, which is stored as 1899-12-30T00:00:00.000,
    // the zero of the TDateTime day count; IsCopy true and false are stored as 1 and 0.
    store.InsertIssueCardRecord(QString(), QStringLiteral("1234567890123"), QStringLiteral("0102"), 1, Mar5, Mar6,
                                Mar8, true, QStringLiteral("张三"), Mar6);
    store.InsertIssueCardRecord(QStringLiteral("R-77"), QStringLiteral("-5"), QStringLiteral("0305"), 7, 0, Mar5,
                                Mar6, false, QString(), Mar8);

    EXPECT_FALSE(QFile::exists(log.FileName())) << LogMessages().join('\n').toStdString();
    TDirectDb db(dbPath);
    const QString columns = QStringLiteral(
        "RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName,"
        " OpratingTime");
    // Ordered by rowid, so rows come back in the order they were inserted.
    EXPECT_EQ(db.Rows(QStringLiteral("select %1 from T_IssueCardRecord order by rowid").arg(columns)),
              (QList<QStringList>{
                  {"", "1234567890123", "0102", "1", "2024-03-05T14:07:09.123", "2024-03-06T12:00:00.000",
                   "2024-03-08T23:59:59.999", "1", QStringLiteral("张三"), "2024-03-06T12:00:00.000"},
                  {"R-77", "-5", "0305", "7", "1899-12-30T00:00:00.000", "2024-03-05T14:07:09.123",
                   "2024-03-06T12:00:00.000", "0", "", "2024-03-08T23:59:59.999"},
              }));
    // Empty texts are empty texts, not NULL; numbers are integers.
    const QString types = QStringLiteral(
        "typeof(RegisterId), typeof(CardNo), typeof(RoomNo), typeof(CardType), typeof(LastCheckInTime),"
        " typeof(CheckInTime), typeof(CheckOutTime), typeof(IsCopy), typeof(GuestName), typeof(OpratingTime)");
    // CardNo "-5" stays text; only CardType and IsCopy are integers.
    const QStringList expected{"text", "text", "text", "integer", "text", "text", "text", "integer", "text", "text"};
    EXPECT_EQ(db.Rows(QStringLiteral("select %1 from T_IssueCardRecord").arg(types)),
              (QList<QStringList>{expected, expected}));
}

TEST_F(RecordStoreTest, RoomKeysWithQuoteMarksAreStoredAndFoundLikeAnyOther)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();
    // Keys with quote marks and SQL fragments; each must come back as a row of its own, and T_Room
    // must still exist afterwards with four rows.
    const QStringList keys{QStringLiteral("01'02"), QStringLiteral("01\"02"),
                           QStringLiteral("x' or '1'='1"), QStringLiteral("0'); drop table T_Room; --")};

    for (const QString& key : keys) {
        store.UpdateLastCheckInTime(key, Mar5);
    }
    store.InsertIssueCardRecord(QStringLiteral("it's"), QStringLiteral("1"), keys[0], 1, Mar5, Mar5, Mar6, false,
                                QStringLiteral("O'Brien"), Mar5);

    QStringList expectedLog;
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(store.GetLastCheckInTime(key).ValueOr(0), Mar5);
        expectedLog << QStringLiteral("新建房间") + key;
    }
    // "01" is a prefix of every key and still finds nothing.
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("01")).ValueOr(0), 0.0);
    EXPECT_EQ(LogMessages(), expectedLog);
    TDirectDb db(dbPath);
    EXPECT_EQ(db.Rows(QStringLiteral("select count(*) from T_Room")), (QList<QStringList>{{"4"}}));
    EXPECT_EQ(db.Rows(QStringLiteral("select RegisterId, RoomNo, GuestName from T_IssueCardRecord")),
              (QList<QStringList>{{"it's", "01'02", "O'Brien"}}));
}

TEST_F(RecordStoreTest, StoredTimesThatAreNotDateTimesReadAsZero)
{
    LayClientDb(dbPath);
    {
        TDirectDb db(dbPath);
        // Written straight into the table, past the store: an empty time and one that is no date.
        db.Exec(QStringLiteral("insert into T_Room values ('empty', ''), ('junk', 'tomorrow')"));
    }
    TDoorlockRecordManager store(dbPath, log);
    store.Open();

    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("empty")).ValueOr(0), 0.0);
    EXPECT_FALSE(QFile::exists(log.FileName()));
    // An empty time reads as 0 without a log line; an unreadable one also reads as 0 but logs the
    // conversion error.
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("junk")).ValueOr(0), 0.0);
    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("'tomorrow' is not a valid date and time")});
}

TEST_F(RecordStoreTest, ErrorInsideAnOperationIsLoggedInsteadAndTheStoreCarriesOn)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();
    {
        // A second connection drops the record table and adds a trigger that aborts any insert of
        // room 'bad', while the store keeps its own open connection.
        TDirectDb db(dbPath);
        db.Exec(QStringLiteral("drop table T_IssueCardRecord"));
        db.Exec(QStringLiteral("create trigger RefuseRoom before insert on T_Room"
                               " when new.RoomNo = 'bad' begin select raise(abort, 'room refused'); end"));
    }

    // The record fails with "no such table"; the result carries the second log line, the one
    // naming the card.
    const TResult record = store.InsertIssueCardRecord(QString(), QStringLiteral("1"), QStringLiteral("0102"), 1, Mar5,
                                                       Mar5, Mar6, false, QStringLiteral("Test"), Mar5);
    const TResult badRoom = store.InsertRoom(QStringLiteral("bad"), Mar5);
    // Updating a missing room inserts it, so 'bad' is refused a second time and logs "room
    // refused" again.
    store.UpdateLastCheckInTime(QStringLiteral("bad"), Mar5);
    // The store still works after those failures and returns true for a room the database accepts.
    EXPECT_TRUE(store.UpdateLastCheckInTime(QStringLiteral("good"), Mar5));

    // A record the database refuses for good is not kept pending: it would
    // be refused at every try. The caller is told, with the line the log
    // already has (and does not log it again).
    EXPECT_EQ(record.Message(), QStringLiteral("未能写入数据库的发卡记录,卡号:1"));
    EXPECT_FALSE(badRoom);
    EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("no such table: T_IssueCardRecord"),
                                          QStringLiteral("未能写入数据库的发卡记录,卡号:1"), QStringLiteral("room refused"), QStringLiteral("room refused"),
                                          QStringLiteral("新建房间good")}));
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("bad")).ValueOr(0), 0.0);
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("good")).ValueOr(0), Mar5);
}

TEST_F(RecordStoreTest, AbsentDatabaseIsLoggedPerOperationAndItsWritesAreAddedOnceItIsBack)
{
    // No schema is laid, so no file exists at dbPath.
    TDoorlockRecordManager store(dbPath, log);
    const QString openError = dbPath + QStringLiteral(": unable to open database file");

    EXPECT_EQ(store.Open().Message(), openError);
    EXPECT_EQ(LogMessages(), QStringList{openError});

    // A failed read is logged but not kept pending; only writes are.
    EXPECT_FALSE(store.GetLastCheckInTime(QStringLiteral("0102")));
    // Kept pending: not lost, so done as far as the caller goes.
    EXPECT_TRUE(store.UpdateLastCheckInTime(QStringLiteral("0102"), Mar5));
    EXPECT_TRUE(store.InsertRoom(QStringLiteral("0102"), Mar5));
    EXPECT_TRUE(store.InsertIssueCardRecord(QString(), QStringLiteral("1"), QStringLiteral("0102"), 1, Mar5, Mar5, Mar6,
                                            false, QStringLiteral("Test"), Mar5));
    // One error line each, and each write kept pending; no database made.
    EXPECT_EQ(LogMessages(), (QStringList{openError, openError, openError, QStringLiteral("房间记录:0102暂存待补文件(待补1条)"),
                                          QStringLiteral("房间记录:0102暂存待补文件(待补2条)"), openError,
                                          QStringLiteral("发卡记录,卡号:1暂存待补文件(待补3条)"), openError}));
    // A failed open creates no Client.mdb; only the pending file exists.
    EXPECT_EQ(DatabaseFiles(), QStringList{QStringLiteral("Client.mdb-pending")});

    // Back: the next operation adds what waited, in order, then its own.
    LayClientDb(dbPath);
    // This update is queued as the fourth pending write, then all four are applied in the order
    // they were queued, so the room ends with Mar6, the last time written.
    store.UpdateLastCheckInTime(QStringLiteral("0102"), Mar6);
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("0102")).ValueOr(0), Mar6);
    EXPECT_EQ(LogMessages().mid(8), (QStringList{QStringLiteral("房间记录:0102暂存待补文件(待补4条)"),
                                                 QStringLiteral("新建房间0102"),
                                                 QStringLiteral("待补的房间记录:0102已写入数据库"),
                                                 QStringLiteral("待补的房间记录:0102已写入数据库"),
                                                 QStringLiteral("待补的发卡记录,卡号:1已写入数据库"),
                                                 QStringLiteral("待补的房间记录:0102已写入数据库")}));
    TDirectDb db(dbPath);
    EXPECT_EQ(db.Rows(QStringLiteral("select RoomNo, LastCheckInTime from T_Room")),
              (QList<QStringList>{{QStringLiteral("0102"), ToIsoText(Mar6)}}));
    EXPECT_EQ(db.Rows(QStringLiteral("select CardNo, OpratingTime from T_IssueCardRecord")),
              (QList<QStringList>{{QStringLiteral("1"), ToIsoText(Mar5)}}));
    // Once applied, the pending file is left empty.
    EXPECT_EQ(FileBytes(store.PendingFileName()), QByteArray());
}

TEST_F(RecordStoreTest, DatabaseDeletedOrReplacedWhileOpenIsFollowedByName)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();
    store.InsertRoom(QStringLiteral("old"), Mar5);

    // Deleted: the store must not go on writing into the vanished file, and
    // what only its write-ahead log held waits in the pending file.
    ASSERT_TRUE(QFile::remove(dbPath));
    // The next write notices the file is gone: 'old', which only the write-ahead log held, moves
    // to the pending file as write 1, and 'lost' becomes write 2.
    store.InsertRoom(QStringLiteral("lost"), Mar5);
    const QString gone = dbPath + QStringLiteral(" 在运行中被移走、替换或删除,已放开原文件;尚未写回数据库文件的1条写入已转入待补文件");
    const QString openError = dbPath + QStringLiteral(": unable to open database file");
    EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("新建房间old"), gone, openError,
                                          QStringLiteral("房间记录:lost暂存待补文件(待补2条)"), openError}));
    EXPECT_EQ(DatabaseFiles(), QStringList{QStringLiteral("Client.mdb-pending")});

    // Put back: the next operation works, after those that waited.
    LayClientDb(dbPath);
    store.InsertRoom(QStringLiteral("new"), Mar5);
    // 'old' and 'lost' are applied before 'new', so rowid order matches the order of the calls.
    EXPECT_EQ(TDirectDb(dbPath).Rows(QStringLiteral("select RoomNo from T_Room order by rowid")),
              (QList<QStringList>{{"old"}, {"lost"}, {"new"}}));

    // Replaced by renaming another database over it: the new file is used,
    // and is given what the replaced one held only in its log.
    const QString other = folder.File(QStringLiteral("other.mdb"));
    LayClientDb(other);
    TDirectDb(other).Exec(QStringLiteral("insert into T_Room values('restored', '2024-03-01T00:00:00.000')"));
    // Another database renamed over the open one: the store must notice that the name now points
    // at a different file.
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(dbPath).constData()), 0);
    store.InsertRoom(QStringLiteral("newer"), Mar5);
    // 'restored' was already in the replacement; the three rows the old file held only in its log
    // are added after it, then 'newer'.
    EXPECT_EQ(TDirectDb(dbPath).Rows(QStringLiteral("select RoomNo from T_Room order by rowid")),
              (QList<QStringList>{{"restored"}, {"old"}, {"lost"}, {"new"}, {"newer"}}));
    EXPECT_EQ(LogMessages().mid(5, 7), (QStringList{QStringLiteral("房间记录:new暂存待补文件(待补3条)"),
                                                    QStringLiteral("新建房间old"), QStringLiteral("新建房间lost"),
                                                    QStringLiteral("新建房间new"),
                                                    QStringLiteral("待补的房间记录:old已写入数据库"),
                                                    QStringLiteral("待补的房间记录:lost已写入数据库"),
                                                    QStringLiteral("待补的房间记录:new已写入数据库")}));
    EXPECT_EQ(LogMessages().mid(12, 1),
              QStringList{dbPath + QStringLiteral(" 在运行中被移走、替换或删除,已放开原文件;尚未写回数据库文件的3条写入已转入待补文件")});
}

// A card's record committed to the write-ahead log only, then the database
// taken from under the open store the ways a restore, a backup tool or an
// editor does: the record is in the database that has the name afterwards,
// and the event is logged.
TEST_F(RecordStoreTest, ARecordInTheWriteAheadLogOutlivesItsDatabaseBeingMovedReplacedOrDeleted)
{
    const QString aside = folder.File(QStringLiteral("aside.mdb"));
    // rename over an existing name replaces it in one step, as a restore or an editor does.
    const auto move = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> takeAway; // while the store has the file open
        std::function<void()> putBack;  // after the store noticed
    };
    const Case cases[] = {
        {"moved away and back", [&] { move(dbPath, aside); }, [&] { move(aside, dbPath); }},
        // What an editor or a restore does: the file alone, copied, put over it.
        {"replaced by a copy of the file", [&] {
             ASSERT_TRUE(QFile::copy(dbPath, aside));
             move(aside, dbPath);
         }, [] {}},
        {"deleted, an empty database put back", [&] { ASSERT_TRUE(QFile::remove(dbPath)); },
         [&] { LayClientDb(dbPath); }},
    };
    const auto record = [](TDoorlockRecordManager& store, const char* registerId) {
        store.InsertIssueCardRecord(QString::fromLatin1(registerId), QStringLiteral("123456"), QStringLiteral("0102"), 1,
                                    Mar5, Mar5, Mar6, false, QStringLiteral("Guest"), Mar5);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder: database, -wal, -pending and log files alike.
        for (const QString& file : QDir(folder.Path()).entryList(QDir::Files)) QFile::remove(folder.File(file));
        LayClientDb(dbPath);
        {
            TDoorlockRecordManager store(dbPath, log);
            store.Open();
            record(store, "answered");
            // The record must still be only in the write-ahead log, not yet in the database file,
            // or the case would not test anything.
            ASSERT_GT(QFileInfo(dbPath + QStringLiteral("-wal")).size(), 0) << "the record is not in the log";
            c.takeAway();
            record(store, "meanwhile"); // the store notices
            c.putBack();
            record(store, "later");
        }
        // All three records end up in the database under the name, in call order, whichever way
        // the file was taken away.
        EXPECT_EQ(TDirectDb(dbPath).Rows(QStringLiteral("select RegisterId from T_IssueCardRecord order by rowid")),
                  (QList<QStringList>{{"answered"}, {"meanwhile"}, {"later"}}));
        EXPECT_EQ(LogMessages().filter(QStringLiteral("在运行中被移走、替换或删除")),
                  QStringList{dbPath + QStringLiteral(" 在运行中被移走、替换或删除,已放开原文件;尚未写回数据库文件的1条写入已转入待补文件")});
        // The pending file is empty once the store is destroyed.
        EXPECT_EQ(FileBytes(dbPath + QStringLiteral("-pending")), QByteArray());
    }
}

TEST_F(RecordStoreTest, FileThatIsNotTheDatabaseIsReportedAndLeftAlone)
{
    // Replaces the file at dbPath with the given bytes.
    const auto writeFile = [this](const QByteArray& content) {
        QFile file(dbPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    const auto makeDatabase = [this](const QString& sql) {
        // Creates an SQLite file at dbPath with a schema other than the delivered one.
        TDirectDb(dbPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).Exec(sql);
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        QString error;
    };
    // An empty file opens as an empty SQLite database, so its error is the missing table, not
    // "file is not a database".
    const Case cases[] = {
        {"text file", [&] { writeFile(QByteArray("not a database, just words\n").repeated(100)); },
         "file is not a database"},
        {"empty file", [&] { writeFile(QByteArray()); }, "no such table: T_Room"},
        {"other database", [&] { makeDatabase(QStringLiteral("create table T(a)")); }, "no such table: T_Room"},
        {"half the tables", [&] { makeDatabase(QStringLiteral("create table T_Room(RoomNo, LastCheckInTime)")); },
         "no such table: T_IssueCardRecord"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dbPath);
        QFile::remove(dbPath + QStringLiteral("-pending"));
        QFile::remove(log.FileName());
        c.make();
        // The bytes before the store runs, to show afterwards that it never wrote to the file.
        const QByteArray before = FileBytes(dbPath);

        TDoorlockRecordManager store(dbPath, log);
        store.Open();
        store.UpdateLastCheckInTime(QStringLiteral("0102"), Mar5);
        store.InsertIssueCardRecord(QString(), QStringLiteral("1"), QStringLiteral("0102"), 1, Mar5, Mar5, Mar6,
                                    false, QStringLiteral("Test"), Mar5);

        // The writes wait in the pending file; the file is never written.
        const QString error = dbPath + QStringLiteral(": ") + c.error;
        // Each error is prefixed with the database path; both writes wait in the pending file,
        // counted 1 and 2.
        EXPECT_EQ(LogMessages(), (QStringList{error, error, QStringLiteral("房间记录:0102暂存待补文件(待补1条)"),
                                              QStringLiteral("发卡记录,卡号:1暂存待补文件(待补2条)"), error}));
        EXPECT_EQ(FileBytes(dbPath), before);
        // No -wal or journal file is made next to a file that is not the expected database.
        EXPECT_EQ(DatabaseFiles(), (QStringList{QStringLiteral("Client.mdb"), QStringLiteral("Client.mdb-pending")}));
    }
}

TEST_F(RecordStoreTest, WaitsForAnotherProcessThatHoldsTheFileBriefly)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();

    TDirectDb other(dbPath);
    // Another connection holds an exclusive lock while the store's insert runs on its own thread.
    other.Exec(QStringLiteral("begin exclusive"));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        store.InsertRoom(QStringLiteral("0102"), Mar5);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done); // still waiting for the lock, not failed
    // Once the lock is released the waiting insert succeeds, with nothing but the new-room line in
    // the log.
    other.Exec(QStringLiteral("commit"));
    writer.join();

    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("新建房间0102")});
    EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("0102")).ValueOr(0), Mar5);
}

TEST_F(RecordStoreTest, ConcurrentCallersAllComplete)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();
    constexpr int Threads = 8;
    constexpr int Rounds = 25;

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // Each thread has a room of its own, so no other thread changes the time it reads back.
        threads.emplace_back([&store, t] {
            const QString room = QStringLiteral("R%1").arg(t);
            for (int i = 0; i < Rounds; ++i) {
                // TDateTime counts days, so each round is one day after the previous one.
                const TDateTime when = Mar5 + i;
                store.UpdateLastCheckInTime(room, when);
                store.InsertIssueCardRecord(QString(), QString::number(t * 1000 + i), room, 1,
                                            store.GetLastCheckInTime(room).ValueOr(0), when, when + 1, i > 0,
                                            QStringLiteral("Test"), when);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    QStringList messages = LogMessages();
    // Sorted because the threads log in no fixed order; there is exactly one new-room line per
    // thread.
    messages.sort();
    QStringList expected;
    for (int t = 0; t < Threads; ++t) expected << QStringLiteral("新建房间R%1").arg(t);
    EXPECT_EQ(messages, expected);

    TDirectDb db(dbPath);
    EXPECT_EQ(db.Rows(QStringLiteral("select count(*), count(distinct RoomNo) from T_Room")),
              (QList<QStringList>{{"8", "8"}}));
    EXPECT_EQ(db.Rows(QStringLiteral("select count(*) from T_IssueCardRecord")),
              (QList<QStringList>{{QString::number(Threads * Rounds)}}));
    // Each record read back the time its own thread had just stored.
    EXPECT_EQ(db.Rows(QStringLiteral("select count(*) from T_IssueCardRecord where LastCheckInTime<>CheckInTime")),
              (QList<QStringList>{{"0"}}));
    for (int t = 0; t < Threads; ++t) {
        // Each room ends with the time of its last round, Mar5 + 24.
        EXPECT_EQ(store.GetLastCheckInTime(QStringLiteral("R%1").arg(t)).ValueOr(0), Mar5 + (Rounds - 1));
    }
}

} // namespace

TEST_F(RecordStoreTest, WritesMeetingALockedDatabaseWaitInThePendingFileAndFollowInOrder)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    store.Open();
    {
        TDirectDb other(dbPath);
        // The other connection holds the write lock for the whole block.
        other.Exec(QStringLiteral("begin immediate")); // another program writes
        // One card's two writes: the busy wait is met once, not twice.
        store.UpdateLastCheckInTime(QStringLiteral("0102"), Mar5);
        store.InsertIssueCardRecord(QStringLiteral("R1"), QStringLiteral("7"), QStringLiteral("0102"), 1, Mar5, Mar5,
                                    Mar6, false, QStringLiteral("Li"), Mar5);
        // Only one "database is locked" line: after the first write gives up waiting, the second
        // goes straight to the pending file.
        EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("database is locked"),
                                              QStringLiteral("房间记录:0102暂存待补文件(待补1条)"),
                                              QStringLiteral("发卡记录,卡号:7暂存待补文件(待补2条)")}));
        // Readers are not held up meanwhile: the database is whole.
        EXPECT_EQ(QueryText(dbPath, QStringLiteral("select count(*) from T_IssueCardRecord")), QStringLiteral("0"));
        other.Exec(QStringLiteral("commit"));
    }
    // The next start adds them, in order, before anything else.
    TDoorlockRecordManager next(dbPath, log);
    // Opening a new store applies the pending writes in order: the room is created by the update,
    // then the card record is added.
    next.Open();
    EXPECT_EQ(LogMessages().mid(3), (QStringList{QStringLiteral("新建房间0102"), QStringLiteral("待补的房间记录:0102已写入数据库"),
                                                 QStringLiteral("待补的发卡记录,卡号:7已写入数据库")}));
    EXPECT_EQ(next.GetLastCheckInTime(QStringLiteral("0102")).ValueOr(0), Mar5);
    EXPECT_EQ(TDirectDb(dbPath).Rows(QStringLiteral("select RegisterId, CardNo, GuestName from T_IssueCardRecord")),
              (QList<QStringList>{{"R1", "7", "Li"}}));
}

// Writes waiting in the pending file came after those of the write-ahead
// log: when the database goes, the log's are put ahead of them, so a room's
// later time stays the later one.
TEST_F(RecordStoreTest, TheWritesOfADatabaseThatWentGoAheadOfThoseAlreadyPending)
{
    LayClientDb(dbPath);
    {
        TDoorlockRecordManager store(dbPath, log);
        store.Open();
        // This write is committed but only in the write-ahead log.
        store.UpdateLastCheckInTime(QStringLiteral("0102"), Mar5); // in the log only
        {
            TDirectDb other(dbPath);
            other.Exec(QStringLiteral("begin immediate"));
            // This later time cannot be written while the other connection holds the lock, so it
            // waits in the pending file.
            store.UpdateLastCheckInTime(QStringLiteral("0102"), Mar8); // pending
            other.Exec(QStringLiteral("commit"));
        }
        ASSERT_TRUE(QFile::remove(dbPath));
        // The store notices the file is gone and puts the log's Mar5 write ahead of the pending
        // Mar8 one; the 0103 insert is queued after them.
        store.InsertRoom(QStringLiteral("0103"), Mar6); // the store notices
    }
    LayClientDb(dbPath);
    TDoorlockRecordManager next(dbPath, log);
    next.Open();
    // Applied in that order, 0102 ends with Mar8; had Mar5 come last, the earlier time would have
    // won.
    EXPECT_EQ(TDirectDb(dbPath).Rows(QStringLiteral("select RoomNo, LastCheckInTime from T_Room order by RoomNo")),
              (QList<QStringList>{{"0102", ToIsoText(Mar8)}, {"0103", ToIsoText(Mar6)}}));
    EXPECT_EQ(FileBytes(dbPath + QStringLiteral("-pending")), QByteArray());
}

TEST_F(RecordStoreTest, APendingFileLeftByACrashAddsEachRecordOnceAndSkipsATornLine)
{
    LayClientDb(dbPath);
    // One pending line with the same values as the record first adds below.
    const QByteArray record =
        R"({"Op":"InsertIssueCardRecord","RegisterId":"R2","CardNo":"8","RoomNo":"0102","CardType":1,)"
        R"("LastCheckInTime":"2024-03-05T14:07:09.123","CheckInTime":"2024-03-05T14:07:09.123",)"
        R"("CheckOutTime":"2024-03-06T12:00:00.000","IsCopy":true,"GuestName":"Wang","OpratingTime":"2024-03-05T14:07:09.123"})";
    {
        // Already added once, the program ending before the file was emptied;
        // then a line cut short by a crash.
        TDoorlockRecordManager first(dbPath, log);
        first.Open();
        first.InsertIssueCardRecord(QStringLiteral("R2"), QStringLiteral("8"), QStringLiteral("0102"), 1, Mar5, Mar5,
                                    Mar6, true, QStringLiteral("Wang"), Mar5);
    }
    // The whole record line, then a fragment with no newline, as a crash mid-write would leave.
    SetFileBytes(dbPath + QStringLiteral("-pending"), record + "\n" + R"({"Op":"InsertIssueCar)");

    TDoorlockRecordManager store(dbPath, log);
    store.Open();
    store.InsertRoom(QStringLiteral("0103"), Mar6);

    // Still one R2 row although the pending file held it again; the log reports that pending card
    // as written all the same.
    EXPECT_EQ(TDirectDb(dbPath).Rows(QStringLiteral("select RegisterId, IsCopy from T_IssueCardRecord")),
              (QList<QStringList>{{"R2", "1"}}));
    // The torn line is logged and dropped, then the pending record, and only then the insert of
    // 0103.
    EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("待补文件中无法读取的一行,已放弃: {\"Op\":\"InsertIssueCar"),
                                          QStringLiteral("待补的发卡记录,卡号:8已写入数据库"), QStringLiteral("新建房间0103")}));
    EXPECT_EQ(FileBytes(store.PendingFileName()), QByteArray());
}

// The register's query answers rows, or an error naming the file and
// SQLite's message: a missing file, one that is not a database.
TEST_F(RecordStoreTest, CardQueryAnswersRowsOrWhyItCouldNot)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    ASSERT_TRUE(store.Open());
    ASSERT_TRUE(store.InsertIssueCardRecord(QStringLiteral("R1"), QStringLiteral("7"), QStringLiteral("0102"), 1, Mar5,
                                            Mar5, Mar6, false, QStringLiteral("Test"), Mar5));
    TCardFilter filter;
    // The filter matches room 0102.
    filter.Room = QStringLiteral("01");
    const TResultOf<TCardPage> found = QueryCards(dbPath, filter);
    ASSERT_TRUE(found) << found.Message().toStdString();
    ASSERT_EQ(found.Value().Rows.size(), 1);
    EXPECT_EQ(found.Value().Rows[0].CardNo, QStringLiteral("7"));

    const QString notADatabase = folder.File(QStringLiteral("Option.ini"));
    QFile file(notADatabase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[SysOption]\r\nDoorlockPortNo=8886\r\n");
    file.close();
    // A missing file and a text file both fail; the message starts with "Client.mdb: " whatever
    // the path, followed by more text.
    for (const QString& broken : {folder.File(QStringLiteral("missing.mdb")), notADatabase}) {
        const TResultOf<TCardPage> failed = QueryCards(broken, filter);
        EXPECT_FALSE(failed) << broken.toStdString();
        EXPECT_TRUE(failed.Message().startsWith(QStringLiteral("Client.mdb: "))) << failed.Message().toStdString();
        EXPECT_GT(failed.Message().size(), QStringLiteral("Client.mdb: ").size());
    }
}

// The total counts every row the filter matches, whatever page is asked
// for; the page is cut from the newest on.
TEST_F(RecordStoreTest, CardQueryTotalIsTheFiltersRowsBeforeThePage)
{
    LayClientDb(dbPath);
    TDoorlockRecordManager store(dbPath, log);
    ASSERT_TRUE(store.Open());
    // Seven records: card 100 + i, room 010(i+1), every time Mar5 + i days.
    for (int i = 0; i < 7; ++i) {
        // Rooms 0101 to 0107, one a day from 5 March; and one on another floor.
        const TDateTime at = Mar5 + i;
        ASSERT_TRUE(store.InsertIssueCardRecord(QStringLiteral("R%1").arg(i), QString::number(100 + i),
                                                QStringLiteral("010%1").arg(i + 1), 1, at, at, at + 1, false,
                                                QStringLiteral("Guest"), at));
    }
    // Card 900 on another floor, with the same time as card 100 but inserted after it.
    ASSERT_TRUE(store.InsertIssueCardRecord(QStringLiteral("X"), QStringLiteral("900"), QStringLiteral("0201"), 1, Mar5,
                                            Mar5, Mar6, false, QStringLiteral("Other"), Mar5));
    // Traced: offset 6 with limit 3 leaves only card 100, the seventh newest; with no room filter,
    // 900 sorts between 101 and 100 because it ties with 100 on time; From 2024-03-10 keeps the
    // records of 10 and 11 March, cards 105 and 106, and offset 1 gives 105.
    const struct {
        const char* Room;
        const char* From;
        int Limit, Offset;
        qint64 Total;
        QStringList Cards; // newest first
    } cases[] = {
        {"010", "", 3, 0, 7, {"106", "105", "104"}},
        {"010", "", 3, 6, 7, {"100"}},
        {"010", "", 3, 9, 7, {}}, // past the end: no rows, the total still
        {"", "", 100, 0, 8, {"106", "105", "104", "103", "102", "101", "900", "100"}},
        {"010", "2024-03-10", 1, 1, 2, {"105"}}, // the day filter counts too
        {"9999", "", 10, 0, 0, {}},
    };
    for (const auto& c : cases) {
        TCardFilter filter;
        filter.Room = QString::fromLatin1(c.Room);
        filter.From = QString::fromLatin1(c.From);
        filter.Limit = c.Limit;
        filter.Offset = c.Offset;
        const TResultOf<TCardPage> found = QueryCards(dbPath, filter);
        ASSERT_TRUE(found) << found.Message().toStdString();
        QStringList cards;
        for (const TCardRow& row : found.Value().Rows) cards << row.CardNo;
        // Room and offset are streamed so a failing case can be identified.
        EXPECT_EQ(found.Value().Total, c.Total) << c.Room << ' ' << c.Offset;
        EXPECT_EQ(cards, c.Cards) << c.Room << ' ' << c.Offset;
    }
}
