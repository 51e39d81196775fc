// The door-lock request handler against a recording driver, a real record
// store and a real log, over one end of a socket pair.

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/Clock.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/Listener.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include "ClientDb.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>
#include <optional>

namespace {

// Records what the handler asked of the driver and answers as told.
class TRecordingDoorlock : public TBaseDoorlock {
public:
    // Sets the outcome of every driver call. When false, each call returns a refusal, and
    // IssueCard and ReadCard leave cardNo untouched unless SetNumberOnFailure is set.
    bool Result = true;
    qint64 NumberToGive = 123456;
    // Makes a refused IssueCard still write NumberToGive, so a test can see which number the
    // handler answers with after a failure.
    bool SetNumberOnFailure = false;
    // Counts the IssueCard calls, so a test can prove that a bad request never reached the driver.
    int IssueCalls = 0;
    QString RegisterId, Building, Floor, Room, Guest;
    // These hold the four times the handler passed. The tests compare them with full
    // EncodeDateTime values, and BeginTime is expected to equal BeginDate.
    TDateTime BeginDate = 0, BeginTime = 0, EndDate = 0, EndTime = 0;
    bool IsCopy = false;

    TResult IssueCard(const QString& registerId, const QString& building, const QString& floor, const QString& room,
                      const QString& guest, TDateTime beginDate, TDateTime beginTime, TDateTime endDate,
                      TDateTime endTime, bool isCopy, qint64& cardNo) override
    {
        ++IssueCalls;
        // Each argument is kept so the tests can check how the handler split the request's
        // children and shifted its times.
        RegisterId = registerId, Building = building, Floor = floor, Room = room, Guest = guest;
        BeginDate = beginDate, BeginTime = beginTime, EndDate = endDate, EndTime = endTime, IsCopy = isCopy;
        // cardNo is written only when the card is accepted or the failure case asks for it.
        // Otherwise the handler's own value stays, and the failed answers show it as 0.
        if (Result || SetNumberOnFailure) cardNo = NumberToGive;
        return Answer();
    }
    TResult ReadCard(qint64& cardNo) override
    {
        if (Result) cardNo = NumberToGive;
        return Answer();
    }
    TResult EraseCard() override { return Answer(); }

private:
    // All three calls share this one result, with a fixed refusal text when Result is false.
    TResult Answer() const { return TResult::Of(Result, QStringLiteral("refused")); }
};

struct IssueRecord {
    QString RegisterId, CardNo, RoomNo;
    int CardType = 0;
    QString LastCheckInTime, CheckInTime, CheckOutTime;
    int IsCopy = -1;
    QString GuestName, OpratingTime;
};

// The children are named only by their index (C0, C1, ...), so their order in the list is what
// places each field.
QString Request(const QString& type, const QStringList& children)
{
    // The type is inserted exactly as given, so surrounding spaces, tabs or a newline reach the
    // handler unchanged.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request type=\"%1\">").arg(type);
    for (int i = 0; i < children.size(); ++i) {
        xml += QStringLiteral("<C%1>%2</C%1>").arg(i).arg(children[i]);
    }
    return xml + QStringLiteral("</Request>");
}

// These are the children of an IssueCard request, in order. Index 1 is the register id, 2 the
// building, 3 the floor, 4 the room, 5 the guest, 6 and 7 the check-in date and time, 8 and 9 the
// check-out date and time, and 10 the copy flag. Tests change one index to probe one field.
QStringList IssueChildren(const QString& copy = QStringLiteral("0"))
{
    return {QStringLiteral("x"), QStringLiteral("REG-1"), QStringLiteral("00"), QStringLiteral("01"),
            QStringLiteral("01"), QStringLiteral("张三"), QStringLiteral("2024-05-01"), QStringLiteral("14:00:00"),
            QStringLiteral("2024-05-03"), QStringLiteral("12:00"), copy};
}

class DoorlockMessageHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh process over its own folder, so it has its own record store and
        // its own log.
        process.emplace(folder);
        context = process->DoorlockContext();
        // The process's context is copied and its driver is swapped for the recording one. A test
        // may swap it again before calling Serve.
        context.Doorlock = &driver;
        // Every time the handler takes from the present starts at 2024-05-01 15:00. The expected
        // operating times and present-time starts depend on this.
        Clock::SetNow(EncodeDateTime(2024, 5, 1, 15, 0, 0));
    }
    void TearDown() override
    {
        process.reset();
        Clock::Reset();
    }

    // Runs the handler and gives the bytes it wrote, or the error it raised.
    QByteArray Serve(const QString& message, std::optional<QString>* error = nullptr)
    {
        // pair[0] goes to the handler's connection. pair[1] is read afterwards to collect the
        // answer bytes.
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        {
            // The connection and the handler live only inside this block, so both are gone before
            // pair[1] is read.
            TConnection connection(pair[0]);
            TDoorlockMessageHandler handler(context);
            // An EKeystelError is either handed back through error or turned into a test failure.
            // Other exceptions are not caught here.
            try {
                handler.ProcessMessage(connection, message);
            } catch (const EKeystelError& e) {
                if (error) *error = e.Message();
                else ADD_FAILURE() << e.what();
            }
        }
        QByteArray written;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pair[1], buffer, sizeof buffer)) > 0) written.append(buffer, n);
        ::close(pair[1]);
        return written;
    }

    // A message may span lines: one entry a line.
    QStringList LogMessages() { return LogMessageLines(process->Log().FileName()); }

    // Rows joined by newlines, columns by "|".
    QString Query(const QString& sql) { return QueryText(folder.File(QStringLiteral("Client.mdb")), sql); }

    // delay and delay2 set DelayMinutes and DelayMinutes2. native switches the T_Room table and
    // save switches the T_IssueCardRecord table, as the tests below show.
    void Configure(int delay, int delay2, bool native, bool save)
    {
        process->Settings().SetInForce(
            {.DelayMinutes = delay, .DelayMinutes2 = delay2, .UseNativeDoorlockDb = native, .SaveDoorlockRecord = save});
    }

    TestFolder folder;
    std::optional<TTestProcess> process;
    TDoorlockContext context;
    TRecordingDoorlock driver;
};

