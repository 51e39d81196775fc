#include "doorlock/IssueRecordsUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/Clock.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/SysOptionUnit.h"

namespace {

bool UseNativeDoorlockDb(const TDoorlockContext& context)
{
    return context.SysOption && context.SysOption->UseNativeDoorlockDb;
}

TDateTime ShiftedNow(const TDoorlockContext& context)
{
    return ShiftMinutes(Clock::Now(), context.SysOption ? -qint64(context.SysOption->DelayMinutes) : 0);
}

TDateTime CardStartTime(const TDoorlockContext& context, const TCardRequest& card)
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

void KeepIssueRecords(const TDoorlockContext& context, const TCardRequest& card, TDateTime startTime, bool issued,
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

} // namespace

bool IssueCardKeepingRecords(const TDoorlockContext& context, const TCardRequest& card, qint64& cardNo)
{
    const TDateTime startTime = CardStartTime(context, card);
    const bool issued = context.Doorlock
        && context.Doorlock->IssueCardFor(card.Caller, card.RegisterId, card.BuildingCode, card.FloorCode, card.RoomNo, card.GuestName,
                                       startTime, startTime, card.CheckOut, card.CheckOut, card.IsCopy, cardNo);
    KeepIssueRecords(context, card, startTime, issued, cardNo);
    return issued;
}
