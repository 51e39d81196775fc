#include "records/DoorlockRecordManagerUnit.h"

#include "platform/Clock.h"
#include "records/SqliteStatementUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a statement waits for another process that holds the file. A
// PMS waits for its answer meanwhile: longer waits go to the pending file.
constexpr int BusyTimeoutMs = 1000;
// After a write went to the pending file, how long before the next try.
constexpr std::chrono::milliseconds ReplayPause(1500);
// Room set aside on the disk for the pending file (some 200 entries), so that
// a disk too full for the database still takes a card's record.
constexpr off_t PendingReserveBytes = 64 * 1024;
// The write-ahead log is copied into the database at this many pages, as
// SQLite's own automatic checkpoint does.
constexpr int CheckpointPages = 1000;

const char* const InsertRecordSql =
    "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime,"
    " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)\n"
    " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime, :CheckInTime,"
    " :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)";
// A pending record already added: every column the same.
const char* const CountRecordSql =
    "select count(*) from T_IssueCardRecord where RegisterId=:RegisterId and CardNo=:CardNo and RoomNo=:RoomNo"
    " and CardType=:CardType and LastCheckInTime=:LastCheckInTime and CheckInTime=:CheckInTime"
    " and CheckOutTime=:CheckOutTime and IsCopy=:IsCopy and GuestName=:GuestName and OpratingTime=:OpratingTime";

// The writes a pending file entry names ("Op").
const QString RecordOp = QStringLiteral("InsertIssueCardRecord");
const QString UpdateRoomOp = QStringLiteral("UpdateLastCheckInTime");
const QString InsertRoomOp = QStringLiteral("InsertRoom");

// Opening checks that both tables and all their columns are there, so a file
// that is not our database is reported at once and never written to.
const char* const TableChecks[] = {
    "select RoomNo, LastCheckInTime from T_Room where 0",
    "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy,"
    " GuestName, OpratingTime from T_IssueCardRecord where 0",
};

// Failures that may pass: another program holds the file, the disk is full,
// the file cannot be reached. A write that meets one is kept pending; other
// failures (a value a column refuses, a missing table) would meet it again.
bool FailsOnlyNow(int code)
{
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
        return true;
    default:
        return false;
    }
}

// Makes a new or removed name in the folder durable.
void SyncFolder(const QString& fileName)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(fileName).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// How a pending entry is named in the log: the card number of a record, the
// room of a room's time.
QString EntryText(const QJsonObject& entry)
{
    if (entry.value(QStringLiteral("Op")).toString() == RecordOp) {
        return QStringLiteral("发卡记录,卡号:") + entry.value(QStringLiteral("CardNo")).toString();
    }
    return QStringLiteral("房间记录:") + entry.value(QStringLiteral("RoomNo")).toString();
}

// A look-up while the database cannot be opened (its open failure was
// logged when it happened).
TResult NotOpen()
{
    return TResult::Failed(QStringLiteral("Client.mdb is not open"));
}

// The write-ahead log: a commit is one append and one sync, readers go on
// reading while a card is recorded, and closing the last connection
// checkpoints it into the file. The mode stays with the file. Where it
// cannot be had (a folder that is not writable), the store goes on with
// SQLite's rollback journal and says so. True in WAL mode.
bool UseWriteAheadLog(sqlite3* db, TLogFile& log, const QString& fileName)
{
    bool wal = false;
    try {
        TStatement mode(db, "PRAGMA journal_mode=WAL");
        const QString got = mode.Step() ? mode.ColumnText(0) : QString();
        wal = got.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
        if (!wal) {
            log.WriteLine(QStringLiteral("%1: 未能使用WAL日志模式(%2)").arg(fileName, got));
        }
        TStatement sync(db, "PRAGMA synchronous=FULL");
        sync.Step();
    } catch (const TStoreError& e) {
        log.WriteLine(QStringLiteral("%1: 未能使用WAL日志模式(%2)").arg(fileName, e.Message));
    }
    return wal;
}

