// libV9RFL32 driven as Keystel drives it: zero-filled buffers of the sizes
// the server passes, the written block compared with the block read back,
// card numbers taken from the documented characters.

#include "EncoderSimTestSupport.h"

#include "V9RFL32.h"
#include "encoder-sim/EncoderDevice.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using encodersim::kBadArgument;
using encodersim::kForcedFault;
using encodersim::kLogoutCardTextSize;
using encodersim::kNoCard;
using encodersim::kNotGuestCard;
using encodersim::kOk;
using encodersim::kReadCardTextSize;
using encodersim::kRoomCardTextSize;
using encodersim::kStateError;
using encodersim::kUnplugged;

namespace {

// Fixture whose helpers pass the server's buffer sizes: 129 bytes for RoomCard, 73 for ReadCard
// and 132 for LogoutCard. The device state they act on is set up by EncoderSimTest and changed
// through RunTool.
class V9RFL32Test : public EncoderSimTest {
protected:
    void Place(const std::string& uid)
    {
        // An ASSERT inside a void helper only returns from the helper, so the test goes on after a
        // failed placement, with the failure recorded.
        ASSERT_EQ(RunTool({"place", uid}).exitCode, 0);
    }

    // Keystel's write: hotel 1, index 2, kind 201, agent 1, 129-byte buffer.
    short Write(char (&cardData)[129], const char* lockNo = "000101", unsigned char deadbolt = 1)
    {
        std::memset(cardData, 0, sizeof cardData);
        // The start "1712171005" reads as 2026-12-17 10:05, because year digits 17 become 2026.
        return RoomCard(1, 2, 201, 1, 0, "1712171005", "1712181200", lockNo, 1, deadbolt, 0, cardData);
    }

