// Integer and date-time texts, with the exact error texts the operator sees.
#include "platform/Conversions.h"
#include "platform/Errors.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// The message of the EConvertError the call raises; empty when it raises none.
template <typename Call>
QString ConvertErrorOf(Call&& call)
{
    // Only EConvertError is caught; any other exception goes on to the test framework.
    try {
        call();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

TEST(Conversions, StrToIntAcceptsDecimalAndHexadecimal)
{
    // The minimum int is written as -2147483647 - 1 because 2147483648 does not fit in an int
    // literal.
    const struct {
        const char* Text;
        int Expected;
    } cases[] = {
        {"0", 0},
        {"8886", 8886},
        {"+15", 15},
        {"-15", -15},
        {"  42", 42},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$22B6", 8886},
        {"0x22B6", 8886},
        {"0X22b6", 8886},
        {"$ff", 255},
        {"-$10", -16},
        {"-0x10", -16},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"0xFFFFFFFF", -1},
        {"$80000000", -2147483647 - 1},
        {"$00000000FF", 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StrToInt(QString::fromLatin1(c.Text)), c.Expected) << c.Text;
        // When the text parses, StrToIntDef returns its value and ignores the default 99.
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(c.Text), 99), c.Expected) << c.Text;
    }
}

TEST(Conversions, StrToIntRefusesWithExactText)
{
    // Leading blanks are accepted but trailing ones refused; "$100000000" needs more than 32 bits
    // and is refused, unlike "$00000000FF"; decimal out of int range is refused, not wrapped;
    // full-width digits are refused.
    const char* bad[] = {
        "",         " ",           "-",        "+",       "$",          "0x",   "abc",   "12a",     "12 ",
        "1 2",      "1.5",         "1e3",      "--1",     "$G",         "0x1G", "$100000000",
        "4294967296", "2147483648", "-2147483649", "99999999999999999999", "true", "１２",
    };
    for (const char* text : bad) {
        const QString q = QString::fromUtf8(text);
        // The message quotes the text exactly as given, blanks included, e.g. "' ' is not a valid
        // integer value".
        EXPECT_EQ(ConvertErrorOf([&] { StrToInt(q); }), QStringLiteral("'%1' is not a valid integer value").arg(q))
            << text;
        EXPECT_EQ(StrToIntDef(q, 99), 99) << text;
        // TryStrToInt needs an int to write to; only its false result is checked here.
        int untouched = 7;
        EXPECT_FALSE(TryStrToInt(q, untouched)) << text;
    }
}

TEST(Conversions, StrToDateTimeReadsDateAndOptionalTime)
{
    const struct {
        const char* Text;
        // A date is year-month-day with hyphens; the time is optional, with hours:minutes and
        // optional seconds and milliseconds; single-digit parts and extra blanks around or between
        // the two are accepted.
        TDateTime Expected;
    } cases[] = {
        {"2024-05-01 14:00", EncodeDateTime(2024, 5, 1, 14, 0)},
        {"2024-05-01 14:00:30", EncodeDateTime(2024, 5, 1, 14, 0, 30)},
        {"2024-05-01 14:00:30.250", EncodeDateTime(2024, 5, 1, 14, 0, 30, 250)},
        {"2024-05-01", EncodeDateTime(2024, 5, 1)},
        {"2024-5-1 9:05", EncodeDateTime(2024, 5, 1, 9, 5)},
        {" 2024-05-01  23:59:59 ", EncodeDateTime(2024, 5, 1, 23, 59, 59)},
        {"2024-02-29 00:00", EncodeDateTime(2024, 2, 29)},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(StrToDateTime(QString::fromLatin1(c.Text)), c.Expected) << c.Text;
    }
}

TEST(Conversions, StrToDateTimeRefusesWithExactText)
{
    // Refused here: a T or slash separator, hours without minutes, a dangling colon, hour 24,
    // minute 60, 29 February in a non-leap year, month 13, day 32, trailing text, and a date
    // without a day.
    const char* bad[] = {
        "",
        "abc",
        "2024-05-01T14:00",
        "2024/05/01 14:00",
        "2024-05-01 14",
        "2024-05-01 14:",
        "2024-05-01 14:00:",
        "2024-05-01 24:00",
        "2024-05-01 14:60",
        "2023-02-29",
        "2024-13-01",
        "2024-05-32",
        "2024-05-01 14:00 x",
        "2024-05",
    };
    for (const char* text : bad) {
        const QString q = QString::fromLatin1(text);
        EXPECT_EQ(ConvertErrorOf([&] { StrToDateTime(q); }),
                  QStringLiteral("'%1' is not a valid date and time").arg(q))
            << text;
    }
}

TEST(Conversions, TrimControlRemovesCodesUpTo32AtBothEnds)
{
    // Tab, CR, LF, \x01 and \x1f all count as codes up to 32 and go from both ends.
    EXPECT_EQ(TrimControl(QStringLiteral(" \t\r\n abc \x01\x1f ")), QStringLiteral("abc"));
    EXPECT_EQ(TrimControl(QStringLiteral("  a b  ")), QStringLiteral("a b"));
    // \x7f is code 127, above 32, so it stays while the tab before it goes.
    EXPECT_EQ(TrimControl(QStringLiteral("\t\x7f")), QStringLiteral("\x7f"));
    EXPECT_EQ(TrimControl(QStringLiteral("AbC")), QStringLiteral("AbC"));
    // A text made only of such codes trims to nothing.
    EXPECT_EQ(TrimControl(QStringLiteral(" \n ")), QString());
    // Only codes up to 32: the ideographic space is kept.
    EXPECT_EQ(TrimControl(QStringLiteral("\u3000密码\u3000")), QStringLiteral("\u3000密码\u3000"));
}

TEST(Conversions, FixedProcessFormats)
{
    const TFormatSettings& fs = FormatSettings();
    // Dates use the yyyy-MM-dd pattern for both short and long forms, and times hh:mm:ss for both,
    // with "-" and ":" as separators.
    EXPECT_EQ(fs.ShortDateFormat, QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(fs.LongDateFormat, QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(fs.ShortTimeFormat, QStringLiteral("hh:mm:ss"));
    EXPECT_EQ(fs.LongTimeFormat, QStringLiteral("hh:mm:ss"));
    EXPECT_EQ(fs.DateSeparator, QLatin1Char('-'));
    EXPECT_EQ(fs.TimeSeparator, QLatin1Char(':'));
}
