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

// At a program's start: the local time zone is read once, not checked
// again at every clock reading (the C library otherwise looks at
// /etc/localtime each time when TZ is unset). A program that runs for
// months picks up a changed zone at its next start, as its date formats.
void PinLocalTimeZone();

} // namespace Clock
