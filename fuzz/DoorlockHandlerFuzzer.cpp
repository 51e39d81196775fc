// The door-lock request handler with a fake driver over the real record
// store, log and settings. Whatever the message, the PMS gets either nothing
// (a request that cannot be read) or the one answer that matches what the
// driver did.

#include "HandlerFuzzing.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <limits>
#include <memory>

using namespace HandlerFuzzing;

namespace {

// Answers from the input's seed, at once, and notes what it was asked.
class TFakeDoorlock : public TBaseDoorlock {
public:
    enum TCall { None, Issue, Read, Erase };
    TCall Called = None;
    int Calls = 0;
    bool Result = false;
    qint64 Number = 0;

    QString RegisterId, RoomKey, Guest;

    TResult IssueCard(const QString& registerId, const QString& building, const QString& floor, const QString& room,
                      const QString& guest, TDateTime, TDateTime, TDateTime, TDateTime, bool, qint64& cardNo) override
    {
        RegisterId = registerId, RoomKey = building + floor + room, Guest = guest;
        return Answer(Issue, cardNo);
    }
    TResult ReadCard(qint64& cardNo) override { return Answer(Read, cardNo); }
    TResult EraseCard() override
    {
        qint64 unused = 0;
        return Answer(Erase, unused);
    }

private:
    TResult Answer(TCall call, qint64& cardNo)
    {
        Called = call;
        ++Calls;
        if (Result) cardNo = Number;
        return TResult::Of(Result, QStringLiteral("refused"));
    }
};

// The process's objects in a temporary folder (on /dev/shm under
// scripts/fuzz.sh): Option.ini, the day's log and a Client.mdb laid from
// the schema once; the store starts again from that copy now and then so
// that the records of a long run do not pile up.
class TStage {
public:
    TStage()
    {
        Check(m_folder.isValid());
        m_pristine = m_folder.filePath(QStringLiteral("Client.schema.mdb"));
        m_database = m_folder.filePath(QStringLiteral("Client.mdb"));
        LayDatabase(m_pristine);
        const QString settingsFile = m_folder.filePath(QStringLiteral("Option.ini"));
        Log = std::make_unique<TLogFile>(DailyLogFileName(m_folder.path(), EncodeDateTime(2024, 5, 1)));
        Settings = std::make_unique<TSysOption>(settingsFile);
        Settings->Load(Log.get());
        Settings->SetInForce({.UseNativeDoorlockDb = true, .SaveDoorlockRecord = true});
        Renew();
    }

    ~TStage() { sqlite3_close(m_reader); }

    // The store from a fresh copy of the laid database. The database goes
    // with its write-ahead files: a -wal left beside the new copy would be
    // replayed into it (and corrupt it). The reader is closed first so that
    // the store's close, the last one, checkpoints the log.
    void Renew()
    {
        sqlite3_close(m_reader);
        m_reader = nullptr;
        Store.reset();
        for (const char* suffix : {"", "-wal", "-shm", "-journal", "-pending"}) {
            const QString file = m_database + QLatin1String(suffix);
            Check(!QFile::exists(file) || QFile::remove(file));
        }
        Check(QFile::copy(m_pristine, m_database));
        Store = std::make_unique<TDoorlockRecordManager>(m_database, *Log);
        Store->Open();
        Check(sqlite3_open_v2(QFile::encodeName(m_database).constData(), &m_reader, SQLITE_OPEN_READONLY, nullptr)
              == SQLITE_OK);
    }

    // How many card records the store holds, and the newest one's register
    // id, card number, room and guest.
    QStringList NewestRecord(qint64& count)
    {
        count = 0;
        QStringList row;
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(m_reader,
                                 "select (select count(*) from T_IssueCardRecord), RegisterId, CardNo, RoomNo, GuestName"
                                 " from T_IssueCardRecord order by rowid desc limit 1",
                                 -1, &statement, nullptr)
              == SQLITE_OK);
        if (sqlite3_step(statement) == SQLITE_ROW) {
            count = sqlite3_column_int64(statement, 0);
            for (int column = 1; column < 5; ++column) {
                row << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
            }
        }
        sqlite3_finalize(statement);
        return row;
    }

