// The date-time type: days since 1899-12-30 with the time of day as fraction.
#include "platform/DateTime.h"
#include "platform/Errors.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// One calendar moment with all seven parts. It serves both as the input to EncodeDateTime and as
// the parts a decode must give back.
struct Moment {
    int Year, Month, Day, Hour, Minute, Second, MSec;
};

// Each field is checked on its own, so a failure names the exact part that differs, not just "not
// equal".
void ExpectParts(const TDateTimeParts& p, const Moment& m)
{
    EXPECT_EQ(p.Year, m.Year);
    EXPECT_EQ(p.Month, m.Month);
    EXPECT_EQ(p.Day, m.Day);
    EXPECT_EQ(p.Hour, m.Hour);
    EXPECT_EQ(p.Minute, m.Minute);
    EXPECT_EQ(p.Second, m.Second);
    EXPECT_EQ(p.MSec, m.MSec);
}

// Spreads a Moment into the seven arguments of EncodeDateTime, so tables of Moments can be encoded
// in one call.
TDateTime Encode(const Moment& m)
{
    return EncodeDateTime(m.Year, m.Month, m.Day, m.Hour, m.Minute, m.Second, m.MSec);
}

} // namespace

TEST(DateTime, KnownSerialNumbers)
{
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30), 0.0);
    // 1899-12-30 is day zero, so 1900-01-01 lies two days later. The time of day is the fraction:
    // noon adds 0.5 and 06:00 adds 0.25, giving 36526.5 for 2000-01-01 12:00.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12), 36526.5);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 3, 5, 6), 45356.25);
    // Before the epoch the fraction still counts forward from midnight.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6), -1.25);
}

TEST(DateTime, EncodeDecodeRoundTrip)
{
    // The table covers day zero, a time before it, a single millisecond, a leap day, the last
    // millisecond of year 9999 and a mixed time. Encoding and decoding must agree to the
    // millisecond across that range.
    const Moment cases[] = {
        {1899, 12, 30, 0, 0, 0, 0},     {1899, 12, 29, 6, 0, 0, 0},    {1900, 3, 1, 0, 0, 0, 1},
        {2000, 2, 29, 23, 59, 59, 999}, {2024, 5, 1, 14, 0, 0, 0},     {2024, 12, 31, 0, 0, 0, 999},
        {2038, 1, 19, 3, 14, 8, 500},   {9999, 12, 31, 23, 59, 59, 999}, {2024, 6, 15, 12, 34, 56, 789},
    };
    for (const Moment& m : cases) {
        // The trace prints the moment, so a failing loop pass names its case.
        SCOPED_TRACE(testing::Message() << m.Year << "-" << m.Month << "-" << m.Day << " " << m.Hour << ":"
                                        << m.Minute << ":" << m.Second << "." << m.MSec);
        ExpectParts(DecodeDateTime(Encode(m)), m);
    }
}

TEST(DateTime, EncodeRefusesImpossibleParts)
{
    // Each entry is just past one limit: 2023 is no leap year; months 13 and 0; April has 30 days;
    // hour 24, minute 60, second 60 and millisecond 1000 each exceed their largest value by one.
    const Moment bad[] = {
        {2023, 2, 29, 0, 0, 0, 0}, {2024, 13, 1, 0, 0, 0, 0}, {2024, 4, 31, 0, 0, 0, 0}, {2024, 1, 1, 24, 0, 0, 0},
        {2024, 1, 1, 0, 60, 0, 0}, {2024, 1, 1, 0, 0, 60, 0}, {2024, 1, 1, 0, 0, 0, 1000}, {2024, 0, 1, 0, 0, 0, 0},
    };
    for (const Moment& m : bad) {
        SCOPED_TRACE(testing::Message() << m.Year << "-" << m.Month << "-" << m.Day << " " << m.Hour);
        EXPECT_THROW(Encode(m), EConvertError);
    }
}

TEST(DateTime, FormatTokens)
{
    // Every part below ten is chosen so that zero padding shows: month 03, day 05, minute 07,
    // second 09, and 45 ms as 045.
    const TDateTime t = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);
    // mm is the month and nn the minute. Upper-case tokens give the same result as lower case.
    // Characters that are no token, such as the brackets, the spaces and .LOG, pass through
    // unchanged.
    const struct {
        const char* Format;
        const char* Expected;
    } cases[] = {
        {"yyyy-mm-dd hh:nn:ss ", "2024-03-05 14:07:09 "},
        {"yyyymmdd", "20240305"},
        {"yy/mm/dd", "24/03/05"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"YYYY-MM-DD HH:NN:SS", "2024-03-05 14:07:09"},
        {"[yyyy] .LOG", "[2024] .LOG"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(QString::fromLatin1(c.Format), t), QString::fromLatin1(c.Expected)) << c.Format;
    }
    // A value with only a date has time zero, so the time tokens print zeros.
    EXPECT_EQ(FormatDateTime(QStringLiteral("hh:nn:ss"), EncodeDateTime(2024, 1, 1)), QStringLiteral("00:00:00"));
    // Year 987 tests padding: yyyy pads to 0987, yy keeps the last two digits 87, and zzz pads 7
    // ms to 007.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy yy zzz"), EncodeDateTime(987, 1, 2, 0, 0, 0, 7)), QStringLiteral("0987 87 007"));
}

