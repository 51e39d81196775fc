#pragma once
// The test window's card operations for the console: issue a card from typed
// room data, read the card on the encoder, cancel it. They go through the
// same driver, hence the same one-card-at-a-time queue as the PMS's
// requests, keep the same records, write the same log lines as a request,
// and answer what the PMS would get.

#include "doorlock/DoorlockContextUnit.h"
#include "doorlock/DoorlockResultUnit.h"
#include "doorlock/IssueRecordsUnit.h"

#include <QString>

// The code, message and card number the PMS would have been answered.
using TTestCardAnswer = TDoorlockAnswer;

// An issue as the test window makes it: the check-in and check-out as typed
// (not shifted), the room key always built. Driver errors (a hotel
// identifier that is no integer, say) are logged and answered "500".
TTestCardAnswer IssueTestCard(const TDoorlockContext& context, const TCardRequest& card);
TTestCardAnswer ReadTestCard(const TDoorlockContext& context);
TTestCardAnswer EraseTestCard(const TDoorlockContext& context);
