// Encoder answers that the simulated encoder never gives: empty texts and
// card number fields that are not hexadecimal. This test program defines the
// encoder functions itself; the linker binds the driver to these in place of
// the libraries'.

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "doorlock/KeystelUnit.h"
#include "platform/Clock.h"
#include "platform/Errors.h"

#include "encoder-sim/include/RFL32.h"
#include "encoder-sim/include/V9RFL32.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct FakeEncoder {
    short roomCardResult = 0;
    std::string roomCardText;
    short readCardResult = 0;
    std::string readCardText;
    // The next this many ReadCard calls fail as a local fault would (-2).
    std::atomic<int> readCardFailures{0};
    // Calls may come from several threads.
    std::atomic<int> beeps{0};
    std::atomic<int> opens{0};
    std::atomic<int> roomCards{0};
    // When set, RoomCard waits inside the encoder until it is released.
    bool holdRoomCard = false;
    std::mutex gateMutex;
    std::condition_variable gate;
    bool inRoomCard = false;
    bool released = false;

    void Reset()
    {
        roomCardResult = readCardResult = 0;
        roomCardText.clear();
        readCardText.clear();
        beeps = opens = roomCards = readCardFailures = 0;
        holdRoomCard = inRoomCard = released = false;
    }
    void AwaitRoomCard()
    {
        std::unique_lock lock(gateMutex);
        gate.wait(lock, [&] { return inRoomCard; });
    }
    void ReleaseRoomCard()
    {
        {
            std::lock_guard lock(gateMutex);
            released = true;
        }
        gate.notify_all();
    }
};
FakeEncoder Fake;

// A card block whose number field is 0001E240 (123456).
const std::string GoodBlock = "C9020001" "0000000000" "0001E240" "123456";

void Put(char* out, const std::string& text)
{
    std::memcpy(out, text.c_str(), text.size() + 1);
}

} // namespace

extern "C" {
short OpenPort(void)
{
    ++Fake.opens;
    return 0;
}
short Buzzer(void)
{
    ++Fake.beeps;
    return 0;
}
short RoomCard(int, int, int, int, int, const char*, const char*, const char*, unsigned char, unsigned char,
               unsigned char, char* cardData)
{
    ++Fake.roomCards;
    if (Fake.holdRoomCard) {
        std::unique_lock lock(Fake.gateMutex);
        Fake.inRoomCard = true;
        Fake.gate.notify_all();
        Fake.gate.wait(lock, [] { return Fake.released; });
    }
    Put(cardData, Fake.roomCardText);
    return Fake.roomCardResult;
}
short ReadCard(char* text)
{
    if (Fake.readCardFailures > 0) {
        --Fake.readCardFailures;
        Put(text, "");
        return -2;
    }
    Put(text, Fake.readCardText);
    return Fake.readCardResult;
}
short LogoutCard(int, int, char*)
{
    return 0;
}
}

namespace {

class KeystelFakeEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake.Reset();
        option.Load();
    }

    TResult Issue(qint64& cardNo)
    {
        const TDateTime end = Clock::Now() + 1;
        return driver.IssueCard("", "0", "1", "1", "", end, end, end, end, false, cardNo);
    }

    TestFolder folder;
    TOption option{folder.File("Option.ini")};
    TLogFile log{folder.File("test.LOG")};
    TKeystel driver{option, log, 1ms};
};

TEST_F(KeystelFakeEncoderTest, EmptyWrittenAndReadBlocksAreNoConfirmedWrite)
{
    Fake.roomCardResult = 7;
    qint64 cardNo = 3;
    EXPECT_FALSE(Issue(cardNo));
    EXPECT_EQ(cardNo, 3);
    EXPECT_EQ(LogMessages(log.FileName()), QStringList{"发卡失败7"});
    EXPECT_EQ(Fake.beeps, 0);
}

// The encoder acted, but its card number field is no number: a failure the
// caller can answer, with the conversion error in the log.
TEST_F(KeystelFakeEncoderTest, EqualBlocksWithANonHexCardNumberFailAfterTheBeep)
{
    const std::string block = "C9020001" "0000000000" "ZZZZZZZZ" "123456";
    Fake.roomCardText = block;
    Fake.readCardText = "000001" + block;
    qint64 cardNo = 3;
    EXPECT_FALSE(Issue(cardNo));
    EXPECT_EQ(cardNo, 3);
    EXPECT_EQ(Fake.beeps, 1);
    EXPECT_EQ(LogMessages(log.FileName()), QStringList{"发卡失败,'$ZZZZZZZZ' is not a valid integer value"});
}

