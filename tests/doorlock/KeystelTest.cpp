// The V9RFL32 driver against the simulated encoder: what reaches the
// encoder, what the log says, the card counter and its file, the conversion
// errors, and card operations from several threads.

#include "EncoderSim.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/Clock.h"
#include "platform/Errors.h"
#include "settings/ProfileFileUnit.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Each test gets its own folder, option file, log and driver; the driver waits 10ms before reading
// a card back, so these tests stay short.
class KeystelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log file name is built from this date (20240428.LOG), so the clock must be fixed
        // before anything logs; TearDown gives the real clock back.
        Clock::SetNow(EncodeDateTime(2024, 4, 28, 9, 15));
        option.Load();
    }
    void TearDown() override { Clock::Reset(); }

    QString IniFile() const { return folder.File(QStringLiteral("Option.ini")); }
    QString LogFileName() const { return folder.File(QStringLiteral("20240428.LOG")); }
    QStringList Log() const { return LogMessages(LogFileName()); }
    int StoredCounter() const
    {
        // -999 is returned only when the key is absent, so it marks a counter that was never
        // saved.
        return ReadProfileInteger(IniFile(), QStringLiteral("DoorlockOption"), QStringLiteral("CurrentCardNo"), -999);
    }

    // A card for building 00, floor 01, room 01 until 2024-05-01 12:30.
    TResult Issue(qint64& cardNo, const QString& roomNo = QStringLiteral("01"))
    {
        const TDateTime end = EncodeDateTime(2024, 5, 1, 12, 30);
        return driver.IssueCard(QStringLiteral("R1"), QStringLiteral("00"), QStringLiteral("01"), roomNo,
                                QStringLiteral("Guest"), Clock::Now(), Clock::Now(), end, end, false, cardNo);
    }

    TestFolder folder;
    TOption option{IniFile()};
    TLogFile log{LogFileName()};
    // A short read-back wait in place of the default; KeystelReadBack times the real one.
    TKeystel driver{option, log, 10ms};
};

TEST_F(KeystelTest, ConfirmedWriteGivesTheCardNumberAndWhatWasWritten)
{
    // The simulated card's number field 0001E240 is hexadecimal for 123456, the number the driver
    // must report.
    Sim({"place", "0001E240"});
    // Set after SetUp so the start time, taken from Clock::Now() in Issue, falls on a leap day.
    Clock::SetNow(EncodeDateTime(2028, 2, 29, 10, 5));
    qint64 cardNo = 0;

    ASSERT_TRUE(Issue(cardNo));

    EXPECT_EQ(cardNo, 123456);
    EXPECT_EQ(Log(), QStringList{"发卡成功,卡号为:123456"});
    const QStringList calls = SimCalls("RoomCard");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(CallArg(calls[0], "hotel"), "1");
    // A fresh counter is 1; the card is written with the advanced value 2, which is also what ends
    // up in the file.
    EXPECT_EQ(CallArg(calls[0], "cardIndex"), "2");
    EXPECT_EQ(CallArg(calls[0], "cardKind"), "201");
    EXPECT_EQ(CallArg(calls[0], "agent"), "1");
    EXPECT_EQ(CallArg(calls[0], "reserved"), "0");
    // Year as year - 2009; month, day and time kept (29 February included).
    EXPECT_EQ(CallArg(calls[0], "startTime"), "1902291005");
    // 2024 - 2009 = 15, then month 05, day 01, 12:30: "1505011230".
    EXPECT_EQ(CallArg(calls[0], "endTime"), "1505011230");
    EXPECT_EQ(CallArg(calls[0], "guestCode"), "0");
    const auto shown = SimShow();
    EXPECT_EQ(shown["status"], "guest");
    EXPECT_EQ(shown["start"], "2028-02-29 10:05");
    // The simulator shows the end before the start, so the driver does not reorder or refuse the
    // two times.
    EXPECT_EQ(shown["end"], "2024-05-01 12:30");
    EXPECT_EQ(shown["beeps"], "1"); // the success beep
    EXPECT_EQ(StoredCounter(), 2);
}

