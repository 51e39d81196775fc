#pragma once
// The present time of the programs. Tests can stop it at a moment of their
// choice; everything that asks "what time is it" asks here.

#include "platform/DateTime.h"

namespace Clock {

TDateTime Now();

// Tests only: from now on Now() answers this value (until Reset).
void SetNow(TDateTime value);
// Tests only: back to the system's local time.
void Reset();

} // namespace Clock
