#pragma once
// Text to number and text to date-time conversions. Failures raise
// EConvertError with the exact texts the operator and the log know:
// "'%s' is not a valid integer value" and "'%s' is not a valid date and time".

#include "platform/DateTime.h"

#include <QString>

// Decimal with an optional sign, or hexadecimal after "$" or "0x" (up to
// eight digits, read as a 32-bit two's-complement value: "$FFFFFFFF" is -1).
// Leading blanks are skipped; anything else fails.
int StrToInt(const QString& text);
bool TryStrToInt(const QString& text, int& result);
int StrToIntDef(const QString& text, int fallback);

QString IntToStr(qint64 value);

// Removes leading and trailing characters of code 32 or less.
QString TrimControl(const QString& text);

// The process-wide date and time formats: fixed, they never follow the
// operating system's regional settings.
struct TFormatSettings {
    QString ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    QString LongDateFormat = QStringLiteral("yyyy-MM-dd");
    QString ShortTimeFormat = QStringLiteral("hh:mm:ss");
    QString LongTimeFormat = QStringLiteral("hh:mm:ss");
    QChar DateSeparator = QLatin1Char('-');
    QChar TimeSeparator = QLatin1Char(':');
};
const TFormatSettings& FormatSettings();

// Year-month-day with the date separator, optionally followed by blanks and
// hours:minutes with optional :seconds (and .milliseconds).
TDateTime StrToDateTime(const QString& text);
bool TryStrToDateTime(const QString& text, TDateTime& result);
