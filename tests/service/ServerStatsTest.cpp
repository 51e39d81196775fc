// The labels the server counts requests by, taken from what peers send and
// what the server answered, and how few of them the counts may hold.

#include "service/ServerStatsUnit.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

// Checks how TServerStats and the two label functions keep the set of labels small. Request types
// beyond MaxTypes distinct ones are counted together under other. RequestTypeLabel reads the type
// attribute of a request message. It gives invalid when the text is not XML and unknown when the
// name is missing or not acceptable. AnswerResultLabel takes a numeric ResultCode from the answer,
// giving answered when none is usable and none for an empty answer.
TEST(ServerStats, RequestTypesFromPeersStayFew)
{
    TServerStats stats;
    // Every type name is new, so ten of them arrive after the limit is full.
    for (int i = 0; i < TServerStats::MaxTypes + 10; ++i) {
        stats.RequestDone({QStringLiteral("doorlock"), QStringLiteral("T%1").arg(i), QStringLiteral("500")}, 0);
    }
    const auto snapshot = stats.Snapshot();
    // MaxTypes named entries plus the one other entry.
    EXPECT_EQ(snapshot.DurationsByType.size(), TServerStats::MaxTypes + 1);
    EXPECT_EQ(snapshot.DurationsByType.value(QStringLiteral("other")).Count, 10u);
}

TEST(ServerStats, LabelsOfRequestsAndAnswers)
{
    // One letter and 31 more make 32 characters, the longest name kept.
    const QString longest = QStringLiteral("T") + QString(31, QLatin1Char('x'));
    const struct {
        QString Message;
        const char* Type;
    } types[] = {
        {QStringLiteral("<Request type=\"IssueCard\"/>"), "IssueCard"},
        {QStringLiteral("<Request TYPE=' ReadCard '/>"), "ReadCard"},
        {QStringLiteral("<Request type=\"Read_Card2\"/>"), "Read_Card2"},
        {QStringLiteral("<Request type=\"%1\"/>").arg(longest), nullptr}, // 32 characters: kept
        {QStringLiteral("<Request type=\"%1x\"/>").arg(longest), "unknown"}, // 33
        {QStringLiteral("not xml"), "invalid"},
        {QStringLiteral("<Request/>"), "unknown"},
        {QStringLiteral("<Request type=\"a b\"/>"), "unknown"},
        {QStringLiteral("<Request type=\"x&quot;\"/>"), "unknown"},
        {QStringLiteral("<Request type=\"2Read\"/>"), "unknown"},
        {QStringLiteral("<Request type=\"_Read\"/>"), "unknown"},
        {QStringLiteral("<Request type=\"读卡\"/>"), "unknown"},
        {QStringLiteral("<Request type=\"Read\u00e9\"/>"), "unknown"},
    };
    // The attribute name matches in any case and blanks around the value are trimmed. The value
    // must start with an ASCII letter and go on with ASCII letters, digits or underscores, at most
    // 32 characters. An entity quote, a space, a leading digit or underscore, or a non-ASCII
    // letter gives unknown.
    for (const auto& c : types) {
        // A null Type means the label must equal the 32-character name.
        const QString expected = c.Type ? QLatin1String(c.Type) : longest;
        EXPECT_EQ(RequestTypeLabel(c.Message), expected) << c.Message.toStdString();
    }

    const struct {
        const char* Answer;
        const char* Result;
    } answers[] = {
        {"<DoorResponse><ResultCode>500</ResultCode></DoorResponse>", "500"},
        {"<R><ResultCode> \r\n200\t</ResultCode></R>", "200"},
        {"<R><ResultCode>7</ResultCode></R>", "7"},
        {"<R><ResultCode>12345</ResultCode></R>", "answered"},
        {"<R><ResultCode>x</ResultCode><ResultCode>404</ResultCode></R>", "404"},
        {"<R><ResultCode>200</ResultCod></R>", "answered"},
        {"<R><ResultCode></ResultCode></R>", "answered"},
        {"<PoliceResponse><Name>x</Name></PoliceResponse>", "answered"},
        {"", "none"},
    };
    // Whitespace around the code is trimmed; a non-numeric first ResultCode is passed over for the
    // later 404. A five-digit 12345 is not taken, and a badly closed or empty element gives
    // answered.
    for (const auto& c : answers) {
        EXPECT_EQ(AnswerResultLabel(QByteArray(c.Answer)), QLatin1String(c.Result)) << c.Answer;
    }
}
