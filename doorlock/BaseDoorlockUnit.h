#pragma once
// The door-lock driver contract. Every operation has a harmless default
// (nothing, or false), so a driver overrides only what its encoder can do.

#include "platform/DateTime.h"

#include <QString>

class TBaseDoorlock {
public:
    virtual ~TBaseDoorlock() = default;

    virtual void ShowOptions() {}
    // The program is stopping: card operations that have not reached the
    // encoder yet are refused from now on; one in progress finishes.
    virtual void BeginStop() {}
    virtual bool Open() { return false; }
    virtual void Beep() {}
    virtual bool Close() { return false; }
    // Writes a guest card. The calendar date comes from BeginDate/EndDate and
    // the time of day from BeginTime/EndTime. CardNo is set only on success.
    virtual bool IssueCard(const QString& RegisterId, const QString& RoomBuildingCode, const QString& RoomFloorCode,
                           const QString& RoomNo, const QString& GuestName, TDateTime BeginDate, TDateTime BeginTime,
                           TDateTime EndDate, TDateTime EndTime, bool IsCopy, qint64& CardNo)
    {
        (void)RegisterId, (void)RoomBuildingCode, (void)RoomFloorCode, (void)RoomNo, (void)GuestName;
        (void)BeginDate, (void)BeginTime, (void)EndDate, (void)EndTime, (void)IsCopy, (void)CardNo;
        return false;
    }
    // Reads the number of the card on the encoder; CardNo is set only on success.
    virtual bool ReadCard(qint64& CardNo)
    {
        (void)CardNo;
        return false;
    }
    virtual bool EraseCard() { return false; }
};