TEST(DateTime, ShiftMinutes)
{
    const struct {
        Moment From;
        // qint64 holds both 2^31 and -2^31. For example, 2147483648 minutes is 1491308 days and
        // 128 minutes, so 14:00 becomes 16:08 in year 6107.
        qint64 Minutes;
        Moment To;
    } cases[] = {
        {{2024, 5, 1, 14, 0, 0, 0}, 0, {2024, 5, 1, 14, 0, 0, 0}},
        // The extremes of a 32-bit setting, negated or not.
        {{2024, 5, 1, 14, 0, 0, 0}, 2147483648LL, {6107, 5, 25, 16, 8, 0, 0}},
        {{6107, 5, 25, 16, 8, 0, 0}, -2147483648LL, {2024, 5, 1, 14, 0, 0, 0}},
        // Before 1899-12-30 the days count back and the time of day forward.
        {{1899, 12, 29, 6, 0, 0, 0}, 60, {1899, 12, 29, 7, 0, 0, 0}},
        {{1899, 12, 29, 6, 0, 0, 0}, -60, {1899, 12, 29, 5, 0, 0, 0}},
        {{1899, 12, 30, 6, 0, 0, 0}, -720, {1899, 12, 29, 18, 0, 0, 0}},
        {{1899, 12, 29, 23, 30, 0, 0}, 60, {1899, 12, 30, 0, 30, 0, 0}},
        {{1899, 12, 29, 0, 0, 0, 0}, -1, {1899, 12, 28, 23, 59, 0, 0}},
        {{1800, 1, 1, 12, 0, 0, 0}, -1440, {1799, 12, 31, 12, 0, 0, 0}},
        {{2024, 5, 1, 14, 0, 0, 0}, 30, {2024, 5, 1, 14, 30, 0, 0}},
        {{2024, 5, 1, 14, 0, 0, 0}, -15, {2024, 5, 1, 13, 45, 0, 0}},
        {{2024, 5, 1, 0, 10, 0, 0}, -15, {2024, 4, 30, 23, 55, 0, 0}},
        {{2024, 12, 31, 23, 50, 0, 0}, 20, {2025, 1, 1, 0, 10, 0, 0}},
        {{2024, 3, 1, 0, 0, 0, 0}, -1, {2024, 2, 29, 23, 59, 0, 0}},
        {{2024, 5, 1, 12, 0, 0, 0}, 3 * 1440, {2024, 5, 4, 12, 0, 0, 0}},
        {{2024, 5, 1, 12, 0, 0, 0}, -3 * 1440 - 1, {2024, 4, 28, 11, 59, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "minutes " << c.Minutes);
        // Each case encodes From, shifts it, decodes the result and compares it part by part with
        // To.
        ExpectParts(DecodeDateTime(ShiftMinutes(Encode(c.From), c.Minutes)), c.To);
    }
    // Ordinary values keep the plain formula's result to the bit.
    const TDateTime t = EncodeDateTime(2024, 5, 1, 14, 0, 7, 123);
    // EXPECT_EQ on doubles demands identical bits, unlike the tolerance of EXPECT_DOUBLE_EQ. The
    // reference value is worked out in long double and then rounded once to double.
    EXPECT_EQ(ShiftMinutes(t, -15), double(((long double)t * 1440.0L - 15) / 1440.0L));
}

// A leap day going back to a year with no February 29 lands on February 28; four years back keeps
// it. The time of day is kept to the millisecond.
TEST(DateTime, YearsBack)
{
    const struct {
        Moment From;
        int Years;
        Moment To;
    } cases[] = {
        {{2024, 2, 29, 10, 30, 15, 250}, 1, {2023, 2, 28, 10, 30, 15, 250}},
        {{2024, 2, 29, 0, 0, 0, 0}, 4, {2020, 2, 29, 0, 0, 0, 0}},
        {{2024, 5, 1, 14, 0, 0, 0}, 1, {2023, 5, 1, 14, 0, 0, 0}},
        {{2024, 12, 31, 23, 59, 59, 999}, 10, {2014, 12, 31, 23, 59, 59, 999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.From.Year << "-" << c.From.Month << "-" << c.From.Day << " back "
                                        << c.Years);
        ExpectParts(DecodeDateTime(YearsBack(Encode(c.From), c.Years)), c.To);
    }
}

TEST(DateTime, IsoTextRoundTrip)
{
    const TDateTime t = EncodeDateTime(2024, 5, 1, 14, 3, 7, 89);
    // Milliseconds always print as three digits: 89 becomes .089.
    EXPECT_EQ(ToIsoText(t), QStringLiteral("2024-05-01T14:03:07.089"));
    TDateTime back = 0;
    // The assertion stops the test before `back` is decoded if parsing failed.
    ASSERT_TRUE(FromIsoText(ToIsoText(t), back));
    ExpectParts(DecodeDateTime(back), {2024, 5, 1, 14, 3, 7, 89});

    // A text without a fraction parses, with the milliseconds taken as zero.
    ASSERT_TRUE(FromIsoText(QStringLiteral("2024-05-01T14:03:07"), back));
    ExpectParts(DecodeDateTime(back), {2024, 5, 1, 14, 3, 7, 0});
    // A well-formed but impossible date makes FromIsoText return false instead of throwing.
    EXPECT_FALSE(FromIsoText(QStringLiteral("2024-02-30T00:00:00"), back));
    EXPECT_FALSE(FromIsoText(QStringLiteral("not a date"), back));
}

TEST(DateTime, QDateTimeConversions)
{
    const QDateTime q(QDate(2024, 5, 1), QTime(14, 3, 7, 89));
    const TDateTime t = FromQDateTime(q);
    // The serial number only needs to match within rounding, but the trip back to QDateTime must
    // equal q exactly.
    EXPECT_DOUBLE_EQ(t, EncodeDateTime(2024, 5, 1, 14, 3, 7, 89));
    EXPECT_EQ(ToQDateTime(t), q);
}