TEST_F(KeystelTest, CardTimesTakeTheEndDateFromOneValueAndTheTimeFromTheOther)
{
    // The end date comes from endDate and the end time from endTime: in the first case 2024-05-01
    // from one and 12:30 from the other give "1505011230".
    struct Case {
        TDateTime now, endDate, endTime;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {EncodeDateTime(2024, 4, 28, 9, 15), EncodeDateTime(2024, 5, 1, 8, 0), EncodeDateTime(2000, 1, 1, 12, 30),
         "1504280915", "1505011230"},
        {EncodeDateTime(2024, 2, 29, 0, 0), EncodeDateTime(2032, 2, 29), EncodeDateTime(2032, 2, 29, 23, 59),
         "1502290000", "2302292359"},
        // The first and the last year that two digits can hold.
        {EncodeDateTime(2009, 1, 1, 0, 0), EncodeDateTime(2108, 12, 31), EncodeDateTime(2108, 12, 31, 23, 59),
         "0001010000", "9912312359"},
    };
    Sim({"place", "00000010"});
    for (const Case& c : cases) {
        Clock::SetNow(c.now);
        qint64 cardNo = 0;
        // Both start arguments are the current time; only the end date and end time differ.
        EXPECT_TRUE(driver.IssueCard("", "0", "1", "2", "Test", c.now, c.now, c.endDate, c.endTime, false, cardNo));
        const QString call = SimCalls("RoomCard").last();
        EXPECT_EQ(CallArg(call, "startTime"), c.start);
        EXPECT_EQ(CallArg(call, "endTime"), c.end);
    }
}

TEST_F(KeystelTest, AYearTwoDigitsCannotHoldFailsBeforeTheEncoderIsCalled)
{
    struct Case {
        TDateTime now, end;
        const char* logged;
    };
    // The first end is a year below 2009, the second a year above 2108; in the third the end fits
    // but the start, 2109, does not, so the start is what is logged.
    const Case cases[] = {
        {EncodeDateTime(2024, 4, 28, 9, 15), EncodeDateTime(2008, 12, 31, 12, 0), "2008-12-31 12:00"},
        {EncodeDateTime(2024, 4, 28, 9, 15), EncodeDateTime(2109, 1, 1, 0, 30), "2109-01-01 00:30"},
        {EncodeDateTime(2109, 3, 1, 7, 45), EncodeDateTime(2109, 3, 2, 12, 0), "2109-03-01 07:45"},
    };
    Sim({"place", "00000010"});
    // The counter starts at 1 and each refused card still advances it by one.
    int counter = 1;
    for (const Case& c : cases) {
        Clock::SetNow(c.now);
        qint64 cardNo = 5;
        EXPECT_FALSE(driver.IssueCard("", "0", "1", "2", "Test", c.now, c.now, c.end, c.end, false, cardNo));
        EXPECT_EQ(cardNo, 5);
        EXPECT_EQ(Log().last(), QStringLiteral("发卡失败,时间超出范围:") + c.logged);
        EXPECT_EQ(StoredCounter(), ++counter); // the counter moved, as for any unwritten card
    }
    EXPECT_TRUE(SimCalls("RoomCard").isEmpty());
    EXPECT_TRUE(SimCalls("ReadCard").isEmpty());
}

TEST_F(KeystelTest, LockNumberRoomByteAndDeadbolt)
{
    struct Case {
        const char *building, *floor, *room;
        bool llock;
        const char *lock, *roomByte, *deadbolt, *shownDeadbolt;
    };
    // Lock number is building, floor and room joined as text: "00"+"01"+"01" gives "000101",
    // "1"+"2"+"300" gives "12300"; room 300 reaches the encoder as 44, which is 300 - 256.
    const Case cases[] = {
        {"00", "01", "01", true, "000101", "1", "1", "yes"},
        {"1", "2", "300", false, "12300", "44", "0", "no"},
    };
    Sim({"place", "00000010"});
    for (const Case& c : cases) {
        // The deadbolt argument follows option.LLock: 1 when set, 0 when not.
        option.LLock = c.llock;
        qint64 cardNo = 0;
        const TDateTime end = EncodeDateTime(2024, 5, 1, 12, 0);
        EXPECT_TRUE(driver.IssueCard("", c.building, c.floor, c.room, "", end, end, end, end, false, cardNo));
        const QString call = SimCalls("RoomCard").last();
        EXPECT_EQ(CallArg(call, "lockNo"), c.lock);
        EXPECT_EQ(CallArg(call, "room"), c.roomByte);
        EXPECT_EQ(CallArg(call, "deadbolt"), c.deadbolt);
        const auto shown = SimShow();
        EXPECT_EQ(shown["lock"], c.lock);
        EXPECT_EQ(shown["room"], c.roomByte);
        EXPECT_EQ(shown["deadbolt"], c.shownDeadbolt);
    }
}