// These are the exact answer bytes: an empty RequestID, the code, the message, the card number in
// decimal, and one trailing NUL byte.
QByteArray Answer(const char* code, const char* message, qint64 cardNo)
{
    return (QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>%1</ResultCode><ResultMessage>%2"
                           "</ResultMessage><CardNo>%3</CardNo></DoorResponse>")
                .arg(QString::fromUtf8(code), QString::fromUtf8(message))
                .arg(cardNo))
               .toUtf8()
        + QByteArray(1, '\0');
}

TEST_F(DoorlockMessageHandlerTest, AnswersEveryOutcomeWithExactBytesAndLogLines)
{
    struct Case {
        const char* type;
        bool result;
        QByteArray answer;
        const char* logLine;
    };
    // Each request type is tried both accepted and refused. Both erase messages end in a space,
    // and the expected bytes keep it.
    const Case cases[] = {
        {"IssueCard", true, Answer("200", "发卡成功", 123456), "房间(01)发卡成功"},
        {"IssueCard", false, Answer("500", "发卡失败", 0), "房间(01)发卡失败"},
        {"ReadCard", true, Answer("200", "读卡成功", 123456), "读卡成功，卡号为：123456"},
        {"ReadCard", false, Answer("500", "读卡失败", 0), "读卡失败"},
        {"EraseCard", true, Answer("200", "注销卡成功 ", 0), "注销卡成功"},
        {"EraseCard", false, Answer("500", "注销卡失败 ", 0), "注销卡失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.result ? " ok" : " refused"));
        // The log is removed before each case, so the comparison sees only this request's lines.
        QFile::remove(process->Log().FileName());
        driver.Result = c.result;
        const QString message = Request(QString::fromLatin1(c.type),
                                        QLatin1String(c.type) == QLatin1String("IssueCard") ? IssueChildren() : QStringList());
        EXPECT_EQ(Serve(message), c.answer);
        // Each request logs five entries in this order: a label, the raw message, the start of the
        // operation, the outcome, and the end.
        EXPECT_EQ(LogMessages(),
                  (QStringList{QStringLiteral("收到消息: "), message, QStringLiteral("执行操作->"),
                               QString::fromUtf8(c.logLine), QStringLiteral("完成一次操作")}));
    }
}

TEST_F(DoorlockMessageHandlerTest, FailedIssueAnswersWithTheNumberTheDriverLeft)
{
    // A refused issue answers with whatever number the driver left in cardNo, here -5. It is not
    // forced to 0.
    driver.Result = false;
    driver.SetNumberOnFailure = true;
    driver.NumberToGive = -5;
    EXPECT_EQ(Serve(Request(QStringLiteral("IssueCard"), IssueChildren())), Answer("500", "发卡失败", -5));
}

TEST_F(DoorlockMessageHandlerTest, TypeIsTrimmedAndCaseSensitive)
{
    // Whitespace around the type is removed before the type is matched.
    EXPECT_EQ(Serve(Request(QStringLiteral(" \tReadCard \n"), {})), Answer("200", "读卡成功", 123456));

    QFile::remove(process->Log().FileName());
    // A type that differs only in case matches nothing and writes no bytes. The start and end of
    // the operation are still logged after the label and the message, which mid(2) skips.
    EXPECT_TRUE(Serve(Request(QStringLiteral("readcard"), {})).isEmpty());
    EXPECT_EQ(LogMessages().mid(2), (QStringList{QStringLiteral("执行操作->"), QStringLiteral("完成一次操作")}));

    // The attribute's name is found without regard to case; no attribute is no type.
    EXPECT_FALSE(Serve(QStringLiteral("<R TYPE=\"EraseCard\"/>")).isEmpty());
    // An element with no attribute gets no answer at all.
    EXPECT_TRUE(Serve(QStringLiteral("<R/>")).isEmpty());
}

TEST_F(DoorlockMessageHandlerTest, UnreadableRequestsEndWithoutAnswerAndTouchNothing)
{
    // Both tables are switched on, so the counts at the end prove that no bad request wrote to
    // either.
    Configure(0, 0, true, true);
    struct Case {
        QString message;
        QString error;          // expected error text, empty when any text will do
        QString lastLogMessage; // the log stops here
    };
    // This is one child short of the eleven an IssueCard request carries.
    QStringList tenChildren = IssueChildren();
    tenChildren.removeLast();
    QStringList badDate = IssueChildren();
    // The check-in date has month 13. The expected error joins the date and time children with a
    // space.
    badDate[6] = QStringLiteral("2024-13-01");
    QStringList badTime = IssueChildren();
    // The check-out time has hour 25, and the error shows it after the check-out date.
    badTime[9] = QStringLiteral("25:00");
    const Case cases[] = {
        {QString(), QString(), QString()},
        {QStringLiteral("not xml at all"), QString(), QString()},
        {QStringLiteral("<?xml version=\"1.0\"?><!-- no element -->"), QString(), QString()},
        {Request(QStringLiteral("IssueCard"), tenChildren), QString(), QStringLiteral("执行操作->")},
        {Request(QStringLiteral("IssueCard"), badDate), QStringLiteral("'2024-13-01 14:00:00' is not a valid date and time"),
         QStringLiteral("执行操作->")},
        {Request(QStringLiteral("IssueCard"), badTime), QStringLiteral("'2024-05-03 25:00' is not a valid date and time"),
         QStringLiteral("执行操作->")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        QFile::remove(process->Log().FileName());
        std::optional<QString> error;
        // Every case writes nothing to the socket and raises an EKeystelError.
        EXPECT_TRUE(Serve(c.message, &error).isEmpty());
        ASSERT_TRUE(error.has_value());
        if (!c.error.isEmpty()) {
            EXPECT_EQ(*error, c.error);
        }
        const QStringList messages = LogMessages();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.first(), QStringLiteral("收到消息: "));
        // A request that parses gets as far as the start of the operation. One that does not parse
        // stops after the label and the message text, or after the label alone when the message is
        // empty.
        if (!c.lastLogMessage.isEmpty()) EXPECT_EQ(messages.last(), c.lastLogMessage);
        else EXPECT_EQ(messages.size(), c.message.isEmpty() ? 1 : 2); // the label and the message text
    }
    // No case reached the driver or wrote to either table.
    EXPECT_EQ(driver.IssueCalls, 0);
    EXPECT_EQ(Query(QStringLiteral("select count(*) from T_Room")), QStringLiteral("0"));
    EXPECT_EQ(Query(QStringLiteral("select count(*) from T_IssueCardRecord")), QStringLiteral("0"));
}

TEST_F(DoorlockMessageHandlerTest, ShiftsCheckInAndCheckOutAndRecordsThem)
{
    // DelayMinutes is 30, DelayMinutes2 is 60, the room table is off and records are on.
    Configure(30, 60, false, true);
    QStringList children = IssueChildren();
    // The floor arrives as 0&1. With building 00 and room 01, the room key becomes 000&101.
    children[3] = QStringLiteral("0&amp;1"); // entity references are resolved
    Serve(Request(QStringLiteral("IssueCard"), children));

    // The check-in 2024-05-01 14:00 less 30 minutes gives 13:30. The check-out 2024-05-03 12:00
    // plus 60 minutes gives 13:00.
    EXPECT_EQ(driver.BeginDate, EncodeDateTime(2024, 5, 1, 13, 30));
    EXPECT_EQ(driver.BeginTime, driver.BeginDate);
    EXPECT_EQ(driver.EndDate, EncodeDateTime(2024, 5, 3, 13, 0));
    EXPECT_EQ(driver.EndTime, driver.EndDate);
    EXPECT_EQ(driver.Floor, QStringLiteral("0&1"));
    EXPECT_EQ(driver.RegisterId, QStringLiteral("REG-1"));
    EXPECT_EQ(driver.Guest, QStringLiteral("张三"));
    EXPECT_FALSE(driver.IsCopy);
    // The columns are register id, card number, room key, card type 1, last check-in, check-in,
    // check-out, copy flag 0, guest, and the operating time from the set clock.
    EXPECT_EQ(Query(QStringLiteral("select * from T_IssueCardRecord")),
              QStringLiteral("REG-1|123456|000&101|1|2024-05-01T13:30:00.000|2024-05-01T13:30:00.000|"
                             "2024-05-03T13:00:00.000|0|张三|2024-05-01T15:00:00.000"));
    // Without the native database the room table is left alone.
    EXPECT_EQ(Query(QStringLiteral("select count(*) from T_Room")), QStringLiteral("0"));
}

TEST_F(DoorlockMessageHandlerTest, CopyCardForUnknownRoomAddsTheRoomWithThePresentTime)
{
    // The room table is on with DelayMinutes 30. DelayMinutes2 of 0 leaves the check-out as sent.
    Configure(30, 0, true, true);
    Serve(Request(QStringLiteral("IssueCard"), IssueChildren(QStringLiteral("TRUE"))));

    // For a copy of a room not yet in the table, the start is the present time 15:00 less 30
    // minutes, not the request's check-in.
    const TDateTime start = EncodeDateTime(2024, 5, 1, 14, 30);
    EXPECT_EQ(driver.BeginDate, start);
    EXPECT_TRUE(driver.IsCopy);
    EXPECT_EQ(Query(QStringLiteral("select RoomNo, LastCheckInTime from T_Room")),
              QStringLiteral("000101|2024-05-01T14:30:00.000"));
    // The record keeps the start time and the request's own (shifted) check-in.
    EXPECT_EQ(Query(QStringLiteral("select LastCheckInTime, CheckInTime, IsCopy from T_IssueCardRecord")),
              QStringLiteral("2024-05-01T14:30:00.000|2024-05-01T13:30:00.000|1"));
    EXPECT_TRUE(LogMessages().contains(QStringLiteral("新建房间000101")));

    // A second copy later reuses the kept time and changes nothing.
    Clock::SetNow(EncodeDateTime(2024, 5, 2, 9, 0));
    // Recomputing from the present would give 08:30 on 2024-05-02. The kept 14:30 of the day
    // before is expected instead.
    Serve(Request(QStringLiteral("IssueCard"), IssueChildren(QStringLiteral("1"))));
    EXPECT_EQ(driver.BeginDate, start);
    EXPECT_EQ(Query(QStringLiteral("select RoomNo, LastCheckInTime from T_Room")),
              QStringLiteral("000101|2024-05-01T14:30:00.000"));
}

TEST_F(DoorlockMessageHandlerTest, NewCardStoresItsStartTimeOnlyWhenWritten)
{
    // DelayMinutes is 15, the room table is on and records are off.
    Configure(15, 0, true, false);
    driver.Result = false;
    Serve(Request(QStringLiteral("IssueCard"), IssueChildren()));
    EXPECT_EQ(driver.BeginDate, EncodeDateTime(2024, 5, 1, 14, 45)); // present time, not the request's
    // A refused card leaves the room table empty.
    EXPECT_EQ(Query(QStringLiteral("select count(*) from T_Room")), QStringLiteral("0"));

    driver.Result = true;
    Serve(Request(QStringLiteral("IssueCard"), IssueChildren()));
    EXPECT_EQ(Query(QStringLiteral("select RoomNo, LastCheckInTime from T_Room")),
              QStringLiteral("000101|2024-05-01T14:45:00.000"));
    // A new card written three days on replaces the room's time with 10:00 less 15 minutes, which
    // is 09:45.
    Clock::SetNow(EncodeDateTime(2024, 5, 4, 10, 0));
    Serve(Request(QStringLiteral("IssueCard"), IssueChildren()));
    EXPECT_EQ(Query(QStringLiteral("select RoomNo, LastCheckInTime from T_Room")),
              QStringLiteral("000101|2024-05-04T09:45:00.000"));
    // Records stayed off through all three requests.
    EXPECT_EQ(Query(QStringLiteral("select count(*) from T_IssueCardRecord")), QStringLiteral("0"));
}

TEST_F(DoorlockMessageHandlerTest, RecordIsWrittenAlsoWhenTheCardIsNot)
{
    Configure(0, 0, false, true);
    driver.Result = false;
    QStringList children = IssueChildren();
    // The register id is left empty.
    children[1].clear();
    children[4] = QStringLiteral("0'1"); // a quote mark in the room key
    Serve(Request(QStringLiteral("IssueCard"), children));
    // A refused card is still recorded, with card number 0, and the quote mark reaches the room
    // key unchanged.
    EXPECT_EQ(Query(QStringLiteral("select RegisterId, CardNo, RoomNo from T_IssueCardRecord")),
              QStringLiteral("|0|00010'1"));
    // The emptied register id is stored as an empty string, not as null.
    EXPECT_EQ(Query(QStringLiteral("select count(*) from T_IssueCardRecord where RegisterId is null")),
              QStringLiteral("0"));
}

TEST_F(DoorlockMessageHandlerTest, ExtremeDelaysMoveTheTimesTheFullWay)
{
    // Taking off the smallest 32-bit number of minutes adds 2147483648.
    Configure(std::numeric_limits<int>::min(), 0, false, false);
    Serve(Request(QStringLiteral("IssueCard"), IssueChildren()));
    // With no room table, the start is the request's check-in, 2024-05-01 14:00, plus 2147483648
    // minutes. That is 1491308 whole days plus 128 minutes, so 14:00 becomes 16:08 in the year
    // 6107.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn"), driver.BeginDate), QStringLiteral("6107-05-25 16:08"));
}

// The real driver refuses a room its encoder cannot take: the PMS gets the
// failure answer, the log says why, and the record is kept as for any
// failed card. No card number is used up.
TEST_F(DoorlockMessageHandlerTest, RoomTheDriverRefusesIsAnsweredAsAFailedCard)
{
    Configure(0, 0, false, true);
    TOption option(folder.File(QStringLiteral("Option.ini")), QStringLiteral("1"));
    option.Load();
    // A real driver takes the place of the recording one. It is given the process log, so its
    // reasons for refusing appear in the expected log lines.
    TKeystel keystel(option, process->Log(), std::chrono::milliseconds(1));
    context.Doorlock = &keystel;
    const struct {
        const char* room;
        const char* reason;
    } cases[] = {
        {"1x", "发卡失败,锁号须为1到32位数字:00011x"},
        {"A101", "发卡失败,锁号须为1到32位数字:0001A101"},
        {"", "发卡失败,房间号不是整数:"},
        {"99999999999", "发卡失败,房间号不是整数:99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.room);
        QFile::remove(process->Log().FileName());
        QStringList children = IssueChildren();
        children[4] = QString::fromUtf8(c.room);
        const QString message = Request(QStringLiteral("IssueCard"), children);
        // Each refusal is answered like any failed card, with card number 0.
        EXPECT_EQ(Serve(message), Answer("500", "发卡失败", 0));
        // The driver's reason appears between the start of the operation and the room's failure
        // line.
        EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("收到消息: "), message, QStringLiteral("执行操作->"),
                                              QString::fromUtf8(c.reason),
                                              QStringLiteral("房间(%1)发卡失败").arg(QString::fromUtf8(c.room)),
                                              QStringLiteral("完成一次操作")}));
    }
    // Each refused room still got a record with card number 0 and its full room key; the empty
    // room gives 0001.
    EXPECT_EQ(Query(QStringLiteral("select CardNo, RoomNo from T_IssueCardRecord")),
              QStringLiteral("0|00011x\n0|0001A101\n0|0001\n0|000199999999999"));
    EXPECT_FALSE(QFile::exists(option.FileName)); // the counter did not move
}

TEST_F(DoorlockMessageHandlerTest, WithoutDriverEveryRequestFails)
{
    context.Doorlock = nullptr;
    // With no driver, all three request types answer with the failure code and card number 0.
    EXPECT_EQ(Serve(Request(QStringLiteral("IssueCard"), IssueChildren())), Answer("500", "发卡失败", 0));
    EXPECT_EQ(Serve(Request(QStringLiteral("ReadCard"), {})), Answer("500", "读卡失败", 0));
    EXPECT_EQ(Serve(Request(QStringLiteral("EraseCard"), {})), Answer("500", "注销卡失败 ", 0));
}

TEST(DoorlockCopyFlag, NumbersAndWords)
{
    // Any nonzero number counts as a copy, including -1 and 0.5. Of the words, "TRUE" and "true"
    // count, while "False", "yes", "abc" and empty text do not.
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"-1", true}, {"TRUE", true}, {"true", true}, {"2", true}, {"0.5", true},
        {"yes", false}, {"", false}, {"0", false}, {"False", false}, {"abc", false},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseCopyFlag(QString::fromUtf8(text)), expected) << text;
    }
}

} // namespace
