#pragma once
// The issued-card record store: the rooms' last check-in times (T_Room) and
// one record per issued card (T_IssueCardRecord) in Client.mdb, an SQLite 3
// database delivered with the program. Every database error becomes one log
// line, written here; the operation's result carries the same message to the
// caller, who does not log it again. A write kept in the pending file is not
// lost and counts as done.
//
// A write the database cannot take now (locked by another program, disk
// full, I/O error, file missing) is not lost: it goes to the pending file
// beside the database (Client.mdb-pending, one line per write, synced, with
// room set aside on the disk so that a full disk still takes it), and
// the pending writes are added in order, in one transaction, before any
// later operation and at the next start. The log names the card number of a
// record both when it is kept pending and when it is added.
//
// A database moved, replaced or deleted while the store has it open is let
// go of without losing a write: what its write-ahead log holds is first
// checkpointed into the file that went (wherever it is now) and also handed
// to the pending file, so that it reaches the database that next has the
// name; the event is logged.

#include "platform/DateTime.h"
#include "platform/Result.h"
#include "settings/LogFileUnit.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <mutex>

struct sqlite3;

class TDoorlockRecordManager {
public:
    QString FileName;

    // Opens nothing yet: the start-up step calls Open.
    TDoorlockRecordManager(const QString& fileName, TLogFile& log);
    ~TDoorlockRecordManager();
    TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
    TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

    // Start-up open; a failure writes the error's message as one log line and
    // answers it. Later operations retry the open while it keeps failing.
    // Pending writes are added once the database is open.
    TResult Open();

    // The pending file beside the database.
    QString PendingFileName() const { return FileName + QStringLiteral("-pending"); }

    // 0 when the room has none; a failure when it cannot be read now (or a
    // time of the room waits in the pending file while the database is shut).
    TResultOf<TDateTime> GetLastCheckInTime(const QString& RoomNo);
    // Whether a record of a card of the room with these times, written at
    // `since` or later, is kept: in the database or waiting in the pending
    // file. A failure when the database cannot be read and the pending file
    // does not have it.
    TResultOf<bool> HasIssueCardRecordSince(const QString& RoomNo, TDateTime LastCheckInTime, TDateTime CheckInTime,
                                            TDateTime CheckOutTime, bool IsCopy, TDateTime since);
    // Writes: done once in the database or kept in the pending file; a
    // failure when the database refuses it for good, or neither place
    // takes it.
    TResult UpdateLastCheckInTime(const QString& RoomNo, TDateTime LastCheckInTime);
    TResult InsertRoom(const QString& RoomNo, TDateTime LastCheckInTime);
    TResult InsertIssueCardRecord(const QString& RegisterId, const QString& CardNo, const QString& RoomNo,
                               int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime,
                               TDateTime CheckOutTime, bool IsCopy, const QString& GuestName,
                               TDateTime OpratingTime);

private:
    // What became of a write.
    enum class TOutcome { Done, NotNow, Refused };

    // The helpers below run with m_lock held.
    TResult OpenUnlocked();
    bool EnsureOpenUnlocked();
    void CloseUnlocked();
    // Runs one write (a pending file entry) now, or keeps it pending.
    TResult WriteUnlocked(const QJsonObject& entry);
    // Runs one write; `replay`: an entry of the pending file, which may
    // already be in the database when a start ended between the commit and
    // the removal of the file.
    TOutcome ApplyUnlocked(const QJsonObject& entry, bool replay);
    // Adds the pending writes, all or none, unless a try failed a moment ago.
    void ReplayPendingUnlocked(bool evenIfJustFailed);
    bool AppendPendingUnlocked(const QJsonObject& entry) { return AppendPendingUnlocked(QList<QJsonObject>{entry}); }
    // Appends the entries with one sync.
    bool AppendPendingUnlocked(const QList<QJsonObject>& entries);
    // Puts the entries ahead of those pending, in one replacement of the file.
    bool PrependPendingUnlocked(const QList<QJsonObject>& entries);
    // The opened file is no longer the one of that name: its writes are
    // saved (checkpoint, pending file) before the connection is closed.
    void LetGoOfMovedUnlocked();
    // Copies the write-ahead log into the database file; true when all of
    // it is there, and the writes since the last such checkpoint are
    // forgotten then.
    bool CheckpointUnlocked(sqlite3* db);
    // A write committed through the write-ahead log.
    void NoteWrittenUnlocked(const QJsonObject& entry);
    // SQLite's hook after each commit in WAL mode: checkpoints as its own
    // would, at the same size.
    static int OnWalCommit(void* store, sqlite3* db, const char* name, int pages);
    void ReservePendingUnlocked();
    // A write failed for a reason that may pass (SQLite's result code).
    void NotNowUnlocked(int code);
    QList<QJsonObject> ReadPendingUnlocked();
    bool HasPendingUnlocked();

    TLogFile& m_log;
    sqlite3* m_db = nullptr; // the one connection; null while closed
    std::mutex m_lock;       // held for a whole operation, taken before the log's
    // After a write met a locked database, the next tries wait until then.
    std::chrono::steady_clock::time_point m_nextReplay{};
    int m_pendingKnown = -1; // entries in the pending file; -1: not read yet
    bool m_walMode = false;  // the open database writes through its write-ahead log
    // The writes committed since the write-ahead log was last copied whole
    // into the database file: a tool that copies or replaces the file alone
    // would not see them.
    QList<QJsonObject> m_notCheckpointed;
};