// Writes the bytes to a new file and syncs it; false on any failure.
bool WriteSynced(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written, left -= std::size_t(written);
    }
    return ::fdatasync(fd) == 0;
}

QByteArray PendingLines(const QList<QJsonObject>& entries)
{
    QByteArray lines;
    for (const QJsonObject& entry : entries) lines += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    return lines;
}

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

TResult TDoorlockRecordManager::Open()
{
    std::lock_guard lock(m_lock);
    TResult opened = OpenUnlocked();
    if (opened) ReplayPendingUnlocked(true);
    ReservePendingUnlocked();
    return opened;
}

// The pending file is kept, empty, with room set aside beyond its end: its
// appends then take no new space from the disk.
void TDoorlockRecordManager::ReservePendingUnlocked()
{
    const int fd = ::open(QFile::encodeName(PendingFileName()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return;
    // Where the file system cannot set room aside, appends take it as they go.
    [[maybe_unused]] const int reserved = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, PendingReserveBytes);
    ::close(fd);
}

// Opens the existing database read-write. Without SQLITE_OPEN_CREATE a
// missing file stays missing; the table check turns a foreign or empty file
// into an error before anything is written to it.
TResult TDoorlockRecordManager::OpenUnlocked()
{
    CloseUnlocked();
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(FileName);
    const int rc = sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    QString error;
    if (rc != SQLITE_OK) {
        error = db ? SqliteErrorText(db) : QString::fromUtf8(sqlite3_errstr(rc));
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
        if (error.isEmpty()) {
            m_walMode = UseWriteAheadLog(db, m_log, FileName);
        }
    }
    if (!error.isEmpty()) {
        sqlite3_close_v2(db);
        // The file's name makes the open failure findable in the log.
        const QString line = QStringLiteral("%1: %2").arg(FileName, error);
        m_log.WriteLine(line);
        return TResult::Failed(line);
    }
    m_db = db;
    m_notCheckpointed.clear();
    if (m_walMode) {
        sqlite3_wal_hook(db, &TDoorlockRecordManager::OnWalCommit, this);
        // What a run that ended without closing left in the log is copied in
        // now, so that every write the log holds from here on is one this
        // store made and knows.
        if (!CheckpointUnlocked(db)) {
            m_log.WriteLine(QStringLiteral("%1: 预写日志暂未能全部写回数据库文件").arg(FileName));
        }
    }
    return TResult::Done();
}

int TDoorlockRecordManager::OnWalCommit(void* store, sqlite3* db, const char* name, int pages)
{
    (void)name;
    // Runs inside a write of the store, with its lock held.
    if (pages >= CheckpointPages) static_cast<TDoorlockRecordManager*>(store)->CheckpointUnlocked(db);
    return SQLITE_OK;
}

bool TDoorlockRecordManager::CheckpointUnlocked(sqlite3* db)
{
    int logFrames = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    if (rc != SQLITE_OK || logFrames != copied) return false;
    m_notCheckpointed.clear();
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
            LetGoOfMovedUnlocked();
        }
    }
    return m_db || OpenUnlocked().Ok();
}

