// The console's small units on their own: the Host check, sessions and the
// login throttle with a clock the test moves, the metrics text, the card
// register's CSV and the log reader.

#include "console/CardRegisterUnit.h"
#include "console/ConsoleLanguageUnit.h"
#include "console/ConsoleMetricsUnit.h"
#include "console/ConsoleSessionsUnit.h"
#include "console/HostCheckUnit.h"
#include "console/LogReaderUnit.h"
#include "service/ServerStatsUnit.h"

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;

// The first of zh* / en* with the highest q; Chinese when neither is asked for.
TEST(ConsoleLanguage, AcceptLanguageChoosesBetweenChineseAndEnglish)
{
    const auto zh = TConsoleLanguage::Chinese;
    const auto en = TConsoleLanguage::English;
    // Each case pairs a raw Accept-Language header with the language RequestLanguage must pick.
    // For example, in "fr-FR,en;q=0.7,zh;q=0.3" the fr item is not a zh* or en* tag, so en at 0.7
    // beats zh at 0.3 and English wins. Malformed, wildcard-only, refused (q=0) or out-of-range q
    // items all fall back to Chinese.
    const struct {
        const char* Header;
        TConsoleLanguage Chosen;
    } cases[] = {
        {"", zh},
        {"en", en},
        {"EN-gb", en},
        {"en-US,en;q=0.9", en},
        {"zh-CN,zh;q=0.9,en;q=0.8", zh},
        {"zh-TW", zh},
        {"zh-Hant-HK, en;q=0.5", zh},
        {"fr-FR,en;q=0.7,zh;q=0.3", en},  // the first ones not ours
        {"fr-FR,zh;q=0.7,en;q=0.3", zh},
        {"zh;q=0.5,en;q=0.8", en},        // by q, not by order
        {"en;q=0.5, zh;q=0.5", en},       // equal q: the first
        {"en;q=0,zh;q=0.1", zh},          // q=0 is a refusal
        {"en;q=0", zh},
        {"*", zh},
        {"*, en;q=0.1", en},
        {"fr", zh},
        {"english", zh},                  // not the tag "en"
        {"enx", zh},
        {"en;q=abc", zh},                 // an unreadable q: the item is dropped
        {"en;q=2", zh},
        {";;,,=", zh},
        {"\xff\xfe", zh},
        {" en ; q=0.8 ", en},
    };
    // Headers go in as raw bytes, so the non-UTF-8 case reaches the parser undecoded. LanguageTag
    // answers "zh-CN" for Chinese even though any zh* tag (zh-TW, zh-Hant-HK) selects it.
    for (const auto& c : cases) EXPECT_EQ(RequestLanguage(QByteArray(c.Header)), c.Chosen) << c.Header;
    EXPECT_EQ(LanguageTag(zh), "zh-CN");
    EXPECT_EQ(LanguageTag(en), "en");
}

