/*
 * Parses integers and date-times from text in fixed, locale-independent forms. The Try functions
 * report failure by returning false, and their wrappers either throw EConvertError or fall back to
 * a default. TryStrToDateTime takes its separators from the single FormatSettings instance and
 * hands the parts to TryEncodeDateTime for range checks and encoding.
 */
#include "platform/Conversions.h"

#include "platform/Errors.h"

#include <QDate>
#include <limits>

namespace {

int DigitValue(QChar c)
{
    // Gives 0–15 for hexadecimal digits of either case and -1 otherwise. The caller rejects values
    // at or above its base, so "1a" fails as decimal.
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f')) return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToInt(const QString& text, int& result)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i) == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    // The sign comes before the hexadecimal prefix: "-$10" is accepted and "$-10" is not.
    if (i < n && text.at(i) == QLatin1Char('$')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text.at(i) == QLatin1Char('0')
               && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // A text of blanks, a lone sign or a bare prefix such as "0x" has no digits and fails.
    if (i >= n) return false;

    const int base = hex ? 16 : 10;
    quint64 value = 0;
    for (; i < n; ++i) {
        const int d = DigitValue(text.at(i));
        if (d < 0 || d >= base) return false;
        value = value * base + d;
        // Checking after each digit keeps the 64-bit accumulator from overflowing on long texts.
        // Any value beyond eight hexadecimal digits fails.
        if (value > 0xFFFFFFFFull) return false;
    }
    if (hex) {
        // Hexadecimal texts name the 32-bit pattern; the sign flips it afterwards.
        const qint32 pattern = qint32(quint32(value));
        // Worked example: "-$FFFFFFFF" gives pattern -1, and negating that in unsigned arithmetic
        // yields 1.
        result = negative ? qint32(0u - quint32(pattern)) : pattern;
        return true;
    }
    const qint64 signedValue = negative ? -qint64(value) : qint64(value);
    // Decimal keeps the signed range exactly: "-2147483648" passes and "2147483648" fails.
    if (signedValue < std::numeric_limits<qint32>::min() || signedValue > std::numeric_limits<qint32>::max()) {
        return false;
    }
    result = int(signedValue);
    return true;
}

int StrToInt(const QString& text)
{
    int result = 0;
    if (!TryStrToInt(text, result)) {
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
    return result;
}

int StrToIntDef(const QString& text, int fallback)
{
    int result = 0;
    return TryStrToInt(text, result) ? result : fallback;
}

QString IntToStr(qint64 value)
{
    return QString::number(value);
}

QString TrimControl(const QString& text)
{
    int begin = 0;
    int end = int(text.size());
    while (begin < end && text.at(begin).unicode() <= 32) ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32) --end;
    return text.mid(begin, end - begin);
}

const TFormatSettings& FormatSettings()
{
    // Built on first use. C++ guarantees that this initialization happens once, even across
    // threads.
    static const TFormatSettings settings;
    return settings;
}

bool TryStrToDateTime(const QString& text, TDateTime& result)
{
    const TFormatSettings& fs = FormatSettings();
    int i = 0;
    const int n = int(text.size());
    auto skipBlanks = [&] {
        while (i < n && text.at(i) == QLatin1Char(' ')) ++i;
    };
    auto number = [&](int maxDigits, int& value) {
        int digits = 0;
        value = 0;
        // Only ASCII digits count, and at most maxDigits are taken. A fifth year digit is
        // therefore left over, and the separator check then fails on it.
        while (i < n && digits < maxDigits && text.at(i).isDigit() && text.at(i).unicode() < 128) {
            value = value * 10 + (text.at(i).unicode() - '0');
            ++i;
            ++digits;
        }
        return digits;
    };
    auto expect = [&](QChar c) {
        if (i < n && text.at(i) == c) {
            ++i;
            return true;
        }
        return false;
    };

    TDateTimeParts p;
    skipBlanks();
    const int yearDigits = number(4, p.Year);
    if (yearDigits == 0 || !expect(fs.DateSeparator) || number(2, p.Month) == 0 || !expect(fs.DateSeparator)
        || number(2, p.Day) == 0) {
        return false;
    }
    // One- or two-digit years fall in this century: "24-5-6" is 2024-05-06. Three-digit years stay
    // as written.
    if (yearDigits <= 2) p.Year += 2000;
    p.Hour = p.Minute = p.Second = p.MSec = 0;

    const int afterDate = i;
    skipBlanks();
    // A time needs at least one blank after the date. In "2024-05-06T10:00" the "T" is left unread
    // and the end check fails.
    if (i < n && i > afterDate) {
        if (number(2, p.Hour) == 0 || !expect(fs.TimeSeparator) || number(2, p.Minute) == 0) return false;
        if (expect(fs.TimeSeparator)) {
            if (number(2, p.Second) == 0) return false;
            if (expect(QLatin1Char('.')) && number(3, p.MSec) == 0) return false;
        }
        skipBlanks();
    }
    // Trailing blanks were already skipped, so any other leftover character fails here. Calendar
    // and clock ranges are checked by TryEncodeDateTime.
    if (i != n) return false;
    return TryEncodeDateTime(p, result);
}

TDateTime StrToDateTime(const QString& text)
{
    TDateTime result = 0;
    if (!TryStrToDateTime(text, result)) {
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    }
    return result;
}
