// How today went, as the server's statistics keep it: counts by the hour by
// what each request did, the last twenty newest first, and a new day from
// zero; at times the test gives.

#include "service/ServerStatsUnit.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace {

// Drives TServerStats through RequestDone and reads back Activity and Snapshot at moments the test
// chooses, so the day boundary never depends on the real clock. Each request is recorded with a
// kind, type and result key, a duration in seconds and the moment it finished. Activity(now)
// returns that day's per-hour counts, split into issued, read, cancelled and failed, and also the
// recent requests. Snapshot(day) returns the day's totals. The helpers below build the moments and
// keys that every test feeds in.
const QDate Day(2026, 12, 17);

// Seconds are always zero, so each moment is a whole minute; without a date it falls on Day.
QDateTime At(int hour, int minute = 0, const QDate& date = Day)
{
    return QDateTime(date, QTime(hour, minute));
}

// The parameters run type, result, kind while the key is built kind first; the default kind is
// doorlock.
TServerStats::TRequestKey Key(const char* type, const char* result, const char* kind = "doorlock")
{
    return {QLatin1String(kind), QLatin1String(type), QLatin1String(result)};
}

} // namespace

TEST(ServerActivity, RequestsCountByTheHourByWhatTheyDid)
{
    TServerStats stats;
    const struct {
        const char* Kind;
        const char* Type;
        const char* Result;
        int Hour;
    } done[] = {
        {"doorlock", "IssueCard", "200", 9},  {"doorlock", "IssueCard", "200", 9},
        {"doorlock", "IssueCard", "500", 9},  {"doorlock", "ReadCard", "200", 9},
        {"doorlock", "EraseCard", "200", 10}, {"doorlock", "EraseCard", "500", 10},
        {"doorlock", "invalid", "none", 10},  {"doorlock", "unknown", "none", 23},
        {"member", "WriteMemberCard", "200", 23}, {"member", "ReadMemberCard", "200", 23},
        // Answered without a result code: neither done nor failed.
        {"police", "unknown", "answered", 23},
    };
    // Each request lasted 0.5 s and finished at half past its hour, all on the test day.
    for (const auto& d : done) stats.RequestDone(Key(d.Type, d.Result, d.Kind), 0.5, At(d.Hour, 30));

    // Read one minute before midnight of the same day, so nothing has rolled over yet.
    const TServerActivity::TToday today = stats.Activity(At(23, 59));
    EXPECT_EQ(today.Date, Day);
    // Hour 9: two IssueCard 200 give Issued 2, ReadCard 200 gives Read 1, and IssueCard 500 counts
    // only as Failed. Hour 10: EraseCard 200 is Cancelled, while EraseCard 500 and invalid with
    // none are both Failed. Hour 23: member writes and reads count as Issued and Read, unknown
    // with none is the one failure, and the answered police request adds to no column. Hours 0 and
    // 11 saw nothing.
    const struct {
        int Hour;
        std::uint64_t Issued, Read, Cancelled, Failed;
    } expected[] = {{9, 2, 1, 0, 1}, {10, 0, 0, 1, 2}, {23, 1, 1, 0, 1}, {0, 0, 0, 0, 0}, {11, 0, 0, 0, 0}};
    for (const auto& e : expected) {
        const TServerActivity::THourCounts& counts = today.ByHour[std::size_t(e.Hour)];
        EXPECT_EQ(counts.Issued, e.Issued) << e.Hour;
        EXPECT_EQ(counts.Read, e.Read) << e.Hour;
        EXPECT_EQ(counts.Cancelled, e.Cancelled) << e.Hour;
        EXPECT_EQ(counts.Failed, e.Failed) << e.Hour;
    }
    // The police request was recorded last; the three before it share its 23:30 time, so
    // newest-first here follows the order of recording.
    const TServerActivity::TRequestSeen& last = today.Recent.first();
    EXPECT_EQ(last.Kind, QStringLiteral("police"));
    EXPECT_EQ(last.Result, QStringLiteral("answered"));
    EXPECT_FALSE(last.Ok);
    // The 0.5 seconds given to RequestDone come back as 500 milliseconds.
    EXPECT_EQ(last.Milliseconds, 500);
    EXPECT_EQ(last.At, At(23, 30));
}

