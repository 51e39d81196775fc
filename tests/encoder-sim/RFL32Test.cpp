// libRFL32 and libProject2 driven as Cardbench drives them: the port opened
// once, 41- and 73-byte buffers, the cancel buffer pre-filled with blanks,
// writes and cancels judged by reading the card back, ReadCardData shown.

#include "EncoderSimTestSupport.h"

#include "Project2.h"
#include "RFL32.h"
#include "encoder-sim/EncoderDevice.h"

#include <cstring>
#include <string>
#include <vector>

using encodersim::kDataGuestCard;
using encodersim::kDataNoCard;
using encodersim::kDataNotGuestCard;
using encodersim::kOk;
using encodersim::kReadCardDataTextSize;
using encodersim::kUnplugged;

namespace {

class RFL32Test : public EncoderSimTest {
protected:
    // Building 12, floor 23, room 88, agent 37, guest code 7, deadbolt.
    short Write(char (&cardData)[41])
    {
        // Zeroing first means a call that writes nothing leaves an empty string, and whatever is
        // written stays terminated within the 41 bytes.
        std::memset(cardData, 0, sizeof cardData);
        // The index is 37 % 16 = 5, which the device reports as cardindex. The times are
        // YYMMDDhhmm, and the expectations below show year digits 15 read as 2024, so "1502291230"
        // is 29 February 2024, 12:30. Deadbolt 128 is reported as yes.
        return RoomCard(6, 37 % 16, 201, 37, 0, "1512171005", "1502291230", "12023088", 88, 128, 7, cardData);
    }

    std::string Read()
    {
        // Zero-filled so the text is terminated even when ReadCard writes little; its return code
        // is ignored because the tests judge by the text.
        char text[73] = {};
        ReadCard(text);
        return text;
    }