TEST(HostCheck, OnlyTheConsolesOwnNamesPass)
{
    const QStringList hosts{QStringLiteral("keystel.hotel.lan")};
    // By these cases the match ignores case, a trailing dot and surrounding blanks, and allows an
    // empty port after the colon. It rejects a non-digit, signed or out-of-range port (123456 is
    // above 65535), an IPv6 literal, and names that merely begin or end with an allowed one. A
    // non-breaking byte is not taken as a blank.
    const struct {
        const char* Host;
        bool Allowed;
    } cases[] = {
        {"127.0.0.1:8887", true},  {"127.0.0.1", true},         {"localhost:8887", true}, {"LOCALHOST", true},
        {"localhost.:8887", true}, {"keystel.hotel.lan", true}, {"KEYSTEL.hotel.lan:443", true},
        {"evil.example", false},   {"evil.example:8887", false}, {"127.0.0.2:8887", false},
        {"", false},               {"localhost:abc", false},     {"[::1]:8887", false},
        {"localhost.evil.example", false}, {"keystel.hotel.lan.evil", false}, {"localhost:", true},
        {"localhost:123456", false}, {"localhost:+80", false}, {" localhost\t", true}, {"\xa0localhost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostAllowed(QByteArray(c.Host), QStringLiteral("127.0.0.1"), hosts), c.Allowed) << c.Host;
    }
    // A zero character in the port ends no check early.
    EXPECT_FALSE(HostAllowed(QByteArray("localhost:8\0evil.example", 24), QStringLiteral("127.0.0.1"), hosts));
}

TEST(HostCheck, OnlyTheConsolesOwnOriginPasses)
{
    const QStringList hosts{QStringLiteral("keystel.hotel.lan")};
    const struct {
        const char* Origin;
        bool Secure;
        int Port;
        const char* Address;
        bool Allowed;
    } cases[] = {
        {"http://127.0.0.1:8887", false, 8887, "127.0.0.1", true},
        {"http://localhost:8887", false, 8887, "127.0.0.1", true},
        {"https://keystel.hotel.lan:8887", true, 8887, "127.0.0.1", true},
        {"https://keystel.hotel.lan", true, 443, "0.0.0.0", true}, // the default port left out
        {"http://0.0.0.0:8887", false, 8887, "0.0.0.0", true},
        {"https://192.168.1.5:8887", true, 8887, "192.168.1.5", true},
        // Another port of the same host: another origin.
        {"http://127.0.0.1:9999", false, 8887, "127.0.0.1", false},
        {"http://127.0.0.1", false, 8887, "127.0.0.1", false},
        {"https://keystel.hotel.lan", true, 8887, "0.0.0.0", false},
        // The other scheme.
        {"https://127.0.0.1:8887", false, 8887, "127.0.0.1", false},
        {"http://keystel.hotel.lan:8887", true, 8887, "0.0.0.0", false},
        // Another site, or none.
        {"http://evil.example:8887", false, 8887, "127.0.0.1", false},
        {"http://127.0.0.1.evil.example:8887", false, 8887, "127.0.0.1", false},
        {"http://127.0.0.2:8887", false, 8887, "127.0.0.1", false},
        {"http://192.168.1.5:8887", false, 8887, "0.0.0.0", false},
        {"null", false, 8887, "127.0.0.1", false},
        {"", false, 8887, "127.0.0.1", false},
        {"http://", false, 8887, "127.0.0.1", false},
        {"http://:8887", false, 8887, "127.0.0.1", false},
        {"http://127.0.0.1:8887/", false, 8887, "127.0.0.1", false},
        {"http://127.0.0.1:08887", false, 8887, "127.0.0.1", false},
        {"http://127.0.0.1:8887 ", false, 8887, "127.0.0.1", false},
        {"http://localhost :8887", false, 8887, "127.0.0.1", false},
        {"http://localhost:8887:8887", false, 8887, "127.0.0.1", false},
        {"http://user@127.0.0.1:8887", false, 8887, "127.0.0.1", false},
        {"http://[::1]:8887", false, 8887, "127.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OriginAllowed(QByteArray(c.Origin), c.Secure, c.Port, QLatin1String(c.Address), hosts), c.Allowed)
            << c.Origin << " to " << c.Address << ':' << c.Port;
    }
}

TEST(ConsoleSessions, EndAfterFifteenIdleMinutesOfUseWithTheirToken)
{
    TConsoleSessions sessions;
    const auto start = TConsoleClock::now();
    const TConsoleSession session = sessions.Create(start);
    EXPECT_EQ(session.Id.size(), 64); // 256 bits as hex
    EXPECT_EQ(session.Csrf.size(), 64);
    EXPECT_NE(session.Id, session.Csrf);

    // Each use restarts the idle time.
    ASSERT_EQ(sessions.Check(session.Id, session.Csrf, start + 14min), TSessionCheck::Valid);
    // Still valid at 28 minutes because the idle time runs from the good check at 14 minutes, not
    // from Create.
    ASSERT_EQ(sessions.Check(session.Id, session.Csrf, start + 28min), TSessionCheck::Valid);
    // The cookie alone, or with a wrong token, is no use and keeps nothing alive.
    EXPECT_EQ(sessions.Check(session.Id, QByteArray(), start + 30min), TSessionCheck::TokenWrong);
    EXPECT_EQ(sessions.Check(session.Id, session.Id, start + 40min), TSessionCheck::TokenWrong);
    // The last good use was at 28 minutes, and the TokenWrong checks at 30 and 40 did not refresh
    // it. So at 43 minutes, 15 idle minutes have passed and the session is already unknown.
    EXPECT_EQ(sessions.Check(session.Id, session.Csrf, start + 43min), TSessionCheck::Unknown);
    EXPECT_EQ(sessions.Check(session.Id, session.Csrf, start + 44min), TSessionCheck::Unknown)
        << "an expired session is gone for good";
    EXPECT_EQ(sessions.Check(QByteArray(), QByteArray(), start), TSessionCheck::Unknown);

    // Another session's token is no good.
    const TConsoleSession one = sessions.Create(start);
    const TConsoleSession two = sessions.Create(start);
    // A known cookie paired with another session's token yields TokenWrong, not Unknown.
    EXPECT_EQ(sessions.Check(one.Id, two.Csrf, start), TSessionCheck::TokenWrong);
    // Remove ends only the named session; the other stays valid.
    sessions.Remove(one.Id);
    EXPECT_EQ(sessions.Check(one.Id, one.Csrf, start), TSessionCheck::Unknown);
    EXPECT_EQ(sessions.Check(two.Id, two.Csrf, start), TSessionCheck::Valid);
}

TEST(ConsoleSessions, TokensAreFreshAndComparedWhole)
{
    std::set<QByteArray> seen;
    // One hundred tokens in a row must all differ for the set to keep 100 entries.
    for (int i = 0; i < 100; ++i) seen.insert(RandomToken());
    EXPECT_EQ(seen.size(), 100u);

    const QByteArray token = RandomToken();
    EXPECT_TRUE(TokensEqual(token, token));
    // A 63-character prefix must not match, so lengths take part in the comparison.
    EXPECT_FALSE(TokensEqual(token, token.left(63)));
    // The last character is swapped for 'a' or 'b', whichever differs, so exactly one byte
    // changes.
    EXPECT_FALSE(TokensEqual(token, QByteArray(token).replace(63, 1, token[63] == 'a' ? "b" : "a")));
    EXPECT_FALSE(TokensEqual(QByteArray(), QByteArray())) << "no token never matches no token";
}

TEST(LoginThrottle, FiveFailuresWithinFiveMinutesRefuseTheAddressForAMinute)
{
    TLoginThrottle throttle;
    const auto start = TConsoleClock::now();
    const QString address = QStringLiteral("127.0.0.1");
    for (int i = 0; i < 4; ++i) {
        // Four failures one minute apart leave the address unrefused.
        EXPECT_FALSE(throttle.Failed(address, start + i * 1min).AddressBlocked);
        EXPECT_EQ(throttle.RefusedFor(address, start + i * 1min), 0s);
    }
    // The fifth failure, at 4 minutes, falls within five minutes of the first and trips the
    // address block without the global one.
    const TLoginThrottle::TFailure fifth = throttle.Failed(address, start + 4min);
    EXPECT_TRUE(fifth.AddressBlocked);
    EXPECT_FALSE(fifth.EveryoneBlocked);
    EXPECT_EQ(throttle.RefusedFor(address, start + 4min), 60s);
    // With 0.5 s left the answer is 1 s, so a caller never sees 0 while still refused.
    EXPECT_EQ(throttle.RefusedFor(address, start + 4min + 59500ms), 1s) << "rounded up";
    EXPECT_EQ(throttle.RefusedFor(QStringLiteral("10.0.0.1"), start + 4min), 0s) << "other addresses are not refused";
    // At 5 minutes the 60 s from the fifth failure are over.
    EXPECT_EQ(throttle.RefusedFor(address, start + 5min), 0s);

    // Failures older than five minutes no longer count.
    TLoginThrottle slow;
    for (int i = 0; i < 10; ++i) {
        // At 76 s apart, five failures span 4 × 76 = 304 s, more than five minutes. So no window
        // ever holds five.
        EXPECT_FALSE(slow.Failed(address, start + i * 76s).AddressBlocked) << i;
    }
    // A good login forgets the failures.
    TLoginThrottle reset;
    // Four failures at one instant would be blocked at the fifth, but Succeeded clears them first.
    for (int i = 0; i < 4; ++i) reset.Failed(address, start);
    reset.Succeeded(address);
    EXPECT_FALSE(reset.Failed(address, start).AddressBlocked);
}

TEST(LoginThrottle, TwentyFailuresFromAllAddressesTogetherRefuseEveryoneForFiveMinutes)
{
    TLoginThrottle throttle;
    const auto start = TConsoleClock::now();
    // Four guesses from each of five loopback addresses: none of them is
    // refused on its own, the twentieth refuses all (once).
    int everyoneBlocked = 0;
    for (int i = 0; i < 20; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(2 + i / 4);
        // Ten seconds apart, all twenty fall within 190 s, inside one five-minute window.
        const TLoginThrottle::TFailure failure = throttle.Failed(address, start + i * 10s);
        EXPECT_FALSE(failure.AddressBlocked) << i;
        if (failure.EveryoneBlocked) ++everyoneBlocked;
        if (i < 19) {
            // Until the twentieth failure, even an address that never failed is not refused.
            EXPECT_EQ(throttle.RefusedFor(QStringLiteral("127.0.0.1"), start + i * 10s), 0s) << i;
        }
    }
    // The global block is reported once, by the failure that starts it, not by later ones.
    EXPECT_EQ(everyoneBlocked, 1);
    // The twentieth failure came at i = 19, that is 190 s.
    const auto blocked = start + 190s;
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.250", "192.168.1.5"}) {
        // The global refusal covers every address, including ones never seen, for 300 s.
        EXPECT_EQ(throttle.RefusedFor(QLatin1String(address), blocked), 300s) << address;
        EXPECT_EQ(throttle.RefusedFor(QLatin1String(address), blocked + 299s), 1s) << address;
        EXPECT_EQ(throttle.RefusedFor(QLatin1String(address), blocked + 300s), 0s) << address;
    }
    // Then counting starts afresh, and a good login does not clear it.
    throttle.Succeeded(QStringLiteral("127.0.0.2"));
    for (int i = 0; i < 19; ++i) {
        // After the global block ends, nineteen fresh failures at one instant do not trip it
        // again. The earlier twenty no longer count, and the Succeeded call just before does not
        // reset the global tally, as the twentieth shows.
        EXPECT_FALSE(throttle.Failed(QStringLiteral("10.0.0.%1").arg(i), blocked + 300s).EveryoneBlocked) << i;
    }
    EXPECT_TRUE(throttle.Failed(QStringLiteral("10.0.1.1"), blocked + 300s).EveryoneBlocked);

    // Spread over more than five minutes, the same twenty refuse nobody.
    TLoginThrottle spread;
    for (int i = 0; i < 40; ++i) {
        // At 16 s apart, twenty failures span 19 × 16 = 304 s, more than 300, so the global count
        // never reaches twenty at once.
        EXPECT_FALSE(spread.Failed(QStringLiteral("127.0.0.%1").arg(2 + i), start + i * 16s).EveryoneBlocked) << i;
    }
}

TEST(ConsoleMetrics, PrometheusTextWithCumulativeBucketsAndEscapedLabels)
{
    TServerStats stats;
    // The two IssueCard durations, 2.1 s and 0.01 s, give cumulative buckets: 1 at le 0.05 and 2
    // at le 2.5 and +Inf.
    stats.RequestDone({QStringLiteral("doorlock"), QStringLiteral("IssueCard"), QStringLiteral("200")}, 2.1);
    stats.RequestDone({QStringLiteral("doorlock"), QStringLiteral("IssueCard"), QStringLiteral("500")}, 0.01);
    // A quote and backslash in a label must come out escaped as \" and \\. At 100 s this request
    // lands in no bucket up to le 30.
    stats.RequestDone({QStringLiteral("doorlock"), QStringLiteral("Odd\"\\"), QStringLiteral("none")}, 100);
    // Refusals are counted per reason. The expected text also shows "peer" at 0 though it is never
    // reported.
    stats.ConnectionRefused(QStringLiteral("cap"), 3);
    stats.ConnectionRefused(QStringLiteral("peer_cap"), 2);
    stats.ConnectionOpened();
    stats.ErrorSeen();
    // The expected lines show this triple as keystel_encoder_up 1, keystel_last_card_index 42 and
    // keystel_cards_abandoned_total 5.
    const QString text = QString::fromUtf8(MetricsText(stats.Snapshot(), {true, 42, 5}));
    for (const char* line : {
             "keystel_requests_total{kind=\"doorlock\",type=\"IssueCard\",result=\"200\"} 1\n",
             "keystel_requests_total{kind=\"doorlock\",type=\"IssueCard\",result=\"500\"} 1\n",
             "keystel_requests_total{kind=\"doorlock\",type=\"Odd\\\"\\\\\",result=\"none\"} 1\n",
             "keystel_request_duration_seconds_bucket{type=\"IssueCard\",le=\"0.05\"} 1\n",
             "keystel_request_duration_seconds_bucket{type=\"IssueCard\",le=\"2.5\"} 2\n",
             "keystel_request_duration_seconds_bucket{type=\"IssueCard\",le=\"+Inf\"} 2\n",
             "keystel_request_duration_seconds_count{type=\"IssueCard\"} 2\n",
             "keystel_request_duration_seconds_bucket{type=\"Odd\\\"\\\\\",le=\"30\"} 0\n",
             "keystel_connections_open 1\n",
             "keystel_connections_refused_total{reason=\"cap\"} 3\n",
             "keystel_connections_refused_total{reason=\"peer\"} 0\n",
             "keystel_connections_refused_total{reason=\"peer_cap\"} 2\n",
             "keystel_cards_abandoned_total 5\n",
             "keystel_encoder_up 1\n",
             "keystel_last_card_index 42\n",
             "keystel_errors_total 1\n",
             "# TYPE keystel_request_duration_seconds histogram\n",
         }) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\nin:\n" << text.toStdString();
    }
    const auto snapshot = stats.Snapshot();
    // Of the three requests only the one with result "200" counts as succeeded; "500" and "none"
    // both count as failed.
    EXPECT_EQ(snapshot.TodayRequests, 3u);
    EXPECT_EQ(snapshot.TodaySucceeded, 1u);
    EXPECT_EQ(snapshot.TodayFailed, 2u);
}

