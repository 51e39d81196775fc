#include "records/DoorlockRecordManagerUnit.h"

#include <QFile>

#include <sqlite3.h>


namespace {

// How long a statement waits for another process that holds the file.
constexpr int BusyTimeoutMs = 5000;

// Opening checks that both tables and all their columns are there, so a file
// that is not our database is reported at once and never written to.
const char* const TableChecks[] = {
    "select RoomNo, LastCheckInTime from T_Room where 0",
    "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy,"
    " GuestName, OpratingTime from T_IssueCardRecord where 0",
};

// A failure inside an operation; its message is the log line.
struct TStoreError {
    QString Message;
};

QString ErrorText(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// One prepared statement for the length of one operation. Values are only
// ever bound to the statement's named parameters, never put into its text.
class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : m_db(db)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            throw TStoreError{ErrorText(db)};
        }
    }
    ~TStatement() { sqlite3_finalize(m_stmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    void BindText(const char* name, const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        // An empty text stays an empty text: never let it become NULL.
        Check(sqlite3_bind_text(m_stmt, Index(name), utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                                SQLITE_TRANSIENT));
    }
    void BindInteger(const char* name, int value) { Check(sqlite3_bind_int(m_stmt, Index(name), value)); }
    void BindBoolean(const char* name, bool value) { BindInteger(name, value ? 1 : 0); }
    void BindDateTime(const char* name, TDateTime value) { BindText(name, ToIsoText(value)); }

    // Runs one step: true while it gives a row, false when it is done.
    bool Step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw TStoreError{ErrorText(m_db)};
    }

    // The current row's column as a date-time; NULL or empty text reads as 0.
    TDateTime ColumnDateTime(int column)
    {
        if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return 0;
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)));
        if (text.isEmpty()) return 0;
        TDateTime value = 0;
        if (!FromIsoText(text, value)) {
            throw TStoreError{QStringLiteral("'%1' is not a valid date and time").arg(text)};
        }
        return value;
    }

private:
    int Index(const char* name)
    {
        const int index = sqlite3_bind_parameter_index(m_stmt, name);
        if (index == 0) {
            throw TStoreError{QStringLiteral("Parameter %1 not found").arg(QString::fromLatin1(name))};
        }
        return index;
    }
    void Check(int rc)
    {
        if (rc != SQLITE_OK) throw TStoreError{ErrorText(m_db)};
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

TDoorlockRecordManager::TDoorlockRecordManager(const QString& fileName, TLogFile& log)
    : FileName(fileName), m_log(log)
{
}

TDoorlockRecordManager::~TDoorlockRecordManager()
{
    std::lock_guard lock(m_lock);
    CloseUnlocked();
}

void TDoorlockRecordManager::Open()
{
    std::lock_guard lock(m_lock);
    OpenUnlocked();
}

// Opens the existing database read-write. Without SQLITE_OPEN_CREATE a
// missing file stays missing; the table check turns a foreign or empty file
// into an error before anything is written to it.
bool TDoorlockRecordManager::OpenUnlocked()
{
    CloseUnlocked();
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(FileName);
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QString error;
    if (rc != SQLITE_OK) {
        error = db ? ErrorText(db) : QString::fromUtf8(sqlite3_errstr(rc));
    } else {
        sqlite3_busy_timeout(db, BusyTimeoutMs);
        for (const char* sql : TableChecks) {
            try {
                TStatement check(db, sql);
            } catch (const TStoreError& e) {
                error = e.Message;
                break;
            }
        }
    }
    if (!error.isEmpty()) {
        sqlite3_close_v2(db);
        // The file's name makes the open failure findable in the log.
        m_log.WriteLine(QStringLiteral("%1: %2").arg(FileName, error));
        return false;
    }
    m_db = db;
    return true;
}

// An operation that finds the connection closed opens it first. An open
// connection keeps the file it opened even when that file has since been
// deleted or replaced (renamed over), and would go on writing to a file no one
// can see: so each operation first asks SQLite whether the path still names
// the opened file, and reopens by name when it does not. A deleted file thus
// gives the same open error as a missing one, and a file put back is used by
// the next operation.
bool TDoorlockRecordManager::EnsureOpenUnlocked()
{
    if (m_db) {
        int moved = 0;
        if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved) {
            CloseUnlocked();
        }
    }
    return m_db || OpenUnlocked();
}

void TDoorlockRecordManager::CloseUnlocked()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

TDateTime TDoorlockRecordManager::GetLastCheckInTime(const QString& RoomNo)
{
    std::lock_guard lock(m_lock);
    if (!EnsureOpenUnlocked()) return 0;
    try {
        TStatement query(m_db, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
        query.BindText(":RoomNo", RoomNo);
        // Where several rows match, the first one returned counts.
        return query.Step() ? query.ColumnDateTime(0) : 0;
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
        return 0;
    }
}

void TDoorlockRecordManager::UpdateLastCheckInTime(const QString& RoomNo, TDateTime LastCheckInTime)
{
    std::lock_guard lock(m_lock);
    if (!EnsureOpenUnlocked()) return;
    int changed = 0;
    try {
        TStatement query(m_db, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
        query.BindDateTime(":LastCheckInTime", LastCheckInTime);
        query.BindText(":RoomNo", RoomNo);
        query.Step();
        changed = sqlite3_changes(m_db);
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
        return;
    }
    // Still under the same lock, so no other statement runs in between.
    if (changed == 0) {
        InsertRoomUnlocked(RoomNo, LastCheckInTime);
    }
}

void TDoorlockRecordManager::InsertRoom(const QString& RoomNo, TDateTime LastCheckInTime)
{
    std::lock_guard lock(m_lock);
    InsertRoomUnlocked(RoomNo, LastCheckInTime);
}

void TDoorlockRecordManager::InsertRoomUnlocked(const QString& RoomNo, TDateTime LastCheckInTime)
{
    if (!EnsureOpenUnlocked()) return;
    try {
        TStatement query(m_db, "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
        query.BindText(":RoomNo", RoomNo);
        query.BindDateTime(":LastCheckInTime", LastCheckInTime);
        query.Step();
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
        return;
    }
    m_log.WriteLine(QStringLiteral("新建房间") + RoomNo);
}

void TDoorlockRecordManager::InsertIssueCardRecord(const QString& RegisterId, const QString& CardNo,
                                                   const QString& RoomNo, int CardType, TDateTime LastCheckInTime,
                                                   TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                                   const QString& GuestName, TDateTime OpratingTime)
{
    std::lock_guard lock(m_lock);
    if (!EnsureOpenUnlocked()) return;
    try {
        TStatement query(m_db,
                         "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime,"
                         " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)\n"
                         " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime,"
                         " :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
        query.BindText(":RegisterId", RegisterId);
        query.BindText(":CardNo", CardNo);
        query.BindText(":RoomNo", RoomNo);
        query.BindInteger(":CardType", CardType);
        query.BindDateTime(":LastCheckInTime", LastCheckInTime);
        query.BindDateTime(":CheckInTime", CheckInTime);
        query.BindDateTime(":CheckOutTime", CheckOutTime);
        query.BindBoolean(":IsCopy", IsCopy);
        query.BindText(":GuestName", GuestName);
        query.BindDateTime(":OpratingTime", OpratingTime);
        query.Step();
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
    }
}