    std::unique_ptr<TLogFile> Log;
    std::unique_ptr<TSysOption> Settings;
    std::unique_ptr<TDoorlockRecordManager> Store;

private:
    static void LayDatabase(const QString& path)
    {
        QFile schemaFile(QStringLiteral(CLIENT_SCHEMA_FILE));
        Check(schemaFile.open(QIODevice::ReadOnly));
        const QByteArray schema = schemaFile.readAll();
        sqlite3* db = nullptr;
        Check(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr)
              == SQLITE_OK);
        Check(sqlite3_exec(db, schema.constData(), nullptr, nullptr, nullptr) == SQLITE_OK);
        sqlite3_close(db);
    }

    QTemporaryDir m_folder;
    QString m_pristine, m_database;
    sqlite3* m_reader = nullptr; // a second connection that only looks
};

// The delays the settings may hold, the extremes included.
constexpr int Delays[] = {0, 30, -30, 1440, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()};
constexpr qint64 Numbers[] = {123456, 0, -1, std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()};

QByteArray Answer(const char* code, const char* message, qint64 cardNo)
{
    return Framed(QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>") + QLatin1String(code)
                  + QStringLiteral("</ResultCode><ResultMessage>") + QString::fromUtf8(message)
                  + QStringLiteral("</ResultMessage><CardNo>") + QString::number(cardNo)
                  + QStringLiteral("</CardNo></DoorResponse>"));
}

// The one answer for what the driver did.
QByteArray ExpectedAnswer(const TFakeDoorlock& driver)
{
    const qint64 number = driver.Result ? driver.Number : 0;
    switch (driver.Called) {
    case TFakeDoorlock::Issue:
        return driver.Result ? Answer("200", "发卡成功", number) : Answer("500", "发卡失败", number);
    case TFakeDoorlock::Read:
        return driver.Result ? Answer("200", "读卡成功", number) : Answer("500", "读卡失败", 0);
    case TFakeDoorlock::Erase:
        return driver.Result ? Answer("200", "注销卡成功 ", 0) : Answer("500", "注销卡失败 ", 0);
    case TFakeDoorlock::None:
        break;
    }
    return QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TStage stage;
    static unsigned runs = 0;
    if (++runs % 1000 == 0) stage.Renew();
    QFile::remove(stage.Log->FileName());

    const std::uint64_t seed = Seed(data, size);
    TFakeDoorlock driver;
    driver.Result = seed & 1;
    driver.Number = (seed >> 1) % 4 == 0 ? qint64(seed >> 8) : Numbers[(seed >> 3) % std::size(Numbers)];
    stage.Settings->SetInForce({.DelayMinutes = Delays[(seed >> 11) % std::size(Delays)],
                                .DelayMinutes2 = Delays[(seed >> 17) % std::size(Delays)],
                                .UseNativeDoorlockDb = true,
                                .SaveDoorlockRecord = true});

    TDoorlockContext context;
    context.SysOption = stage.Settings.get();
    context.Log = stage.Log.get();
    context.Store = stage.Store.get();
    context.Doorlock = &driver;

    qint64 recordsBefore = 0;
    stage.NewestRecord(recordsBefore);

    const TServed served = Serve<TDoorlockMessageHandler>(context, Message(data, size));

    // The driver is asked once at most; once it has acted, the PMS hears of it.
    Check(driver.Calls <= 1);
    Check(served.Written == ExpectedAnswer(driver));
    // A request that raised before the driver: the failure answer of its
    // operation, or none when no operation could be read.
    if (served.Failed) {
        Check(driver.Calls == 0);
        Check(served.FailureAnswer.isEmpty() || served.FailureAnswer == Answer("500", "发卡失败", 0)
              || served.FailureAnswer == Answer("500", "读卡失败", 0) || served.FailureAnswer == Answer("500", "注销卡失败 ", 0));
    }

    // Every card the driver was asked for, written or not, leaves exactly
    // one record of what was asked and the number it got.
    qint64 records = 0;
    const QStringList newest = stage.NewestRecord(records);
    if (driver.Called != TFakeDoorlock::Issue) {
        Check(records == recordsBefore);
        return 0;
    }
    Check(records == recordsBefore + 1);
    Check(newest == (QStringList{driver.RegisterId, QString::number(driver.Result ? driver.Number : 0), driver.RoomKey,
                                 driver.Guest}));
    return 0;
}