// SQLite does not checkpoint a database that moved when its connection
// closes, and the write-ahead log beside the name belongs to the file that
// went: left there, it would be read into the file that now has the name,
// and removed, the writes it alone holds would be lost. So they are copied
// into the file that went (moved away and back, it has them) and handed to
// the pending file (a file put in its place, or none, gets them from there;
// a write already there is not added twice) before the log is removed.
void TDoorlockRecordManager::LetGoOfMovedUnlocked()
{
    const QList<QJsonObject> unsaved = m_notCheckpointed;
    if (m_walMode && !CheckpointUnlocked(m_db)) {
        m_log.WriteLine(QStringLiteral("%1: 预写日志未能全部写回原数据库文件").arg(FileName));
    }
    // Ahead of the writes still pending, which came later; where the file
    // cannot be replaced (a full disk), behind them, in its reserved room.
    const bool saved = unsaved.isEmpty() || (HasPendingUnlocked() && PrependPendingUnlocked(unsaved))
        || AppendPendingUnlocked(unsaved);
    CloseUnlocked();
    m_notCheckpointed.clear();

    const QByteArray wal = QFile::encodeName(FileName + QStringLiteral("-wal"));
    QString kept;
    if (!saved && ::access(wal.constData(), F_OK) == 0) {
        // Neither place took the writes: the log is kept aside, whole.
        kept = FileName + QStringLiteral("-wal.") + FormatDateTime(QStringLiteral("yyyymmddhhnnsszzz"), Clock::Now());
        if (::rename(wal.constData(), QFile::encodeName(kept).constData()) != 0) kept.clear();
    }
    for (const char* suffix : {"-wal", "-shm"}) ::unlink(QFile::encodeName(FileName + QLatin1String(suffix)).constData());

    QString line = QStringLiteral("%1 在运行中被移走、替换或删除,已放开原文件").arg(FileName);
    if (!unsaved.isEmpty()) {
        line += saved ? QStringLiteral(";尚未写回数据库文件的%1条写入已转入待补文件").arg(unsaved.size())
                      : QStringLiteral(";尚未写回数据库文件的%1条写入未能转入待补文件,预写日志另存为%2")
                            .arg(unsaved.size())
                            .arg(kept.isEmpty() ? QStringLiteral("(失败)") : kept);
    }
    ReportProblem(&m_log, TLinePriority::Warning, line);
}

