#pragma once
// The issued-card record store: the rooms' last check-in times (T_Room) and
// one record per issued card (T_IssueCardRecord) in Client.mdb, an SQLite 3
// database delivered with the program. The store never reports a failure to
// its callers: every database error becomes one log line and the operation
// returns as if it had succeeded (a failed look-up gives 0).

#include "platform/DateTime.h"
#include "settings/LogFileUnit.h"

#include <QString>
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
    // returns. Later operations retry the open while it keeps failing.
    void Open();

    TDateTime GetLastCheckInTime(const QString& RoomNo); // 0 when none or on failure
    void UpdateLastCheckInTime(const QString& RoomNo, TDateTime LastCheckInTime);
    void InsertRoom(const QString& RoomNo, TDateTime LastCheckInTime);
    void InsertIssueCardRecord(const QString& RegisterId, const QString& CardNo, const QString& RoomNo,
                               int CardType, TDateTime LastCheckInTime, TDateTime CheckInTime,
                               TDateTime CheckOutTime, bool IsCopy, const QString& GuestName,
                               TDateTime OpratingTime);

private:
    // The helpers below run with m_lock held.
    bool OpenUnlocked();
    bool EnsureOpenUnlocked();
    void CloseUnlocked();
    void InsertRoomUnlocked(const QString& RoomNo, TDateTime LastCheckInTime);

    TLogFile& m_log;
    sqlite3* m_db = nullptr; // the one connection; null while closed
    std::mutex m_lock;       // held for a whole operation, taken before the log's
};