    // The result is optional so callers that judge only by the text can omit it.
    std::string Read(short* result = nullptr)
    {
        char text[73] = {};
        const short r = ReadCard(text);
        if (result) {
            *result = r;
        }
        return text;
    }
};

TEST_F(V9RFL32Test, WrittenBlockReadsBackWithCardNumberAtDocumentedPlaces)
{
    // The number is placed in lowercase but comes back in uppercase in both the block and the
    // read.
    Place("0001e240");
    char cardData[129];
    ASSERT_EQ(Write(cardData), kOk);
    const std::string written = Chars(cardData, 1, 32);
    // Only 32 of the 129 bytes are filled; the rest stay zero from the helper's memset.
    EXPECT_EQ(std::strlen(cardData), 32u);
    // Block characters 19 to 26 carry the card number, so they appear at read characters 25 to 32
    // below.
    EXPECT_EQ(Chars(cardData, 19, 26), "0001E240");

    // -9 is a sentinel: if ReadCard left the result untouched, the kOk check would fail.
    short result = -9;
    const std::string read = Read(&result);
    EXPECT_EQ(result, kOk);
    EXPECT_EQ(read.substr(6, 32), written);
    EXPECT_EQ(read.substr(4, 2), "01");
    EXPECT_EQ(read.substr(24, 8), "0001E240");

    // The device keeps the decoded values of what was written.
    EXPECT_EQ(ShowValue("hotel"), "1");
    EXPECT_EQ(ShowValue("cardindex"), "2");
    EXPECT_EQ(ShowValue("lock"), "000101");
    EXPECT_EQ(ShowValue("room"), "1");
    EXPECT_EQ(ShowValue("start"), "2026-12-17 10:05");
    EXPECT_EQ(ShowValue("end"), "2026-12-18 12:00");
    EXPECT_EQ(ShowValue("deadbolt"), "yes");
    EXPECT_EQ(ShowValue("guestcode"), "0");
    EXPECT_EQ(ShowValue("cancelled"), "no");
    EXPECT_EQ(ShowValue("status"), "guest");
    EXPECT_EQ(ShowValue("block"), written);
}

TEST_F(V9RFL32Test, RewritingChangesTheBlockAndKeepsTheCardNumber)
{
    Place("7FFFFFFF");
    char first[129];
    char second[129];
    ASSERT_EQ(Write(first, "000101", 1), kOk);
    // The second write changes only the lock and the deadbolt, so the block must differ while the
    // number stays.
    ASSERT_EQ(Write(second, "000102", 0), kOk);
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_EQ(Chars(second, 19, 26), "7FFFFFFF");
    EXPECT_EQ(Read().substr(6, 32), std::string(second));
    EXPECT_EQ(ShowValue("lock"), "000102");
    EXPECT_EQ(ShowValue("deadbolt"), "no");
}

TEST_F(V9RFL32Test, BlankCardReadsItsNumberButIsNotAValidGuestCard)
{
    Place("FFFFFFFF");
    short result = -9;
    const std::string read = Read(&result);
    EXPECT_EQ(result, kOk);
    // Status "02" marks a blank card: the read succeeds and carries the number but no valid write.
    EXPECT_EQ(read.substr(4, 2), "02");
    EXPECT_EQ(read.substr(24, 8), "FFFFFFFF");

    char text[132] = {};
    EXPECT_EQ(LogoutCard(1, 0, text), kNotGuestCard);
    // A refused cancel leaves the zeroed buffer empty.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ShowValue("status"), "blank");
}

TEST_F(V9RFL32Test, CancelTextMatchesTheFollowingRead)
{
    Place("12345678");
    char cardData[129];
    ASSERT_EQ(Write(cardData), kOk);

    char cancel[132] = {};
    ASSERT_EQ(LogoutCard(1, 0, cancel), kOk);
    const std::string read = Read();
    EXPECT_EQ(Chars(cancel, 6, 32), read.substr(11, 27));
    EXPECT_NE(Chars(cancel, 1, 32), std::string(cardData)); // the card changed
    EXPECT_EQ(read.substr(4, 2), "03");                      // no longer a valid guest card
    EXPECT_EQ(read.substr(24, 8), "12345678");
    EXPECT_EQ(ShowValue("cancelled"), "yes");
    EXPECT_EQ(ShowValue("status"), "cancelled");

    // Cancelling again leaves the card as it is.
    char again[132] = {};
    // The second cancel also returns kOk and gives the same text, so cancelling is repeatable.
    EXPECT_EQ(LogoutCard(1, 0, again), kOk);
    EXPECT_STREQ(again, cancel);
}

TEST_F(V9RFL32Test, BadArgumentsAreRefusedAndNothingIsWritten)
{
    Place("00000001");
    // Taken before the cases so the end can show that none of them reached the card.
    const std::string blank = ShowValue("block");
    struct Case {
        const char* what;
        int hotel, index, kind;
        const char *start, *end, *lock;
    };
    // Each case spoils one field of an otherwise valid write. "1402291200" is 29 February 2023,
    // which is not a leap year, while "1502291230" further down is 2024 and valid.
    const Case cases[] = {
        {"kind not 201", 1, 2, 200, "1712171005", "1712181200", "101"},
        {"index 16", 1, 16, 201, "1712171005", "1712181200", "101"},
        {"index -1", 1, -1, 201, "1712171005", "1712181200", "101"},
        {"negative hotel", -1, 2, 201, "1712171005", "1712181200", "101"},
        {"short time", 1, 2, 201, "171217100", "1712181200", "101"},
        {"long time", 1, 2, 201, "1712171005", "17121812000", "101"},
        {"letter in time", 1, 2, 201, "17121710a5", "1712181200", "101"},
        {"month 13", 1, 2, 201, "1713171005", "1712181200", "101"},
        {"month 0", 1, 2, 201, "1700171005", "1712181200", "101"},
        {"day 0", 1, 2, 201, "1712001005", "1712181200", "101"},
        {"30 February", 1, 2, 201, "1712171005", "1502301200", "101"},
        {"29 February 2023", 1, 2, 201, "1712171005", "1402291200", "101"},
        {"hour 24", 1, 2, 201, "1712172405", "1712181200", "101"},
        {"minute 60", 1, 2, 201, "1712171060", "1712181200", "101"},
        {"empty lock", 1, 2, 201, "1712171005", "1712181200", ""},
        {"letter in lock", 1, 2, 201, "1712171005", "1712181200", "1A1"},
        {"17-digit lock", 1, 2, 201, "1712171005", "1712181200", "12345678901234567"},
        {"no start", 1, 2, 201, nullptr, "1712181200", "101"},
        {"no lock", 1, 2, 201, "1712171005", "1712181200", nullptr},
    };
    for (const Case& c : cases) {
        char cardData[129] = {};
        // Each case must be refused with kBadArgument and leave the zeroed buffer empty.
        EXPECT_EQ(RoomCard(c.hotel, c.index, c.kind, 1, 0, c.start, c.end, c.lock, 1, 0, 0, cardData), kBadArgument)
            << c.what;
        EXPECT_STREQ(cardData, "") << c.what;
    }
    EXPECT_EQ(ShowValue("block"), blank);
    // A null output buffer is refused as well, rather than written through.
    EXPECT_EQ(RoomCard(1, 2, 201, 1, 0, "1712171005", "1712181200", "101", 1, 0, 0, nullptr), kBadArgument);

    // The edges that are valid: 29 February of a leap year, the last minute.
    char cardData[129] = {};
    // Hotel 0 and index 15 are accepted. "9912312359" becomes 2108-12-31 23:59, since year digits
    // 99 plus 2009 give 2108.
    EXPECT_EQ(RoomCard(0, 15, 201, 1, 0, "1502291230", "9912312359", "1234567890123456", 255, 1, 255, cardData), kOk);
    EXPECT_EQ(ShowValue("end"), "2108-12-31 23:59");
    EXPECT_EQ(ShowValue("start"), "2024-02-29 12:30");
}

TEST_F(V9RFL32Test, NoCardFailsEveryCardCallAndWritesNothing)
{
    char cardData[129];
    // Nothing was placed, so the write fails, and the helper's memset leaves the buffer empty.
    EXPECT_EQ(Write(cardData), kNoCard);
    EXPECT_STREQ(cardData, "");

    short result = -9;
    const std::string read = Read(&result);
    EXPECT_EQ(result, kNoCard);
    EXPECT_EQ(read.substr(4, 2), "00");
    EXPECT_NE(read.substr(6, 32), std::string(cardData)); // a write is never confirmed

    char cancel[132] = {};
    EXPECT_EQ(LogoutCard(1, 0, cancel), kNoCard);
    EXPECT_STREQ(cancel, "");
    EXPECT_EQ(ShowValue("card"), "none");
}

TEST_F(V9RFL32Test, UnpluggedDeviceFailsEveryCallUntilPluggedIn)
{
    Place("00ABCDEF");
    ASSERT_EQ(RunTool({"unplug"}).exitCode, 0);
    // The tool can still show the state while the device is unplugged.
    const std::string blank = ShowValue("block");

    EXPECT_EQ(Buzzer(), kUnplugged);
    char cardData[129];
    EXPECT_EQ(Write(cardData), kUnplugged);
    EXPECT_STREQ(cardData, "");
    short result = 0;
    const std::string read = Read(&result);
    // The unplugged code is -1 as a short, which reads 65535 once cast to unsigned short.
    EXPECT_EQ(static_cast<unsigned short>(result), 65535u);
    EXPECT_EQ(read.substr(4, 2), "00");
    char cancel[132] = {};
    EXPECT_EQ(LogoutCard(1, 0, cancel), kUnplugged);
    EXPECT_EQ(ShowValue("block"), blank);
    // Calls refused while unplugged are not counted as beeps.
    EXPECT_EQ(ShowValue("beeps"), "0");
    EXPECT_EQ(ShowValue("device"), "unplugged");

    ASSERT_EQ(RunTool({"plug"}).exitCode, 0);
    EXPECT_EQ(Buzzer(), kOk);
    EXPECT_EQ(Write(cardData), kOk);
    EXPECT_EQ(ShowValue("beeps"), "1");
}

TEST_F(V9RFL32Test, ForcedFaultsAnswerTheirCodeUntilHealed)
{
    Place("CAFEBABE");
    char cardData[129];
    ASSERT_EQ(Write(cardData), kOk);
    const std::string good = cardData;

    ASSERT_EQ(RunTool({"fail", "roomcard", "-7"}).exitCode, 0);
    // Without a code, the fault takes 5, as the listing below shows.
    ASSERT_EQ(RunTool({"fail", "readcard"}).exitCode, 0);
    ASSERT_EQ(RunTool({"fail", "logout", "300"}).exitCode, 0);
    // Faults are listed by operation name, not in the order they were set.
    EXPECT_EQ(ShowValue("faults"), "logout:300 readcard:5 roomcard:-7");

    std::memset(cardData, 0, sizeof cardData);
    EXPECT_EQ(RoomCard(1, 3, 201, 1, 0, "1712171005", "1712181200", "999", 1, 0, 0, cardData), -7);
    EXPECT_STREQ(cardData, "");
    short result = 0;
    const std::string read = Read(&result);
    EXPECT_EQ(result, kForcedFault);
    // The text opens with "0005" and then status "00".
    EXPECT_EQ(read.substr(0, 6), "000500");
    char cancel[132] = {};
    EXPECT_EQ(LogoutCard(1, 0, cancel), 300);
    EXPECT_EQ(ShowValue("block"), good); // nothing reached the card
    EXPECT_EQ(ShowValue("cancelled"), "no");

    ASSERT_EQ(RunTool({"heal", "readcard"}).exitCode, 0);
    EXPECT_EQ(Read().substr(6, 32), good);
    // Healing readcard alone leaves the logout fault in place.
    EXPECT_EQ(LogoutCard(1, 0, cancel), 300);
    // A bare heal clears every fault at once.
    ASSERT_EQ(RunTool({"heal"}).exitCode, 0);
    EXPECT_EQ(ShowValue("faults"), "");
    EXPECT_EQ(LogoutCard(1, 0, cancel), kOk);
    EXPECT_EQ(Write(cardData), kOk);
}

TEST_F(V9RFL32Test, VerifyFaultLandsCorruptedWritesThatReadBackDifferent)
{
    Place("0BADF00D");
    ASSERT_EQ(RunTool({"fail", "verify"}).exitCode, 0);
    char cardData[129];
    // The write still answers kOk; only reading the card back exposes the corruption.
    ASSERT_EQ(Write(cardData), kOk);
    const std::string read = Read();
    EXPECT_NE(read.substr(6, 32), std::string(cardData));
    EXPECT_EQ(read.substr(24, 8), "0BADF00D");
    // Status "04" marks a damaged card, while the card number stays readable.
    EXPECT_EQ(read.substr(4, 2), "04");
    EXPECT_EQ(ShowValue("status"), "damaged");

    // A damaged card cannot be cancelled; once healed, the next write is good.
    char cancel[132] = {};
    EXPECT_EQ(LogoutCard(1, 0, cancel), kNotGuestCard);
    ASSERT_EQ(RunTool({"heal", "verify"}).exitCode, 0);
    ASSERT_EQ(Write(cardData), kOk);
    EXPECT_EQ(Read().substr(6, 32), std::string(cardData));

    // A cancel under the fault answers 0 but lands corrupted as well.
    ASSERT_EQ(RunTool({"fail", "verify"}).exitCode, 0);
    ASSERT_EQ(LogoutCard(1, 0, cancel), kOk);
    EXPECT_NE(Read().substr(11, 27), Chars(cancel, 6, 32));
}

TEST_F(V9RFL32Test, TextsStayWithinTheSmallestBuffers)
{
    Place("DEADBEEF");
    // Bytes that still hold the canary after a call show that the call wrote nothing there.
    const unsigned char canary = 0xA5;
    auto fill = [&](char* buffer, std::size_t size) { std::memset(buffer, canary, size); };
    auto untouchedFrom = [&](const char* buffer, std::size_t from, std::size_t size) {
        for (std::size_t i = from; i < size; ++i) {
            if (static_cast<unsigned char>(buffer[i]) != canary) {
                return false;
            }
        }
        return true;
    };

    char buffer[256];
    fill(buffer, sizeof buffer);
    // The widest arguments, including the most negative agent, make RoomCard produce its longest
    // text.
    ASSERT_EQ(RoomCard(2147483647, 15, 201, -2147483647 - 1, 0, "9912312359", "9912312359", "1234567890123456", 255,
                       255, 255, buffer),
              kOk);
    // Nothing may be written at or beyond kRoomCardTextSize, and the length check below also keeps
    // the terminator inside that bound.
    EXPECT_TRUE(untouchedFrom(buffer, kRoomCardTextSize, sizeof buffer));
    EXPECT_LT(std::strlen(buffer), kRoomCardTextSize);

    // The second pass reads after the card has been removed, so the no-card text is bounded too.
    for (int state = 0; state < 2; ++state) { // a card, then none
        fill(buffer, sizeof buffer);
        ReadCard(buffer);
        EXPECT_TRUE(untouchedFrom(buffer, kReadCardTextSize, sizeof buffer));
        EXPECT_LT(std::strlen(buffer), kReadCardTextSize);
        if (state == 0) {
            fill(buffer, sizeof buffer);
            // Even the largest int arguments are accepted by LogoutCard on a written card.
            ASSERT_EQ(LogoutCard(2147483647, 2147483647, buffer), kOk);
            EXPECT_TRUE(untouchedFrom(buffer, kLogoutCardTextSize, sizeof buffer));
            EXPECT_LT(std::strlen(buffer), kLogoutCardTextSize);
            ASSERT_EQ(RunTool({"remove"}).exitCode, 0);
        }
    }
}

TEST_F(V9RFL32Test, LogRecordsTheLastCallsWithTheirArguments)
{
    Place("00C0FFEE");
    char cardData[129];
    ASSERT_EQ(Write(cardData), kOk);
    ToolRun log = RunTool({"log"});
    ASSERT_EQ(log.exitCode, 0);
    // The log line holds every argument, the return value and the text written into cardData.
    EXPECT_NE(log.out.find("RoomCard(hotel=1, cardIndex=2, cardKind=201, agent=1, reserved=0, startTime=\"1712171005\", "
                           "endTime=\"1712181200\", lockNo=\"000101\", room=1, deadbolt=1, guestCode=0) = 0, cardData=\""
                           + std::string(cardData) + "\""),
              std::string::npos)
        << log.out;

    for (int i = 0; i < 55; ++i) {
        Buzzer();
    }
    log = RunTool({"log"});
    // After 56 calls, 50 lines remain: the log keeps only the most recent 50.
    EXPECT_EQ(std::count(log.out.begin(), log.out.end(), '\n'), 50);
    EXPECT_EQ(log.out.find("RoomCard("), std::string::npos); // the oldest calls made way
    // The beep count is not bounded the way the log is.
    EXPECT_EQ(ShowValue("beeps"), "55");
}

TEST_F(V9RFL32Test, ThreadsNeverLoseAnUpdate)
{
    Place("11111111");
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 40; ++i) {
                Buzzer();
                char text[73] = {};
                ReadCard(text);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Six threads times 40 beeps gives 240; any lost update would leave fewer.
    EXPECT_EQ(ShowValue("beeps"), "240");
}

TEST_F(V9RFL32Test, ProcessesShareOneDeviceWithoutTearingIt)
{
    Place("22222222");
    const int children = 4;
    const int calls = 50;
    std::vector<pid_t> pids;
    for (int c = 0; c < children; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < calls; ++i) {
                char cardData[41] = {};
                // Each child counts its own failures and reports them only through its exit
                // status.
                bad += Buzzer() != kOk;
                bad += RoomCard(c, i % 16, 201, 1, 0, "1712171005", "1712181200", "101", 1, 0, 0, cardData) != kOk;
            }
            ::_exit(bad == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    // Meanwhile the tool reads the same file: it must always find it whole.
    int shows = 0;
    for (int i = 0; i < 20; ++i) {
        const ToolRun run = RunTool({"show"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // A whole state file shows either blank (before any child's write lands) or guest.
        shows += run.out.find("status=guest") != std::string::npos || run.out.find("status=blank") != std::string::npos;
    }
    EXPECT_EQ(shows, 20);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Four children times 50 beeps must give exactly 200.
    EXPECT_EQ(ShowValue("beeps"), std::to_string(children * calls));
    EXPECT_EQ(ShowValue("status"), "guest");
    // The children made 400 calls, yet the count shown is 50, the same bound the log test finds.
    EXPECT_EQ(ShowValue("calls"), "50");
}

TEST_F(V9RFL32Test, DamagedStateFileIsReportedAndLeftAlone)
{
    const std::string damaged = "encoder-sim-state 1\ndevice=plugged\ncard=XYZ\n";
    WriteFile(m_state, damaged);
    char cardData[129] = {};
    // The card field cannot be read, so every call refuses with kStateError instead of replacing
    // the file.
    EXPECT_EQ(Buzzer(), kStateError);
    EXPECT_EQ(RoomCard(1, 2, 201, 1, 0, "1712171005", "1712181200", "101", 1, 0, 0, cardData), kStateError);
    EXPECT_STREQ(cardData, "");
    char text[73] = {};
    EXPECT_EQ(ReadCard(text), kStateError);
    EXPECT_EQ(Chars(text, 5, 6), "00");
    // The damaged file is left exactly as it was.
    EXPECT_EQ(ReadFile(m_state), damaged);
}

TEST_F(V9RFL32Test, StateFileIsFoundAgainAtEveryCall)
{
    Place("33333333");
    EXPECT_EQ(Buzzer(), kOk);
    const std::string other = m_dir + "/other.state";
    ::setenv("ENCODER_SIM_STATE", other.c_str(), 1);
    char text[73] = {};
    EXPECT_EQ(ReadCard(text), kNoCard); // a fresh device there
    // The tool inherits the changed environment, so it too sees the fresh device.
    EXPECT_EQ(ShowValue("card"), "none");
    ::setenv("ENCODER_SIM_STATE", m_state.c_str(), 1);
    EXPECT_EQ(ReadCard(text), kOk);
    // The original file still holds the single beep made before the switch.
    EXPECT_EQ(ShowValue("beeps"), "1");
}

} // namespace
