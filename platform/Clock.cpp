#include "platform/Clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {
// NaN: no fixed time, follow the system clock.
std::atomic<double> FixedNow{std::nan("")};
} // namespace

namespace Clock {

TDateTime Now()
{
    const double fixed = FixedNow.load();
    if (!std::isnan(fixed)) {
        return fixed;
    }
    return FromQDateTime(QDateTime::currentDateTime());
}

void SetNow(TDateTime value)
{
    FixedNow.store(value);
}

void Reset()
{
    FixedNow.store(std::nan(""));
}

void PinLocalTimeZone()
{
    // Before any thread starts: setenv is not safe beside readers. A zone
    // the user chose (TZ set) stays.
    ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

} // namespace Clock