TEST_F(KeystelTest, CounterAdvancesIsSavedBeforeTheWriteAndWraps)
{
    struct Case {
        int stored;
        int next;
        const char* cardIndex;
    };
    // The counter wraps to 0 after 16777213, and cardIndex is the new counter modulo 16: 18 gives
    // 2, 16777213 gives 13.
    const Case cases[] = {{1, 2, "2"}, {16777213, 0, "0"}, {16777212, 16777213, "13"}, {17, 18, "2"}};
    Sim({"place", "00000010"});
    for (const Case& c : cases) {
        WriteProfileInteger(IniFile(), "DoorLockOption", "CurrentCardNo", c.stored);
        // Load picks up the value just written, so each case starts from its own stored counter.
        option.Load();
        qint64 cardNo = 0;
        EXPECT_TRUE(Issue(cardNo));
        EXPECT_EQ(option.CurrentCardNo, c.next);
        EXPECT_EQ(StoredCounter(), c.next);
        EXPECT_EQ(CallArg(SimCalls("RoomCard").last(), "cardIndex"), c.cardIndex);
    }

    // An unconfirmed card still uses up its number.
    Sim({"remove"});
    WriteProfileInteger(IniFile(), "DoorLockOption", "CurrentCardNo", 1);
    option.Load();
    qint64 cardNo = 0;
    // With no card on the encoder the write fails, yet the counter was already saved before
    // RoomCard.
    EXPECT_FALSE(Issue(cardNo));
    EXPECT_EQ(StoredCounter(), 2);
    // Index 2 shows the failed card was written with the advanced counter.
    EXPECT_EQ(CallArg(SimCalls("RoomCard").last(), "cardIndex"), "2");
    // After the first card the file holds all five door-lock keys.
    EXPECT_EQ(ReadProfileString(IniFile(), "DoorlockOption", "DoorlockType", "?"), "IC");
    EXPECT_EQ(ReadProfileString(IniFile(), "DoorlockOption", "PortName", "?"), "COM1");
    EXPECT_EQ(ReadProfileString(IniFile(), "DoorlockOption", "HotelId", "?"), "00000001");
    EXPECT_EQ(ReadProfileString(IniFile(), "DoorlockOption", "LLock", "?"), "0");
}

TEST_F(KeystelTest, UnconfirmedWritesFailWithTheRoomCardResult)
{
    struct Case {
        QStringList setup;
        const char* logged;
    };
    // Each case's message is "发卡失败" followed by what RoomCard returned, signed.
    const Case cases[] = {
        {{"remove"}, "发卡失败1"},                 // no card on the encoder
        {{"fail", "verify"}, "发卡失败0"},        // RoomCard said 0, the card reads otherwise
        {{"fail", "roomcard", "-3"}, "发卡失败-3"}, // signed 16-bit result
        {{"unplug"}, "发卡失败-1"},
    };
    for (const Case& c : cases) {
        // Reset first so a removed card or an unplugged encoder from the previous case does not
        // carry over.
        Sim({"reset"});
        Sim({"place", "00000010"});
        Sim(c.setup);
        qint64 cardNo = 77;
        const TResult issued = Issue(cardNo);
        EXPECT_FALSE(issued) << c.logged;
        // The result's message is the same text as the log line.
        EXPECT_EQ(issued.Message(), QString::fromUtf8(c.logged));
        EXPECT_EQ(cardNo, 77);
        EXPECT_EQ(Log().last(), QString::fromUtf8(c.logged));
        // No success beep on any failed write.
        EXPECT_EQ(SimCalls("Buzzer").size(), 0) << c.logged;
    }
}

