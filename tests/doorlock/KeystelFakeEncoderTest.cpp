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

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::chrono_literals;

namespace {

struct FakeEncoder {
    short roomCardResult = 0;
    std::string roomCardText;
    short readCardResult = 0;
    std::string readCardText;
    int beeps = 0;
};
FakeEncoder Fake;

void Put(char* out, const std::string& text)
{
    std::memcpy(out, text.c_str(), text.size() + 1);
}

} // namespace

extern "C" {
short OpenPort(void)
{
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
    Put(cardData, Fake.roomCardText);
    return Fake.roomCardResult;
}
short ReadCard(char* text)
{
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
        Fake = FakeEncoder{};
        option.Load();
    }

    bool Issue(qint64& cardNo)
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
    EXPECT_EQ(LogMessages(log.FileName), QStringList{"发卡失败7"});
    EXPECT_EQ(Fake.beeps, 0);
}

TEST_F(KeystelFakeEncoderTest, EqualBlocksWithANonHexCardNumberRaiseAfterTheBeep)
{
    const std::string block = "C9020001" "0000000000" "ZZZZZZZZ" "123456";
    Fake.roomCardText = block;
    Fake.readCardText = "000001" + block;
    qint64 cardNo = 3;
    try {
        Issue(cardNo);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'$ZZZZZZZZ' is not a valid integer value");
    }
    EXPECT_EQ(cardNo, 3);
    EXPECT_EQ(Fake.beeps, 1);
    EXPECT_TRUE(LogMessages(log.FileName).isEmpty());
}

TEST_F(KeystelFakeEncoderTest, ReadCardWithANonHexNumberFieldOrAShortText)
{
    Fake.readCardText = std::string(24, '0') + "12G45678" + "000000";
    qint64 cardNo = 3;
    try {
        driver.ReadCard(cardNo);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'$12G45678' is not a valid integer value");
    }
    EXPECT_EQ(Fake.beeps, 1);

    // A failed read whose text ends before character 25: an empty second line.
    Fake.readCardResult = 9;
    Fake.readCardText = "0009";
    EXPECT_FALSE(driver.ReadCard(cardNo));
    EXPECT_EQ(cardNo, 3);
    EXPECT_EQ(LogMessages(log.FileName), (QStringList{"读卡失败9", ""}));
}

} // namespace
