#include "doorlock/IssueRecordsUnit.h"

#include "platform/Clock.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

bool UseNativeDoorlockDb(const THandlerContext& context)
{
    return context.SysOption && context.SysOption->UseNativeDoorlockDb;
}

TDateTime ShiftedNow(const THandlerContext& context)
{
    return ShiftMinutes(Clock::Now(), context.SysOption ? -qint64(context.SysOption->DelayMinutes) : 0);
}

} // namespace

TDateTime CardStartTime(const THandlerContext& context, const TCardRequest& card)
{
    if (!UseNativeDoorlockDb(context)) {
        return card.CheckIn;
    }
    if (!card.IsCopy || !context.Store) {
        return ShiftedNow(context);
    }
    TDateTime startTime = context.Store->GetLastCheckInTime(card.RoomKey());
    if (startTime == 0) {
        startTime = ShiftedNow(context);
        context.Store->InsertRoom(card.RoomKey(), startTime);
    }
    return startTime;
}

void KeepIssueRecords(const THandlerContext& context, const TCardRequest& card, TDateTime startTime, bool issued,
                      qint64 cardNo)
{
    if (!context.Store) {
        return;
    }
    if (issued && UseNativeDoorlockDb(context) && !card.IsCopy) {
        context.Store->UpdateLastCheckInTime(card.RoomKey(), startTime);
    }
    if (context.SysOption && context.SysOption->SaveDoorlockRecord) {
        context.Store->InsertIssueCardRecord(card.RegisterId, QString::number(cardNo), card.RoomKey(), 1, startTime,
                                             card.CheckIn, card.CheckOut, card.IsCopy, card.GuestName, Clock::Now());
    }
}
