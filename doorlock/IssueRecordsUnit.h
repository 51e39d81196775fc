#pragma once
// The record keeping around an issued card, the same for a PMS request and
// the test window: which start time the card gets, and what the record
// store keeps afterwards, as the system settings ask. Settings and store
// come from the context.

#include "platform/DateTime.h"
#include "platform/MessageHandler.h"

#include <QString>

// One card as asked for, by a request or in the test window.
struct TCardRequest {
    QString RegisterId;
    QString BuildingCode;
    QString FloorCode;
    QString RoomNo;
    QString GuestName;
    TDateTime CheckIn = 0;
    TDateTime CheckOut = 0;
    bool IsCopy = false;

    // The room as the record store keys it: building, floor and room joined.
    QString RoomKey() const { return BuildingCode + FloorCode + RoomNo; }
};

// The card's start time for the room. With the native database off it is
// the check-in; on, a new card starts now (less DelayMinutes) and a copy
// reuses the room's kept time, the room being added with now (less
// DelayMinutes) when it has none.
TDateTime CardStartTime(const THandlerContext& context, const TCardRequest& card);

// After the driver's answer: a written new card becomes the room's kept
// time (native database on), and with SaveDoorlockRecord on a record is
// written whatever the answer.
void KeepIssueRecords(const THandlerContext& context, const TCardRequest& card, TDateTime startTime, bool issued,
                      qint64 cardNo);
