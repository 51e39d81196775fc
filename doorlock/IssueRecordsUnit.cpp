#include "doorlock/IssueRecordsUnit.h"

#include "platform/Clock.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

bool UseNativeDoorlockDb()
{
    return SysOption && SysOption->UseNativeDoorlockDb;
}

TDateTime ShiftedNow()
{
    return ShiftMinutes(Clock::Now(), SysOption ? -qint64(SysOption->DelayMinutes) : 0);
}

} // namespace

TDateTime CardStartTime(const QString& roomKey, bool isCopy, TDateTime checkIn)
{
    if (!UseNativeDoorlockDb()) {
        return checkIn;
    }
    if (!isCopy || !DoorlockRecordManager) {
        return ShiftedNow();
    }
    TDateTime startTime = DoorlockRecordManager->GetLastCheckInTime(roomKey);
    if (startTime == 0) {
        startTime = ShiftedNow();
        DoorlockRecordManager->InsertRoom(roomKey, startTime);
    }
    return startTime;
}

void KeepIssueRecords(bool issued, const QString& registerId, qint64 cardNo, const QString& roomKey,
                      TDateTime startTime, TDateTime checkIn, TDateTime checkOut, bool isCopy,
                      const QString& guestName)
{
    if (!DoorlockRecordManager) {
        return;
    }
    if (issued && UseNativeDoorlockDb() && !isCopy) {
        DoorlockRecordManager->UpdateLastCheckInTime(roomKey, startTime);
    }
    if (SysOption && SysOption->SaveDoorlockRecord) {
        DoorlockRecordManager->InsertIssueCardRecord(registerId, QString::number(cardNo), roomKey, 1, startTime,
                                                     checkIn, checkOut, isCopy, guestName, Clock::Now());
    }
}
