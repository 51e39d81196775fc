#pragma once
// The date-time type: days since 1899-12-30 as a double, the fraction being
// the time of day, local time throughout. All encoding, decoding and
// formatting of it lives here.

#include <QDateTime>
#include <QString>

using TDateTime = double;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Throws EConvertError when the parts do not name a real date and time.
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                         int msec = 0);
bool TryEncodeDateTime(const TDateTimeParts& parts, TDateTime& result);
TDateTimeParts DecodeDateTime(TDateTime value);

TDateTime FromQDateTime(const QDateTime& value);
QDateTime ToQDateTime(TDateTime value);

// Formats with the tokens yyyy, yy, mm (month), dd, hh (00-23), nn (minute),
// ss and zzz; every other character is copied.
QString FormatDateTime(const QString& format, TDateTime value);

// Adds a signed number of minutes: (t * 1440 + minutes) / 1440, worked out
// in extended precision. Dates before 1899-12-30 move along the calendar
// too: the shift is made on the time line and encoded back.
TDateTime ShiftMinutes(TDateTime value, qint64 minutes);

// The same calendar date the given number of years earlier, time of day kept;
// 29 February becomes 28 February when the earlier year has none.
TDateTime YearsBack(TDateTime value, int years);

// Storage form in the database: ISO-8601 local text with milliseconds.
QString ToIsoText(TDateTime value);
bool FromIsoText(const QString& text, TDateTime& result);
