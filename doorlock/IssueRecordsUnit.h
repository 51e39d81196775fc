#pragma once
// An issued card with its record keeping, the same for a PMS request and
// the test window: which start time the card gets, and what the record
// store keeps afterwards, as the system settings ask. Settings, store and
// driver come from the context.

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/DateTime.h"
#include "doorlock/DoorlockContextUnit.h"

#include <QString>

#include <memory>

struct TRequestSettings;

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
    // Who waits for the card (a PMS request); by default one who never gives up.
    TCardCaller Caller;
    // The request settings the request took; none: those in force.
    std::shared_ptr<const TRequestSettings> Settings;

    // The room as the record store keys it: building, floor and room joined.
    QString RoomKey() const { return BuildingCode + FloorCode + RoomNo; }
};

// Issues the card through the context's driver (a failure without one) and
// keeps its records. The start time: with the native database off, the
// check-in; on, a new card starts now (less DelayMinutes) and a copy reuses
// the room's kept time, the room being added with now (less DelayMinutes)
// when it has none. Afterwards a written new card becomes the room's kept
// time (native database on), and with SaveDoorlockRecord on a record is
// written whatever the driver answered.
// The result is the driver's.
TResult IssueCardKeepingRecords(const TDoorlockContext& context, const TCardRequest& card, qint64& cardNo);

// At start: a card that was being written when the program last ended (the
// driver's note left open) and has no record gets one now, as a card's
// record is kept whatever the result, with the number of the valid card
// lying on the encoder (0 when there is none), and a warning naming the
// room and the card, so that the hotel can cancel it. The note is closed.
void RecordCardLeftOpen(const TDoorlockContext& context, TBaseDoorlock& driver);
