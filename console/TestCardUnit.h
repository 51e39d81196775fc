#pragma once
// The test window's card operations for the console: issue a card from typed
// room data, read the card on the encoder, cancel it. They go through the
// same driver, hence the same one-card-at-a-time queue as the PMS's
// requests, keep the same records, write the same log lines as a request,
// and answer what the PMS would get.

#include "doorlock/IssueRecordsUnit.h"
#include "doorlock/DoorlockContextUnit.h"

#include <QString>

struct TTestCardAnswer {
    QString Code;    // "200" or "500"
    QString Message; // the PMS's result message
    qint64 CardNo = 0;
};

// An issue as the test window makes it: the check-in and check-out as typed
// (not shifted), the room key always built. Driver errors (a hotel
// identifier that is no integer, say) are logged and answered "500".
TTestCardAnswer IssueTestCard(const TDoorlockContext& context, const TCardRequest& card);
TTestCardAnswer ReadTestCard(const TDoorlockContext& context);
TTestCardAnswer EraseTestCard(const TDoorlockContext& context);