void TDoorlockRecordManager::CloseUnlocked()
{
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

TResultOf<TDateTime> TDoorlockRecordManager::GetLastCheckInTime(const QString& RoomNo)
{
    std::lock_guard lock(m_lock);
    // A database that moved leaves its writes pending first. A pending time
    // of the room comes first; a database the replay could not open has
    // said so once.
    if (m_db) EnsureOpenUnlocked();
    ReplayPendingUnlocked(false);
    if (!m_db && HasPendingUnlocked()) return NotOpen();
    if (!EnsureOpenUnlocked()) return NotOpen();
    try {
        TStatement query(m_db, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
        query.BindText(":RoomNo", RoomNo);
        // Where several rows match, the first one returned counts.
        return query.Step() ? query.ColumnDateTime(0) : TDateTime(0);
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
        return TResult::Failed(e.Message);
    }
}

TResultOf<bool> TDoorlockRecordManager::HasIssueCardRecordSince(const QString& RoomNo, TDateTime LastCheckInTime,
                                                     TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                                     TDateTime since)
{
    std::lock_guard lock(m_lock);
    // Date-times are ISO texts of one length: their order is the text's.
    const QString sinceText = ToIsoText(since);
    if (HasPendingUnlocked()) {
        for (const QJsonObject& entry : ReadPendingUnlocked()) {
            if (entry.value(QStringLiteral("Op")).toString() == RecordOp
                && entry.value(QStringLiteral("RoomNo")).toString() == RoomNo
                && entry.value(QStringLiteral("LastCheckInTime")).toString() == ToIsoText(LastCheckInTime)
                && entry.value(QStringLiteral("CheckInTime")).toString() == ToIsoText(CheckInTime)
                && entry.value(QStringLiteral("CheckOutTime")).toString() == ToIsoText(CheckOutTime)
                && entry.value(QStringLiteral("IsCopy")).toBool() == IsCopy
                && entry.value(QStringLiteral("OpratingTime")).toString() >= sinceText) {
                return true;
            }
        }
    }
    if (!EnsureOpenUnlocked()) return NotOpen();
    try {
        TStatement query(m_db, "select count(*) from T_IssueCardRecord where RoomNo=:RoomNo"
                               " and LastCheckInTime=:LastCheckInTime and CheckInTime=:CheckInTime"
                               " and CheckOutTime=:CheckOutTime and IsCopy=:IsCopy and OpratingTime>=:Since");
        query.BindText(":RoomNo", RoomNo);
        query.BindDateTime(":LastCheckInTime", LastCheckInTime);
        query.BindDateTime(":CheckInTime", CheckInTime);
        query.BindDateTime(":CheckOutTime", CheckOutTime);
        query.BindBoolean(":IsCopy", IsCopy);
        query.BindText(":Since", sinceText);
        return query.Step() && query.ColumnInteger(0) > 0;
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
        return TResult::Failed(e.Message);
    }
}

TResult TDoorlockRecordManager::UpdateLastCheckInTime(const QString& RoomNo, TDateTime LastCheckInTime)
{
    std::lock_guard lock(m_lock);
    return WriteUnlocked(QJsonObject{{QStringLiteral("Op"), UpdateRoomOp},
                              {QStringLiteral("RoomNo"), RoomNo},
                              {QStringLiteral("LastCheckInTime"), ToIsoText(LastCheckInTime)}});
}

TResult TDoorlockRecordManager::InsertRoom(const QString& RoomNo, TDateTime LastCheckInTime)
{
    std::lock_guard lock(m_lock);
    return WriteUnlocked(QJsonObject{{QStringLiteral("Op"), InsertRoomOp},
                              {QStringLiteral("RoomNo"), RoomNo},
                              {QStringLiteral("LastCheckInTime"), ToIsoText(LastCheckInTime)}});
}

TResult TDoorlockRecordManager::InsertIssueCardRecord(const QString& RegisterId, const QString& CardNo,
                                                   const QString& RoomNo, int CardType, TDateTime LastCheckInTime,
                                                   TDateTime CheckInTime, TDateTime CheckOutTime, bool IsCopy,
                                                   const QString& GuestName, TDateTime OpratingTime)
{
    std::lock_guard lock(m_lock);
    return WriteUnlocked(QJsonObject{{QStringLiteral("Op"), RecordOp},
                              {QStringLiteral("RegisterId"), RegisterId},
                              {QStringLiteral("CardNo"), CardNo},
                              {QStringLiteral("RoomNo"), RoomNo},
                              {QStringLiteral("CardType"), CardType},
                              {QStringLiteral("LastCheckInTime"), ToIsoText(LastCheckInTime)},
                              {QStringLiteral("CheckInTime"), ToIsoText(CheckInTime)},
                              {QStringLiteral("CheckOutTime"), ToIsoText(CheckOutTime)},
                              {QStringLiteral("IsCopy"), IsCopy},
                              {QStringLiteral("GuestName"), GuestName},
                              {QStringLiteral("OpratingTime"), ToIsoText(OpratingTime)}});
}

TResult TDoorlockRecordManager::WriteUnlocked(const QJsonObject& entry)
{
    // Writes are added in the order they came: behind those still pending,
    // and behind those of a database that moved.
    if (m_db) EnsureOpenUnlocked();
    const bool behindOthers = HasPendingUnlocked();
    if (!behindOthers) {
        const TOutcome outcome = ApplyUnlocked(entry, false);
        if (outcome == TOutcome::Done) return TResult::Done();
        if (outcome == TOutcome::Refused) {
            // The database's own message is the line before; a card's
            // record is named by its number as well.
            const QString line = QStringLiteral("未能写入数据库的") + EntryText(entry);
            if (entry.value(QStringLiteral("Op")).toString() == RecordOp) m_log.WriteLine(line);
            return TResult::Failed(line);
        }
    }
    if (!AppendPendingUnlocked(entry)) {
        // Neither place takes it: the log and stderr keep the whole entry.
        const QString line = QStringLiteral("未能写入数据库,也未能暂存待补文件的") + EntryText(entry) + QStringLiteral(": ")
            + QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
        ReportProblem(&m_log, TLinePriority::Error, line);
        return TResult::Failed(line);
    }
    m_log.WriteLine(QStringLiteral("%1暂存待补文件(待补%2条)").arg(EntryText(entry)).arg(m_pendingKnown));
    if (behindOthers) ReplayPendingUnlocked(false);
    return TResult::Done();
}

TDoorlockRecordManager::TOutcome TDoorlockRecordManager::ApplyUnlocked(const QJsonObject& entry, bool replay)
{
    if (!EnsureOpenUnlocked()) return TOutcome::NotNow;
    const QString op = entry.value(QStringLiteral("Op")).toString();
    const QString roomNo = entry.value(QStringLiteral("RoomNo")).toString();
    const QString lastCheckIn = entry.value(QStringLiteral("LastCheckInTime")).toString();
    try {
        if (op == RecordOp) {
            const auto bind = [&entry](TStatement& query) {
                for (const char* name : {"RegisterId", "CardNo", "RoomNo", "LastCheckInTime", "CheckInTime",
                                         "CheckOutTime", "GuestName", "OpratingTime"}) {
                    query.BindText((QByteArray(":") + name).constData(), entry.value(QLatin1String(name)).toString());
                }
                query.BindInteger(":CardType", entry.value(QStringLiteral("CardType")).toInt());
                query.BindBoolean(":IsCopy", entry.value(QStringLiteral("IsCopy")).toBool());
            };
            if (replay) {
                TStatement count(m_db, CountRecordSql);
                bind(count);
                if (count.Step() && count.ColumnInteger(0) > 0) return TOutcome::Done;
            }
            TStatement query(m_db, InsertRecordSql);
            bind(query);
            query.Step();
            NoteWrittenUnlocked(entry);
            return TOutcome::Done;
        }
        if (op == UpdateRoomOp) {
            TStatement query(m_db, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
            query.BindText(":LastCheckInTime", lastCheckIn);
            query.BindText(":RoomNo", roomNo);
            query.Step();
            if (sqlite3_changes(m_db) > 0) {
                NoteWrittenUnlocked(entry);
                return TOutcome::Done;
            }
            // No row yet: the room is added, still under the same lock.
        } else if (op == InsertRoomOp) {
            if (replay) {
                TStatement count(m_db, "select count(*) from T_Room where RoomNo=:RoomNo");
                count.BindText(":RoomNo", roomNo);
                if (count.Step() && count.ColumnInteger(0) > 0) return TOutcome::Done;
            }
        } else {
            m_log.WriteLine(QStringLiteral("待补文件中的未知操作:") + op);
            return TOutcome::Refused;
        }
        TStatement query(m_db, "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
        query.BindText(":RoomNo", roomNo);
        query.BindText(":LastCheckInTime", lastCheckIn);
        query.Step();
    } catch (const TStoreError& e) {
        m_log.WriteLine(e.Message);
        if (!FailsOnlyNow(e.Code)) return TOutcome::Refused;
        NotNowUnlocked(e.Code);
        return TOutcome::NotNow;
    }
    NoteWrittenUnlocked(entry);
    m_log.WriteLine(QStringLiteral("新建房间") + roomNo);
    return TOutcome::Done;
}

void TDoorlockRecordManager::NoteWrittenUnlocked(const QJsonObject& entry)
{
    // A write of a transaction that is then rolled back stays noted: handed
    // on should the file move, it is added once, where it belongs.
    if (m_walMode) m_notCheckpointed << entry;
}

void TDoorlockRecordManager::ReplayPendingUnlocked(bool evenIfJustFailed)
{
    if (!HasPendingUnlocked()) return;
    const auto now = std::chrono::steady_clock::now();
    if (!evenIfJustFailed && now < m_nextReplay) return;

    const QList<QJsonObject> entries = ReadPendingUnlocked();
    if (!EnsureOpenUnlocked()) return;
    // All or none: a failure half-way leaves the file as it was.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_log.WriteLine(SqliteErrorText(m_db));
        NotNowUnlocked(sqlite3_extended_errcode(m_db));
        m_log.WriteLine(QStringLiteral("待补记录暂未写入数据库(待补%1条)").arg(entries.size()));
        return;
    }
    QList<QJsonObject> added;
    for (const QJsonObject& entry : entries) {
        const TOutcome outcome = ApplyUnlocked(entry, true);
        if (outcome == TOutcome::NotNow) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            m_log.WriteLine(QStringLiteral("待补记录暂未写入数据库(待补%1条)").arg(entries.size()));
            return;
        }
        if (outcome == TOutcome::Refused) {
            // It would be refused at every try: the log keeps it whole.
            m_log.WriteLine(QStringLiteral("待补的%1无法写入数据库,已放弃: %2")
                                .arg(EntryText(entry), QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact))));
            continue;
        }
        added << entry;
    }
    if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_log.WriteLine(SqliteErrorText(m_db));
        NotNowUnlocked(sqlite3_extended_errcode(m_db));
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_log.WriteLine(QStringLiteral("待补记录暂未写入数据库(待补%1条)").arg(entries.size()));
        return;
    }
    // Should the program end before the file is emptied, the next start finds
    // the entries in the database and does not add them twice.
    const int fd = ::open(QFile::encodeName(PendingFileName()).constData(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        if (::ftruncate(fd, 0) == 0) ::fsync(fd);
        ::close(fd);
    }
    ReservePendingUnlocked();
    m_pendingKnown = 0;
    for (const QJsonObject& entry : added) {
        m_log.WriteLine(QStringLiteral("待补的%1已写入数据库").arg(EntryText(entry)));
    }
}