// Prometheus' own checker (Debian's prometheus package ships it) finds no
// fault and no lint in the text, odd labels and every reason included.
TEST(ConsoleMetrics, PromtoolFindsNothingToSay)
{
    const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
    // The check needs an external tool, so without it the test is skipped rather than failed.
    if (promtool.isEmpty()) GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    TServerStats stats;
    stats.RequestDone({QStringLiteral("doorlock"), QStringLiteral("IssueCard"), QStringLiteral("200")}, 2.1);
    // This label also holds a newline, which must be escaped for the text to parse.
    stats.RequestDone({QStringLiteral("doorlock"), QStringLiteral("Odd\"\\\n"), QStringLiteral("none")}, 100);
    stats.ConnectionRefused(QStringLiteral("peer"), 1);
    stats.ConnectionOpened();
    stats.ErrorSeen();

    QProcess check;
    check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
    ASSERT_TRUE(check.waitForStarted()) << check.errorString().toStdString();
    check.write(MetricsText(stats.Snapshot(), {true, 42, 5}));
    // promtool reads the metrics from standard input. Closing it ends the input so the check can
    // finish.
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(60000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    EXPECT_EQ(check.exitCode(), 0) << said.constData();
    // Any output fails the test even with exit code 0, since lint notes also exit cleanly.
    EXPECT_EQ(said, QByteArray()) << "promtool's findings";
}

TEST(CardRegister, CsvDefusesFormulasAfterLeadingSpaces)
{
    // A field whose first character after spaces and tabs is =, @, + or - gets a leading
    // apostrophe. A field holding CR is also wrapped in quotes, with the apostrophe inside them.
    // Blank or ordinary text is left as it is.
    const struct {
        const char* Name;
        const char* Field;
    } cases[] = {
        {"=1+1", "'=1+1"},
        {" =1+1", "' =1+1"},
        {"   @SUM(A1)", "'   @SUM(A1)"},
        {"+86 138", "'+86 138"},
        {"-2", "'-2"},
        {"\t=1", "'\t=1"},
        {" \t=1", "' \t=1"},
        {"\r=1", "\"'\r=1\""},
        {"Li = Si", "Li = Si"},
        {"  Li", "  Li"},
        {"   ", "   "},
        {"", ""},
    };
    for (const auto& c : cases) {
        TCardRow row;
        row.GuestName = QString::fromUtf8(c.Name);
        // The guest is the row's ninth field; none of these holds a comma.
        const QByteArray line = CardsCsv({row}).mid(CardsCsv({}).size()).chopped(2);
        // Index 8 of the comma split is the ninth field, the guest's name.
        EXPECT_EQ(line.split(',').value(8), QByteArray(c.Field)) << '[' << c.Name << ']';
    }
}

TEST(CardRegister, CsvQuotesFieldsAndDefusesFormulas)
{
    TCardRow row;
    row.CardNo = QStringLiteral("123456");
    row.RoomNo = QStringLiteral("010203");
    row.GuestName = QStringLiteral("=HYPERLINK(\"x\"),\"Li\"");
    row.IsCopy = true;
    row.CardType = 1;
    const QByteArray csv = CardsCsv({row});
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_EQ(lines.size(), 3); // header, row, and the empty rest after the last CRLF
    EXPECT_TRUE(lines[0].startsWith("RegisterId,CardNo,RoomNo,"));
    // The guest field holds quotes and a comma, so it is quoted whole with each inner quote
    // doubled and the apostrophe inside. The split on LF leaves the CR of CRLF at the end of the
    // row.
    EXPECT_EQ(lines[1], QByteArray(",123456,010203,1,,,,1,\"'=HYPERLINK(\"\"x\"\"),\"\"Li\"\"\",\r"));
}

TEST(LogReader, WholeLinesFromAnOffsetOnOrTheLastBeforeTheEnd)
{
    TestFolder folder;
    const QString file = folder.File(QStringLiteral("20240501.LOG"));
    // This line's bytes are not UTF-8. ReadLogPage must decode them into the text the assertion
    // below expects.
    const QByteArray first = "2024-05-01 10:00:00 \xb6\xc1\xbf\xa8\r\n";
    // The last line has no CRLF yet, so it counts as unfinished and is held back.
    SetFileBytes(file, first + "second\r\nthird, being written");
    const QString day = QStringLiteral("20240501");

    TLogChunk chunk = ReadLogPage(folder.Path(), day, 0);
    EXPECT_TRUE(chunk.Exists);
    EXPECT_EQ(chunk.Lines, (QStringList{QStringLiteral("2024-05-01 10:00:00 读卡"), QStringLiteral("second")}));
    // Next points just past "second\r\n", 8 bytes after the first line.
    EXPECT_EQ(chunk.Next, first.size() + 8);
    // The end, asked without an offset: the same whole lines, the same next.
    const TLogChunk end = ReadLogPage(folder.Path(), day, -1);
    EXPECT_EQ(end.Lines, chunk.Lines);
    EXPECT_EQ(end.Next, chunk.Next);

    // Ending the third line with CRLF makes it whole, so the read from Next now returns it.
    SetFileBytes(file, FileBytes(file) + "\r\n");
    const qint64 next = chunk.Next;
    chunk = ReadLogPage(folder.Path(), day, next);
    EXPECT_EQ(chunk.Lines, QStringList{QStringLiteral("third, being written")});
    EXPECT_EQ(chunk.Next, FileBytes(file).size());
    // At the end nothing is returned and Next stays where it was, so polling from it is stable.
    EXPECT_TRUE(ReadLogPage(folder.Path(), day, chunk.Next).Lines.isEmpty());
    EXPECT_EQ(ReadLogPage(folder.Path(), day, chunk.Next).Next, chunk.Next);

    for (const char* bad : {"2024050", "20241301", "../../x", "2024050a", "20240501/"}) {
        // Each day that is not exactly eight digits of a real month, and any path-like text, is
        // rejected before any file is opened.
        EXPECT_FALSE(IsLogDay(QLatin1String(bad))) << bad;
        EXPECT_FALSE(ReadLogPage(folder.Path(), QLatin1String(bad), 0).Exists) << bad;
    }
    // A well-formed day with no log file reports Exists as false.
    EXPECT_FALSE(ReadLogPage(folder.Path(), QStringLiteral("20240502"), 0).Exists);
}

TEST(LogReader, OnePageAtATime)
{
    TestFolder folder;
    const QString day = QStringLiteral("20240501");
    // Ten lines of ten bytes: "line 0001" CR LF ...
    QByteArray log;
    // Each line is "line " plus three digits plus CRLF, 10 bytes in all, for 100 bytes in total.
    for (int i = 0; i < 10; ++i) log += QByteArray("line ") + QByteArray::number(i).rightJustified(3, '0') + "\r\n";
    SetFileBytes(folder.File(day + QStringLiteral(".LOG")), log);
    // Twenty-five bytes holds two whole lines and half of a third.
    const qint64 page = 25; // two lines and a half

    const struct {
        const char* Case;
        qint64 From;
        QStringList Lines;
        qint64 Next;
    } cases[] = {
        {"from the start", 0, {QStringLiteral("line 000"), QStringLiteral("line 001")}, 20},
        {"from a later line", 70, {QStringLiteral("line 007"), QStringLiteral("line 008")}, 90},
        {"the end: the cut line before it skipped", -1, {QStringLiteral("line 008"), QStringLiteral("line 009")}, 100},
        {"past the end: the end", 500, {QStringLiteral("line 008"), QStringLiteral("line 009")}, 100},
        {"at the end", 100, {}, 100},
    };
    for (const auto& c : cases) {
        const TLogChunk chunk = ReadLogPage(folder.Path(), day, c.From, page);
        EXPECT_EQ(chunk.Lines, c.Lines) << c.Case;
        EXPECT_EQ(chunk.Next, c.Next) << c.Case;
    }
    // A page that starts a line exactly: no line is lost before it.
    EXPECT_EQ(ReadLogPage(folder.Path(), day, -1, 30).Lines.first(), QStringLiteral("line 007"));

    // A line longer than a page comes cut, and the reader moves past it.
    SetFileBytes(folder.File(day + QStringLiteral(".LOG")), QByteArray(60, 'x') + "\r\nafter\r\n");
    const TLogChunk cut = ReadLogPage(folder.Path(), day, 0, page);
    EXPECT_EQ(cut.Lines, QStringList{QString(25, QLatin1Char('x'))});
    // The reader returns the first 25 bytes of the 60-byte line and advances Next to 25, so the
    // reader moves forward rather than stalling on the long line.
    EXPECT_EQ(cut.Next, 25);
}
