#pragma once
// The record keeping around an issued card, the same for a PMS request and
// the test window: which start time the card gets, and what the record
// store keeps afterwards, as the system settings ask.

#include "platform/DateTime.h"

#include <QString>

// The card's start time for the room. With the native database off it is
// `checkIn`; on, a new card starts now (less DelayMinutes) and a copy reuses
// the room's kept time, the room being added with now (less DelayMinutes)
// when it has none.
TDateTime CardStartTime(const QString& roomKey, bool isCopy, TDateTime checkIn);

// After the driver's answer: a written new card becomes the room's kept
// time (native database on), and with SaveDoorlockRecord on a record is
// written whatever the answer.
void KeepIssueRecords(bool issued, const QString& registerId, qint64 cardNo, const QString& roomKey,
                      TDateTime startTime, TDateTime checkIn, TDateTime checkOut, bool isCopy,
                      const QString& guestName);