TEST(ServerActivity, TheLastTwentyNewestFirst)
{
    TServerStats stats;
    for (int i = 0; i < 25; ++i) {
        // Request i finishes at 8:i, lasts i milliseconds (i/1000 s) and succeeds only for odd i.
        stats.RequestDone(Key("ReadCard", i % 2 ? "200" : "500"), i / 1000.0, At(8, i));
    }
    const QList<TServerActivity::TRequestSeen> recent = stats.Activity(At(9)).Recent;
    // Twenty-five were recorded, so the oldest beyond MaxRecent are dropped.
    ASSERT_EQ(recent.size(), TServerActivity::MaxRecent);
    for (int i = 0; i < recent.size(); ++i) {
        // Index 0 is the last request, number 24; index i goes back i requests.
        const int request = 24 - i;
        EXPECT_EQ(recent[i].At, At(8, request)) << i;
        EXPECT_EQ(recent[i].Milliseconds, request) << i;
        EXPECT_EQ(recent[i].Ok, request % 2 == 1) << i;
    }
}

// At local midnight the day starts from zero, the day's totals as its
// hours; a read on another day than the one kept sees nothing of it.
TEST(ServerActivity, ANewDayStartsFromZero)
{
    TServerStats stats;
    // Both requests fall in the last hour of the test day; the second one failed.
    stats.RequestDone(Key("IssueCard", "200"), 1, At(23, 58));
    stats.RequestDone(Key("IssueCard", "500"), 1, At(23, 59));
    // Only the 200 counts as issued; the 500 is a failure.
    EXPECT_EQ(stats.Activity(At(23, 59)).ByHour[23].Issued, 1u);
    // Snapshot names the day as eight digits, year, month and day, and totals every request of it:
    // two, one succeeded, one failed.
    const TServerStats::TSnapshot before = stats.Snapshot(Day);
    EXPECT_EQ(before.Day, QStringLiteral("20261217"));
    EXPECT_EQ(before.TodayRequests, 2u);
    EXPECT_EQ(before.TodaySucceeded, 1u);
    EXPECT_EQ(before.TodayFailed, 1u);

    const QDate next = Day.addDays(1);
    // Read just after midnight, before any request of the new day: it reports the new date with
    // empty hours and no recent requests.
    const TServerActivity::TToday unread = stats.Activity(At(0, 1, next));
    EXPECT_EQ(unread.Date, next);
    EXPECT_EQ(unread.ByHour[23].Issued, 0u);
    EXPECT_TRUE(unread.Recent.isEmpty());

    // Snapshot for the new day likewise starts at zero.
    EXPECT_EQ(stats.Snapshot(next).Day, QStringLiteral("20261218"));
    EXPECT_EQ(stats.Snapshot(next).TodayRequests, 0u);

    // The first request of the new day leaves totals that hold only this request.
    stats.RequestDone(Key("ReadCard", "200"), 1, At(0, 1, next));
    const TServerStats::TSnapshot after = stats.Snapshot(next);
    EXPECT_EQ(after.TodayRequests, 1u);
    EXPECT_EQ(after.TodaySucceeded, 1u);
    EXPECT_EQ(after.TodayFailed, 0u);
    const TServerActivity::TToday today = stats.Activity(At(0, 2, next));
    // Hour 23 of the previous day is gone; the new request shows in hour 0 and as the only recent
    // entry.
    EXPECT_EQ(today.ByHour[23].Issued, 0u);
    EXPECT_EQ(today.ByHour[0].Read, 1u);
    ASSERT_EQ(today.Recent.size(), 1);
    EXPECT_EQ(today.Recent.first().Type, QStringLiteral("ReadCard"));
}