    std::string Data(int* result)
    {
        // The code comes back through the pointer because the text is the return value, so result
        // must not be null.
        char text[151] = {};
        *result = ReadCardData(text);
        return text;
    }
};

TEST_F(RFL32Test, BenchWritesReadsAndCancelsAGuestCard)
{
    ASSERT_EQ(RunTool({"place", "0a0b0c0d"}).exitCode, 0);
    // The port is opened once before any card call, as the bench does; the other tests make card
    // calls without opening it.
    EXPECT_EQ(OpenPort(), kOk);

    char cardData[41];
    // The return code goes unchecked here; the write is judged by reading the card back.
    Write(cardData);
    std::string read = Read();
    // The read carries the 32-character block from its 7th character. Chars counts from 1 with
    // both ends included, as the lengths show (19 to 26 gives 8 characters), so read characters 7
    // to 38 must equal block characters 1 to 32.
    EXPECT_EQ(read.substr(6, 32), Chars(cardData, 1, 32));
    EXPECT_EQ(Buzzer(), kOk);

    // The bench's cancel: characters 15-20 must be hexadecimal, 5-6 "01".
    EXPECT_EQ(read.substr(14, 6).find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Characters 5 and 6 of the read are the card status; "01" is a valid guest card, and the
    // cancel is tried only on one.
    ASSERT_EQ(read.substr(4, 2), "01");
    char cancel[41] = {};
    // Only 36 bytes become blanks; the last five stay NUL, so LogoutCard receives a terminated
    // string of 36 spaces.
    std::memset(cancel, ' ', 36);
    // The index repeats the write's 37 % 16 = 5.
    LogoutCard(2, 37 % 16, cancel);
    read = Read();
    // Cancel characters 6 to 32, 27 of them, are the new block's characters 6 to 32, which the
    // read shows at its characters 12 to 38.
    EXPECT_EQ(Chars(cancel, 6, 32), read.substr(11, 27));
    EXPECT_NE(read.substr(4, 2), "01");

    EXPECT_EQ(ShowValue("hotel"), "6");
    EXPECT_EQ(ShowValue("cardindex"), "5");
    EXPECT_EQ(ShowValue("agent"), "37");
    EXPECT_EQ(ShowValue("lock"), "12023088");
    EXPECT_EQ(ShowValue("guestcode"), "7");
    EXPECT_EQ(ShowValue("deadbolt"), "yes");
    EXPECT_EQ(ShowValue("end"), "2024-02-29 12:30");
    EXPECT_EQ(ShowValue("cancelled"), "yes");
}

TEST_F(RFL32Test, ReadCardDataDescribesAGuestCardInRealYears)
{
    // No OpenPort comes first in this test; the write still has to succeed.
    ASSERT_EQ(RunTool({"place", "00000042"}).exitCode, 0);
    char cardData[41];
    ASSERT_EQ(Write(cardData), kOk);

    int result = 0;
    const std::string text = Data(&result);
    EXPECT_EQ(result, kDataGuestCard);
    // Each line is searched for on its own, so order and extra lines do not matter; "1512171005"
    // must appear as 2024-12-17 10:05, a four-digit year.
    for (const char* part : {"Card: 00000042", "Hotel: 6", "Room: 88", "Lock: 12023088", "Start: 2024-12-17 10:05",
                             "End: 2024-02-29 12:30", "Deadbolt: yes", "Guest code: 7"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    }
}

TEST_F(RFL32Test, ReadCardDataTellsOtherCardsAndFaultsApart)
{
    int result = 0;
    // Nothing has been placed yet, so there is no card.
    Data(&result);
    EXPECT_EQ(result, kDataNoCard);

    ASSERT_EQ(RunTool({"place", "00000043"}).exitCode, 0);
    Data(&result);
    EXPECT_EQ(result, kDataNotGuestCard); // blank

    char cardData[41];
    ASSERT_EQ(Write(cardData), kOk);
    // The forced readdata fault makes ReadCardData return exactly the given code, 9, even for a
    // card holding a good write.
    ASSERT_EQ(RunTool({"fail", "readdata", "9"}).exitCode, 0);
    Data(&result);
    EXPECT_EQ(result, 9);
    ASSERT_EQ(RunTool({"heal", "readdata"}).exitCode, 0);
    Data(&result);
    EXPECT_EQ(result, kDataGuestCard);

    ASSERT_EQ(RunTool({"unplug"}).exitCode, 0);
    Data(&result);
    EXPECT_EQ(result, kUnplugged);
    ASSERT_EQ(RunTool({"plug"}).exitCode, 0);

    char cancel[41] = {};
    // Unlike the bench, this cancel buffer is all zeros, and LogoutCard still succeeds with it.
    ASSERT_EQ(LogoutCard(2, 5, cancel), kOk);
    Data(&result);
    EXPECT_EQ(result, kDataNotGuestCard); // cancelled
}

TEST_F(RFL32Test, ReadCardDataTextFitsTheBenchBuffer)
{
    ASSERT_EQ(RunTool({"place", "FFFFFFFF"}).exitCode, 0);
    char cardData[41] = {};
    // Every field is at its widest (largest int hotel, index 15, 16-digit lock, room and guest
    // code 255), so the text is as long as it gets.
    ASSERT_EQ(RoomCard(2147483647, 15, 201, 127, 0, "9912312359", "9912312359", "1234567890123456", 255, 128, 255,
                       cardData),
              kOk);
    char buffer[300];
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(ReadCardData(buffer), kDataGuestCard);
    // A length below kReadCardDataTextSize means the terminator fits inside that many bytes as
    // well.
    EXPECT_LT(std::strlen(buffer), kReadCardDataTextSize);
    for (std::size_t i = kReadCardDataTextSize; i < sizeof buffer; ++i) {
        ASSERT_EQ(buffer[i], 0x5A) << "byte " << i;
    }
    // Nothing was cut off: the last line is there whole.
    EXPECT_NE(std::string(buffer).find("Guest code: 255"), std::string::npos) << buffer;
}

TEST_F(RFL32Test, OpenPortFailsWhenUnpluggedOrForced)
{
    EXPECT_EQ(OpenPort(), kOk); // a fresh device needs no card
    ASSERT_EQ(RunTool({"fail", "open", "12"}).exitCode, 0);
    EXPECT_EQ(OpenPort(), 12);
    EXPECT_EQ(Buzzer(), kOk); // only the port is forced to fail
    ASSERT_EQ(RunTool({"heal", "open"}).exitCode, 0);
    ASSERT_EQ(RunTool({"unplug"}).exitCode, 0);
    EXPECT_EQ(OpenPort(), kUnplugged);
    ASSERT_EQ(RunTool({"plug"}).exitCode, 0);
    EXPECT_EQ(OpenPort(), kOk);
}

// A port that could not be opened serves no card call until it is healed.
TEST_F(RFL32Test, FailedOpenFailsEveryCardCallUntilHealed)
{
    // One round heals only the open fault and the other uses a bare heal; after either one, every
    // card call must work again.
    for (const std::vector<std::string>& heal : {std::vector<std::string>{"heal", "open"}, {"heal"}}) {
        ASSERT_EQ(RunTool({"place", "0A0B0C0D"}).exitCode, 0);
        char cardData[41];
        ASSERT_EQ(Write(cardData), kOk);
        const std::string written = cardData;
        for (const char* code : {"12", "1"}) {
            ASSERT_EQ(RunTool({"fail", "open", code}).exitCode, 0);
            // Every card call must answer with the open fault's own code, 12 and then 1, not with
            // a code of its own.
            const short expected = short(std::stoi(code));
            EXPECT_EQ(OpenPort(), expected);
            std::memset(cardData, 0, sizeof cardData);
            EXPECT_EQ(RoomCard(1, 2, 201, 3, 0, "1712171005", "1712181200", "000101", 1, 0, 0, cardData), expected);
            EXPECT_STREQ(cardData, "");
            char text[73] = {};
            EXPECT_EQ(ReadCard(text), expected);
            // The refused read still fills the status field, with "00".
            EXPECT_EQ(std::string(text).substr(4, 2), "00");
            char cancel[41] = {};
            EXPECT_EQ(LogoutCard(2, 3, cancel), expected);
            char data[kReadCardDataTextSize] = {};
            // Only the absence of a guest card is required; the exact code is left open.
            EXPECT_NE(ReadCardData(data), kDataGuestCard);
            EXPECT_EQ(ShowValue("block"), written); // nothing reached the card
        }
        ASSERT_EQ(RunTool(heal).exitCode, 0);
        EXPECT_EQ(OpenPort(), kOk);
        char text[73] = {};
        EXPECT_EQ(ReadCard(text), kOk);
        // After healing, the card still holds the block written before the faults.
        EXPECT_EQ(std::string(text).substr(6, 32), written);
        char data[kReadCardDataTextSize] = {};
        EXPECT_EQ(ReadCardData(data), kDataGuestCard);
    }
}

} // namespace