void TDoorlockRecordManager::NotNowUnlocked(int code)
{
    // A failure that cost a busy wait is not tried again at once: one card
    // meets a locked database once, not at each of its writes. Other
    // failures come at once and cost nothing to try again.
    const int primary = code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        m_nextReplay = std::chrono::steady_clock::now() + ReplayPause;
    }
}

bool TDoorlockRecordManager::HasPendingUnlocked()
{
    if (m_pendingKnown < 0) {
        QFile file(PendingFileName());
        m_pendingKnown = file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
        if (m_pendingKnown == 0 && file.size() > 0) m_pendingKnown = 1; // a line without its end
    }
    return m_pendingKnown > 0;
}

// One entry a line, JSON, appended and synced before the caller goes on. A
// line cut short by a crash gets its end before the next entry, so that it
// spoils no other line; on reading it is logged and left out.
bool TDoorlockRecordManager::AppendPendingUnlocked(const QList<QJsonObject>& entries)
{
    const QByteArray path = QFile::encodeName(PendingFileName());
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    QByteArray lines = PendingLines(entries);
    char last = '\n';
    if (ok && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
        lines.prepend('\n');
    }
    ok = ok && WriteSynced(fd, lines);
    ok = ::close(fd) == 0 && ok;
    if (ok && info.st_size == 0) SyncFolder(PendingFileName()); // a file made just now
    if (ok) m_pendingKnown = std::max(m_pendingKnown, 0) + int(entries.size());
    return ok;
}

// The file is replaced whole (a new file beside it, synced, renamed over
// it), so a crash leaves the old list or the new one.
bool TDoorlockRecordManager::PrependPendingUnlocked(const QList<QJsonObject>& entries)
{
    QFile current(PendingFileName());
    if (!current.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = current.readAll();
    current.close();
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) bytes += '\n';
    bytes.prepend(PendingLines(entries));

    QByteArray temp = QFile::encodeName(PendingFileName()) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0640) == 0 && WriteSynced(fd, bytes);
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.constData(), QFile::encodeName(PendingFileName()).constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    SyncFolder(PendingFileName());
    ReservePendingUnlocked();
    m_pendingKnown = -1; // counted again when next asked
    return true;
}

QList<QJsonObject> TDoorlockRecordManager::ReadPendingUnlocked()
{
    QList<QJsonObject> entries;
    QFile file(PendingFileName());
    if (!file.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            m_log.WriteLine(QStringLiteral("待补文件中无法读取的一行,已放弃: ") + QString::fromUtf8(line));
            continue;
        }
        entries << document.object();
    }
    return entries;
}