TEST_F(KeystelFakeEncoderTest, ReadCardWithANonHexNumberFieldOrAShortText)
{
    Fake.readCardText = std::string(24, '0') + "12G45678" + "000000";
    qint64 cardNo = 3;
    EXPECT_FALSE(driver.ReadCard(cardNo));
    EXPECT_EQ(cardNo, 3);
    EXPECT_EQ(Fake.beeps, 1);
    EXPECT_EQ(LogMessages(log.FileName()), QStringList{"读卡失败,'$12G45678' is not a valid integer value"});
    QFile::remove(log.FileName());

    // A failed read whose text ends before character 25: an empty second line.
    Fake.readCardResult = 9;
    Fake.readCardText = "0009";
    EXPECT_FALSE(driver.ReadCard(cardNo));
    EXPECT_EQ(cardNo, 3);
    EXPECT_EQ(LogMessages(log.FileName()), (QStringList{"读卡失败9", ""}));
}

// A lock number must be 1 to 32 ASCII digits and the room number an
// integer; anything else never reaches the encoder and moves no counter.
TEST_F(KeystelFakeEncoderTest, RoomTheEncoderCannotTakeIsRefusedBeforeTheCounterMoves)
{
    const TDateTime end = Clock::Now() + 1;
    const struct {
        QString building, floor, room;
        QString logged;
    } cases[] = {
        {"00", "01", "1x", "发卡失败,锁号须为1到32位数字:00011x"},
        {"00", "01", "A101", "发卡失败,锁号须为1到32位数字:0001A101"},
        {"00", "01", "-1", "发卡失败,锁号须为1到32位数字:0001-1"},
        {"", "", "", "发卡失败,锁号须为1到32位数字:"},
        {"0", "1", QString(31, QLatin1Char('1')), "发卡失败,锁号须为1到32位数字:01" + QString(31, QLatin1Char('1'))},
        {"", "", "１", "发卡失败,锁号须为1到32位数字:１"}, // a wide digit is no ASCII digit
        {"0001", "", "", "发卡失败,房间号不是整数:"},
        {"", "", "2147483648", "发卡失败,房间号不是整数:2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        QFile::remove(log.FileName());
        qint64 cardNo = 3;
        EXPECT_FALSE(driver.IssueCard("", c.building, c.floor, c.room, "", end, end, end, end, false, cardNo));
        EXPECT_EQ(cardNo, 3);
        EXPECT_EQ(LogMessages(log.FileName()), QStringList{c.logged});
    }
    EXPECT_EQ(Fake.roomCards, 0);
    EXPECT_EQ(option.CurrentCardNo, 1);
    EXPECT_FALSE(QFile::exists(option.FileName));

    // 32 digits are the most the encoder takes.
    Fake.roomCardText = GoodBlock;
    Fake.readCardText = "000001" + GoodBlock;
    qint64 cardNo = 0;
    EXPECT_TRUE(driver.IssueCard("", QString(30, QLatin1Char('1')), "0", "1", "", end, end, end, end, false, cardNo));
    EXPECT_EQ(cardNo, 123456);
}

// Open and Beep wait for the card operation in progress: they never sound
// or open the port between another caller's write and its read-back.
TEST_F(KeystelFakeEncoderTest, OpenAndBeepWaitForTheCardLock)
{
    driver.CardLock().lock(); // a card operation in progress
    std::thread beeper([&] { driver.Beep(); });
    std::thread opener([&] { driver.Open(); });
    // Until both queue behind the holder, or one went past the lock.
    for (int i = 0; i < 10000 && driver.CardLock().Waiting() < 2 && Fake.beeps == 0 && Fake.opens == 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(Fake.beeps, 0);
    EXPECT_EQ(Fake.opens, 0);
    driver.CardLock().unlock();
    beeper.join();
    opener.join();
    EXPECT_EQ(Fake.opens, 1);
    EXPECT_EQ(Fake.beeps, 2); // the Beep and the beep of the good Open
}

// Three cards queued, the stop begun while the first is on the encoder: the
// first finishes, the others give up at once, and the counter moves once.
TEST_F(KeystelFakeEncoderTest, StopLetsTheCardInProgressFinishAndRefusesTheQueuedOnes)
{
    Fake.roomCardText = GoodBlock;
    Fake.readCardText = "000001" + GoodBlock;
    Fake.holdRoomCard = true;
    bool results[3] = {false, true, true};
    qint64 numbers[3] = {0, 0, 0};
    std::thread first([&] { results[0] = Issue(numbers[0]).Ok(); });
    Fake.AwaitRoomCard();
    std::thread second([&] { results[1] = Issue(numbers[1]).Ok(); });
    std::thread third([&] { results[2] = Issue(numbers[2]).Ok(); });
    while (driver.CardLock().Waiting() < 2) std::this_thread::sleep_for(1ms);

    driver.BeginStop();
    // The waiters return while the first card is still on the encoder.
    second.join();
    third.join();
    EXPECT_FALSE(results[1]);
    EXPECT_FALSE(results[2]);
    EXPECT_EQ(numbers[1], 0);
    EXPECT_EQ(numbers[2], 0);
    EXPECT_EQ(Fake.roomCards, 1);

    Fake.ReleaseRoomCard();
    first.join();
    EXPECT_TRUE(results[0]);
    EXPECT_EQ(numbers[0], 123456);
    EXPECT_EQ(Fake.roomCards, 1);
    EXPECT_EQ(option.CurrentCardNo, 2);
    TOption stored(option.FileName);
    stored.Load();
    EXPECT_EQ(stored.CurrentCardNo, 2);
    EXPECT_EQ(LogMessages(log.FileName()),
              (QStringList{"程序正在停止,未发卡", "程序正在停止,未发卡", "发卡成功,卡号为:123456"}));

    // After the stop nothing reaches the encoder.
    QFile::remove(log.FileName());
    qint64 cardNo = 0;
    EXPECT_FALSE(Issue(cardNo));
    EXPECT_FALSE(driver.ReadCard(cardNo));
    EXPECT_FALSE(driver.EraseCard());
    EXPECT_FALSE(driver.Open());
    driver.Beep();
    EXPECT_EQ(Fake.roomCards, 1);
    EXPECT_EQ(Fake.opens, 0);
    EXPECT_EQ(Fake.beeps, 1); // the first card's
    EXPECT_EQ(LogMessages(log.FileName()),
              (QStringList{"程序正在停止,未发卡", "程序正在停止,未读卡", "程序正在停止,未注销卡"}));
}

// A read-back that fails by itself says nothing about the write: it is
// tried again before the card is judged, and a card it never confirmed is
// named in the log.
TEST_F(KeystelFakeEncoderTest, AFailingReadBackIsTriedAgainBeforeTheCardIsJudged)
{
    Fake.roomCardText = GoodBlock;
    Fake.readCardText = "000001" + GoodBlock;
    Fake.readCardFailures = 2;
    qint64 cardNo = 0;
    EXPECT_TRUE(Issue(cardNo));
    EXPECT_EQ(cardNo, 123456);
    EXPECT_EQ(LogMessages(log.FileName()), (QStringList{"发卡后读卡核对失败-2,重试", "发卡后读卡核对失败-2,重试",
                                                        "发卡成功,卡号为:123456"}));

    QFile::remove(log.FileName());
    Fake.readCardFailures = 1000;
    cardNo = 0;
    EXPECT_FALSE(Issue(cardNo));
    EXPECT_EQ(cardNo, 0);
    const QStringList lines = LogMessages(log.FileName());
    EXPECT_EQ(lines.count("发卡后读卡核对失败-2,重试"), 4);
    EXPECT_EQ(lines.mid(4), (QStringList{"发卡后读卡核对5次均失败,无法确认卡片是否写入,卡号:123456", "发卡失败0"}));
}

TEST_F(KeystelFakeEncoderTest, ACallerGoneOrWaitingTooLongGetsNoCard)
{
    Fake.roomCardText = GoodBlock;
    Fake.readCardText = "000001" + GoodBlock;
    const TDateTime end = Clock::Now() + 1;
    qint64 cardNo = 0;
    const qint64 counter = option.CurrentCardNo;

    TCardCaller gone;
    gone.Gone = [] { return true; };
    EXPECT_FALSE(driver.IssueCardFor(gone, "", "0", "1", "1", "", end, end, end, end, false, cardNo));

    TCardCaller hurried;
    hurried.MaxWait = 20ms;
    driver.CardLock().lock(); // another card holds the encoder
    bool issued = true;
    std::thread waiting([&] { issued = driver.IssueCardFor(hurried, "", "0", "1", "1", "", end, end, end, end, false, cardNo).Ok(); });
    waiting.join();
    driver.CardLock().unlock();
    EXPECT_FALSE(issued);

    EXPECT_EQ(Fake.roomCards, 0);
    EXPECT_EQ(option.CurrentCardNo, counter) << "no card number is used up";
    EXPECT_EQ(driver.AbandonedCards(), 2u);
    EXPECT_EQ(LogMessages(log.FileName()),
              (QStringList{"请求方已断开连接,放弃发卡:房间1(累计放弃1次)", "等待发卡器超过1秒,未发卡:房间1(累计放弃2次)"}));
}

} // namespace