TEST_F(KeystelTest, HotelIdThatIsNoIntegerFailsBeforeTheCounterMoves)
{
    Sim({"place", "00000010"});
    option.HotelId = "12ab";
    qint64 cardNo = 0;
    // A HotelId that is not an integer is thrown as EConvertError, not returned as a failed
    // result.
    try {
        Issue(cardNo);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12ab' is not a valid integer value");
    }
    try {
        // EraseCard parses HotelId as well, since it passes it to LogoutCard as the hotel
        // argument.
        driver.EraseCard();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'12ab' is not a valid integer value");
    }
    EXPECT_EQ(option.CurrentCardNo, 1);
    // No option file: the counter was never saved, so the check ran before the counter moved.
    EXPECT_FALSE(QFile::exists(IniFile()));
    EXPECT_TRUE(SimCalls().isEmpty());
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(KeystelTest, RoomNoThatIsNoIntegerIsRefusedBeforeTheCounterMoves)
{
    Sim({"place", "00000010"});
    qint64 cardNo = 0;
    // Room "1A" makes the lock number "00011A", which is refused as not all digits.
    EXPECT_FALSE(Issue(cardNo, "1A"));
    EXPECT_EQ(cardNo, 0);
    EXPECT_EQ(Log(), QStringList{"发卡失败,锁号须为1到32位数字:00011A"});
    EXPECT_EQ(StoredCounter(), -999); // never saved
    EXPECT_EQ(option.CurrentCardNo, 1);
    EXPECT_TRUE(SimCalls().isEmpty());
}

TEST_F(KeystelTest, ReadCardGivesTheSignedCardNumber)
{
    struct Case {
        const char* uid;
        qint64 number;
    };
    // The eight hex digits are taken as a signed 32-bit value: 80000000 gives -2147483648,
    // FFFFFFFF gives -1.
    const Case cases[] = {
        {"0001E240", 123456}, {"7FFFFFFF", 2147483647}, {"80000000", -2147483648LL}, {"FFFFFFFF", -1}};
    // No reset between cases, so each successful read adds one beep to the running total.
    int beeps = 0;
    for (const Case& c : cases) {
        Sim({"place", c.uid});
        qint64 cardNo = 0;
        EXPECT_TRUE(driver.ReadCard(cardNo));
        EXPECT_EQ(cardNo, c.number);
        EXPECT_EQ(Log().last(), QStringLiteral("读卡成功,卡号为:") + QString::number(c.number));
        EXPECT_EQ(SimShow()["beeps"], QString::number(++beeps));
    }
}

TEST_F(KeystelTest, ReadCardFailureLogsTheUnsignedResultAndTheNumberField)
{
    struct Case {
        QStringList setup;
        const char* logged;
    };
    const Case cases[] = {
        {{"fail", "readcard", "-1"}, "读卡失败65535"},
        {{"remove"}, "读卡失败1"},
    };
    for (const Case& c : cases) {
        Sim({"reset"});
        Sim({"place", "0001E240"});
        Sim(c.setup);
        qint64 cardNo = 9;
        EXPECT_FALSE(driver.ReadCard(cardNo));
        EXPECT_EQ(cardNo, 9);
        const QStringList messages = Log();
        // Guarantees two lines so the second-to-last can be indexed.
        ASSERT_GE(messages.size(), 2);
        EXPECT_EQ(messages[messages.size() - 2], QString::fromUtf8(c.logged));
        // Characters 25-32 of what the encoder left in the buffer.
        EXPECT_EQ(messages.last(), "00000000");
        // A failed read gives no beep.
        EXPECT_EQ(SimShow()["beeps"], "0");
    }
}

TEST_F(KeystelTest, EraseCardCancelsTheCardOrSaysItFailed)
{
    Sim({"place", "00000010"});
    option.HotelId = "42";
    qint64 cardNo = 0;
    // A card is issued first so there is one to cancel; it already beeped once.
    ASSERT_TRUE(Issue(cardNo));

    EXPECT_TRUE(driver.EraseCard());
    EXPECT_EQ(Log().last(), "注销卡成功");
    const QStringList calls = SimCalls("LogoutCard");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(CallArg(calls[0], "hotel"), "42");
    // LogoutCard gets agent 0, where RoomCard got agent 1.
    EXPECT_EQ(CallArg(calls[0], "agent"), "0");
    EXPECT_EQ(SimShow()["cancelled"], "yes");
    // One beep from the issued card and one from the erase.
    EXPECT_EQ(SimShow()["beeps"], "2");

    Sim({"remove"});
    EXPECT_FALSE(driver.EraseCard());
    EXPECT_EQ(Log().last(), "注销卡失败");
    // Erasing with no card fails and adds no beep.
    EXPECT_EQ(SimShow()["beeps"], "2");
}

TEST_F(KeystelTest, OpenLogsAndBeepsOnlyWhenThePortOpens)
{
    EXPECT_TRUE(driver.Open());
    EXPECT_EQ(Log(), QStringList{"端口打开成功"});
    EXPECT_EQ(SimShow()["beeps"], "1");

    Sim({"fail", "open"});
    // A failed Open logs its line but does not beep.
    EXPECT_FALSE(driver.Open());
    EXPECT_EQ(Log().last(), "端口打开失败");
    EXPECT_EQ(SimShow()["beeps"], "1");
}

// A failure answers the driver's log line, written once; the health keeps
// what the last Open and the last failure the encoder answered said, and
// nothing of a request refused before the encoder.
TEST_F(KeystelTest, FailuresAnswerTheirLogLineAndTheHealthFollowsTheEncoder)
{
    TEncoderHealth health;
    // A second driver that reports to health; it shares the fixture's option file and log.
    TKeystel watched{option, log, 10ms, &health};
    // Counts matching lines so each failure can be checked to be logged exactly once.
    const auto timesLogged = [this](const QString& line) { return Log().count(line); };

    Sim({"fail", "open"});
    const TResult notOpened = watched.Open();
    EXPECT_EQ(notOpened.Message(), "端口打开失败");
    EXPECT_FALSE(health.Open());
    EXPECT_EQ(health.LastError(), "端口打开失败");
    EXPECT_EQ(timesLogged("端口打开失败"), 1);

    Sim({"reset"});
    ASSERT_TRUE(watched.Open());
    // A later good Open sets the health back to open.
    EXPECT_TRUE(health.Open());

    Sim({"remove"});
    qint64 cardNo = 0;
    const TResult notRead = watched.ReadCard(cardNo);
    EXPECT_EQ(notRead.Message(), "读卡失败1");
    EXPECT_EQ(health.LastError(), "读卡失败1");
    EXPECT_TRUE(health.Open()); // a card that is not there closes nothing
    EXPECT_EQ(timesLogged("读卡失败1"), 1);

    const TResult refused = watched.IssueCard(QStringLiteral("R1"), QStringLiteral("00"), QStringLiteral("01"),
                                              QStringLiteral("1A"), QStringLiteral("Guest"), Clock::Now(), Clock::Now(),
                                              Clock::Now() + 1, Clock::Now() + 1, false, cardNo);
    EXPECT_EQ(refused.Message(), "发卡失败,锁号须为1到32位数字:00011A");
    // A request refused before the encoder leaves the last error as it was.
    EXPECT_EQ(health.LastError(), "读卡失败1");

    Sim({"place", "0001E240"});
    ASSERT_TRUE(watched.ReadCard(cardNo));
    // A success carries an empty message.
    EXPECT_TRUE(watched.ReadCard(cardNo).Message().isEmpty());
    // The port is still open after the earlier failures and successes.
    EXPECT_TRUE(health.Open());
}

TEST_F(KeystelTest, CardsFromSeveralThreadsReachTheEncoderOneAtATime)
{
    Sim({"place", "00000010"});
    constexpr int Threads = 6;
    std::vector<std::thread> threads;
    std::vector<int> results(Threads, -1);
    for (int i = 0; i < Threads; ++i) {
        threads.emplace_back([&, i] {
            qint64 cardNo = 0;
            try {
                // Exceptions become 2 so a throwing thread shows up as a failed comparison; left
                // uncaught in a std::thread it would end the whole program.
                results[i] = Issue(cardNo) ? 1 : 0;
            } catch (...) {
                results[i] = 2;
            }
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(results, std::vector<int>(Threads, 1));
    // Six cards from a counter of 1 leave 7 stored, one step per card.
    EXPECT_EQ(StoredCounter(), 1 + Threads);
    // Each card's write, read-back and beep follow each other unbroken.
    const QStringList calls = SimCalls();
    // Three calls per card: RoomCard, ReadCard and Buzzer, with no other card's call between them.
    ASSERT_EQ(calls.size(), 3 * Threads);
    std::set<QString> indexes;
    for (int i = 0; i < Threads; ++i) {
        EXPECT_TRUE(calls[3 * i].startsWith("RoomCard(")) << calls[3 * i].toStdString();
        EXPECT_TRUE(calls[3 * i + 1].startsWith("ReadCard(")) << calls[3 * i + 1].toStdString();
        EXPECT_TRUE(calls[3 * i + 2].startsWith("Buzzer(")) << calls[3 * i + 2].toStdString();
        indexes.insert(CallArg(calls[3 * i], "cardIndex"));
    }
    // Counter values 2 to 7 each used once: no two threads took the same number.
    EXPECT_EQ(indexes, (std::set<QString>{"2", "3", "4", "5", "6", "7"}));
}

TEST(KeystelReadBack, WaitsTheFullTwoSecondsBeforeReadingBack)
{
    TestFolder folder;
    TOption option(folder.File("Option.ini"));
    option.Load();
    TLogFile log(folder.File("test.LOG"));
    // Built without a wait argument, so the driver uses its default wait before the read-back.
    TKeystel driver(option, log); // the real wait
    Sim({"place", "00ABCDEF"});

    QElapsedTimer timer;
    timer.start();
    qint64 cardNo = 0;
    const TDateTime end = Clock::Now() + 1;
    EXPECT_TRUE(driver.IssueCard("", "0", "1", "1", "", end, end, end, end, false, cardNo));
    // At least 2000 ms passed, the whole wait, though the card was ready at once.
    EXPECT_GE(timer.elapsed(), 2000);
    // The simulated number field 00ABCDEF becomes 0xABCDEF, that is 11259375.
    EXPECT_EQ(cardNo, 0xABCDEF);
}

} // namespace
