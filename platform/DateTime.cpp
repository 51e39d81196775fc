/*
 * Represents moments as a double counting days from 1899-12-30, with the time of day in the
 * fraction. It converts them to and from parts, Qt types, formatted text and ISO text.
 * TryEncodeDateTime and DecodeDateTime are the two ends that most functions here go through.
 * Before the epoch the whole days count back while the fraction still counts forward, and the
 * encoder, the decoder and ShiftMinutes keep that convention.
 */
#include "platform/DateTime.h"

#include "platform/Errors.h"

#include <QDate>
#include <cmath>

namespace {

constexpr qint64 MSecsPerDay = 86400000;

qint64 DelphiEpochJulianDay()
{
    // Computed once. Subtracting this Julian day from every date makes 1899-12-30 encode as 0 and
    // 1899-12-31 as 1.
    static const qint64 epoch = QDate(1899, 12, 30).toJulianDay();
    return epoch;
}

// Appends the value with at least `width` digits, zeros in front.
void AppendNumber(QString& out, int value, int width)
{
    char digits[12];
    int n = 0;
    // The magnitude is taken in unsigned arithmetic, so negating the most negative int does not
    // overflow.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) out += QLatin1Char('-');
    // Padding goes after the minus sign: -5 at width 2 gives "-05".
    for (int i = n; i < width; ++i) out += QLatin1Char('0');
    while (n > 0) out += QLatin1Char(digits[--n]);
}

} // namespace

bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& result)
{
    const QDate date(p.Year, p.Month, p.Day);
    // QDate rejects impossible days such as February 30, and each clock part is range-checked, so
    // 24:00 fails.
    if (!date.isValid() || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0
        || p.Second > 59 || p.MSec < 0 || p.MSec > 999) {
        return false;
    }
    const double days = double(date.toJulianDay() - DelphiEpochJulianDay());
    const double time = double(((p.Hour * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MSec) / MSecsPerDay;
    // Before the epoch the fraction still counts forward from midnight.
    result = days >= 0 ? days + time : days - time;
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    TDateTime result = 0;
    if (!TryEncodeDateTime({year, month, day, hour, minute, second, msec}, result)) {
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    }
    return result;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
    const double days = std::trunc(value);
    // The absolute value of the fraction is read forward from midnight for either sign, matching
    // the encoding: -1.25 gives day -1 at 06:00.
    qint64 timeMs = std::llround(std::fabs(value - days) * MSecsPerDay);
    qint64 wholeDays = qint64(days);
    // For a positive value, a fraction that rounds to a full day becomes 00:00 of the next day.
    if (timeMs >= MSecsPerDay) { // rounding reached the next midnight
        timeMs -= MSecsPerDay;
        wholeDays += value >= 0 ? 1 : -1;
    }
    const QDate date = QDate::fromJulianDay(DelphiEpochJulianDay() + wholeDays);
    TDateTimeParts p;
    p.Year = date.year();
    p.Month = date.month();
    p.Day = date.day();
    p.Hour = int(timeMs / 3600000);
    p.Minute = int(timeMs / 60000 % 60);
    p.Second = int(timeMs / 1000 % 60);
    p.MSec = int(timeMs % 1000);
    return p;
}

TDateTime FromQDateTime(const QDateTime& value)
{
    // The value is converted to local time first, so a UTC QDateTime encodes as that moment's
    // local wall-clock time.
    const QDateTime local = value.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime ToQDateTime(TDateTime value)
{
    const TDateTimeParts p = DecodeDateTime(value);
    return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec));
}

QString FormatDateTime(const QString& format, TDateTime value)
{
    // Every log line goes through here: no QString is made per token.
    const TDateTimeParts p = DecodeDateTime(value);
    QString out;
    out.reserve(format.size() + 8);
    qsizetype i = 0;
    auto next = [&](const char* token) {
        const QLatin1StringView t(token);
        // Tokens match regardless of case, and where they overlap the longer one is tried first,
        // so "yyyy" wins over "yy". "mm" always means the month and "nn" the minute. Worked
        // example: "yyyy-mm-dd hh:nn" on 1.5 gives "1899-12-31 12:00". Any other character, such
        // as "T", is copied as it stands.
        if (QStringView(format).mid(i, t.size()).compare(t, Qt::CaseInsensitive) == 0) {
            i += t.size();
            return true;
        }
        return false;
    };
    while (i < format.size()) {
        if (next("yyyy")) AppendNumber(out, p.Year, 4);
        else if (next("yy")) AppendNumber(out, p.Year % 100, 2);
        else if (next("mm")) AppendNumber(out, p.Month, 2);
        else if (next("dd")) AppendNumber(out, p.Day, 2);
        else if (next("hh")) AppendNumber(out, p.Hour, 2);
        else if (next("nn")) AppendNumber(out, p.Minute, 2);
        else if (next("ss")) AppendNumber(out, p.Second, 2);
        else if (next("zzz")) AppendNumber(out, p.MSec, 3);
        else out += format.at(i++);
    }
    return out;
}

TDateTime ShiftMinutes(TDateTime value, qint64 minutes)
{
    // Before the epoch the whole days count back while the fraction still
    // counts forward from midnight (-1.25 is 1899-12-29 06:00), so the shift
    // is made on a straight time line and the result encoded the same way.
    const long double days = std::trunc((long double)value);
    const long double line = days + std::fabs((long double)value - days);
    // Worked example: 0.25 shifted by -720 minutes gives a line value of -0.25. That floors to day
    // -1 and is re-encoded as -1.75, which is 1899-12-29 18:00.
    const long double shifted = (line * 1440.0L + (long double)minutes) / 1440.0L;
    if (shifted >= 0) {
        return double(shifted);
    }
    const long double wholeDays = std::floor(shifted);
    return double(wholeDays - (shifted - wholeDays));
}

TDateTime YearsBack(TDateTime value, int years)
{
    TDateTimeParts p = DecodeDateTime(value);
    p.Year -= years;
    // February 29 falls back to the 28th when the target year is not a leap year.
    if (p.Month == 2 && p.Day == 29 && !QDate::isLeapYear(p.Year)) {
        p.Day = 28;
    }
    return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec);
}

QString ToIsoText(TDateTime value)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-ddThh:nn:ss.zzz"), value);
}

bool FromIsoText(const QString& text, TDateTime& result)
{
    // The form with milliseconds is tried first, then the plain ISO form. The date and time are
    // encoded as they appear in the parsed value.
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        parsed = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    }
    if (!parsed.isValid()) {
        return false;
    }
    const QDate d = parsed.date();
    const QTime t = parsed.time();
    return TryEncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec()}, result);
}
