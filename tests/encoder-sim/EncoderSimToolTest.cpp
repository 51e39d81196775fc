// The encoder-sim tool run as a person or a script runs it: verbs, the
// key=value state, and errors on stderr with a non-zero exit.

#include "EncoderSimTestSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace {

using EncoderSimToolTest = EncoderSimTest;

TEST_F(EncoderSimToolTest, MissingStateFileIsAFreshDeviceAndShowLeavesItMissing)
{
    const ToolRun run = RunTool({"show"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("device=plugged\n"), std::string::npos);
    EXPECT_NE(run.out.find("card=none\n"), std::string::npos);
    EXPECT_NE(run.out.find("block=\n"), std::string::npos);
    EXPECT_NE(run.out.find("beeps=0\n"), std::string::npos);
    // Show reports a fresh device's defaults without creating the state file.
    EXPECT_FALSE(std::filesystem::exists(m_state));
}

TEST_F(EncoderSimToolTest, PlaceAndRemoveACard)
{
    ASSERT_EQ(RunTool({"place", "abcdef01"}).exitCode, 0);
    EXPECT_EQ(ShowValue("card"), "ABCDEF01");
    // The placed UID appears in the block text at characters 18 to 25, counted from 0.
    EXPECT_EQ(ShowValue("block").substr(18, 8), "ABCDEF01");
    EXPECT_EQ(ShowValue("status"), "blank");
    EXPECT_EQ(ShowValue("lock"), ""); // nothing written yet

    // Without a UID the card gets a random one; a new card replaces the old.
    ASSERT_EQ(RunTool({"place"}).exitCode, 0);
    const std::string uid = ShowValue("card");
    EXPECT_EQ(uid.size(), 8u);
    // A random UID is eight upper-case hex digits.
    EXPECT_EQ(uid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << uid;

    ASSERT_EQ(RunTool({"remove"}).exitCode, 0);
    EXPECT_EQ(ShowValue("card"), "none");
    EXPECT_EQ(ShowValue("status"), "");
}

// Each verb that changes the device says what it did, on stdout: here in
// English, which the texts below are, with the values filled in.
TEST_F(EncoderSimToolTest, VerbsSayWhatTheyDid)
{
    // Saves LANGUAGE so that it can be restored, or unset again, at the end and later tests are
    // not forced into English.
    const char* const language = std::getenv("LANGUAGE");
    const std::string before = language ? language : "";
    ::setenv("LANGUAGE", "en", 1);
    // The cases run in order, each on the state the previous one left. The second remove therefore
    // finds no card, and the bare heal follows a single heal.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"place", "abcdef01"}, "blank card ABCDEF01 placed on the encoder\n"},
        {{"remove"}, "card ABCDEF01 taken off the encoder\n"},
        {{"remove"}, "no card on the encoder\n"},
        {{"fail", "roomcard", "7"}, "roomcard now answers 7 until healed\n"},
        {{"fail", "verify"}, "writes now land corrupted until healed\n"},
        {{"heal", "roomcard"}, "roomcard healed\n"},
        {{"heal"}, "every forced fault healed\n"},
        {{"unplug"}, "device unplugged: every call fails until plugged\n"},
        {{"plug"}, "device plugged in\n"},
        {{"reset"}, "device reset: plugged in, no card, no faults, empty log\n"},
    };
    for (const auto& [args, said] : cases) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
        EXPECT_EQ(run.out, said) << args[0];
    }
    // A refused verb says nothing on stdout.
    EXPECT_EQ(RunTool({"place", "xyz"}).out, "");
    // Restores the earlier LANGUAGE, or removes it if it was not set before.
    if (language) ::setenv("LANGUAGE", before.c_str(), 1);
    else ::unsetenv("LANGUAGE");
}

TEST_F(EncoderSimToolTest, DeviceAndFaultsFollowTheVerbs)
{
    ASSERT_EQ(RunTool({"unplug"}).exitCode, 0);
    EXPECT_EQ(ShowValue("device"), "unplugged");
    ASSERT_EQ(RunTool({"plug"}).exitCode, 0);
    EXPECT_EQ(ShowValue("device"), "plugged");

    ASSERT_EQ(RunTool({"fail", "open"}).exitCode, 0);
    ASSERT_EQ(RunTool({"fail", "readdata", "-3"}).exitCode, 0);
    ASSERT_EQ(RunTool({"fail", "verify"}).exitCode, 0);
    // Faults are listed in the order they were forced. An op failed without a code shows as code
    // 5, and verify never has a code.
    EXPECT_EQ(ShowValue("faults"), "open:5 readdata:-3 verify");
    ASSERT_EQ(RunTool({"heal", "open"}).exitCode, 0);
    EXPECT_EQ(ShowValue("faults"), "readdata:-3 verify");
    ASSERT_EQ(RunTool({"heal"}).exitCode, 0);
    EXPECT_EQ(ShowValue("faults"), "");

    ASSERT_EQ(RunTool({"place", "12345678"}).exitCode, 0);
    ASSERT_EQ(RunTool({"unplug"}).exitCode, 0);
    // Reset clears the card, plugs the device back in and empties the call log in one step.
    ASSERT_EQ(RunTool({"reset"}).exitCode, 0);
    EXPECT_EQ(ShowValue("device"), "plugged");
    EXPECT_EQ(ShowValue("card"), "none");
    EXPECT_EQ(ShowValue("calls"), "0");
}

TEST_F(EncoderSimToolTest, BadInputIsRefusedOnStderrAndChangesNothing)
{
    ASSERT_EQ(RunTool({"place", "12345678"}).exitCode, 0);
    // Snapshot of the state file, used to prove that no refused verb wrote to it.
    const std::string before = ReadFile(m_state);
    // Wrong argument counts, UIDs of the wrong length or with non-hex digits, unknown verbs or
    // ops, and codes rejected for their op: 0, x and 40000 for roomcard, any code for verify, and
    // 1 for readdata, where -3 was accepted earlier.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"place", "1234567"},
        {"place", "123456789"},
        {"place", "12345G78"},
        {"place", ""},
        {"place", "12345678", "9"},
        {"remove", "now"},
        {"fail"},
        {"fail", "bogus"},
        {"fail", "roomcard", "0"},
        {"fail", "roomcard", "x"},
        {"fail", "roomcard", "40000"},
        {"fail", "roomcard", "5", "6"},
        {"fail", "verify", "3"},
        {"fail", "readdata", "1"},
        {"heal", "bogus"},
        {"show", "all"},
    };
    for (const auto& args : bad) {
        std::string line;
        for (const auto& arg : args) {
            line += arg + ' ';
        }
        const ToolRun run = RunTool(args);
        EXPECT_NE(run.exitCode, 0) << line;
        EXPECT_FALSE(run.err.empty()) << line;
        EXPECT_TRUE(run.out.empty()) << line;
    }
    EXPECT_EQ(ReadFile(m_state), before);
}

TEST_F(EncoderSimToolTest, DamagedStateFileIsReportedUntilReset)
{
    for (const std::string& damaged :
         {std::string("not a state file\n"), std::string("encoder-sim-state 1\nbeeps=-4\n"),
          std::string("encoder-sim-state 1\nblock=00\n"), std::string("encoder-sim-state 1\ndevice=plugged\ndevice=plugged\n"),
          std::string("encoder-sim-state 1\ncard=12345678\n")}) {
        WriteFile(m_state, damaged);
        // Both reading and changing verbs must stop with exit 1 and leave the damaged file exactly
        // as it was.
        for (const char* verb : {"show", "log", "place", "plug"}) {
            const ToolRun run = RunTool({verb});
            EXPECT_EQ(run.exitCode, 1) << verb << " on " << damaged;
            EXPECT_NE(run.err.find("damaged"), std::string::npos) << run.err;
            EXPECT_TRUE(run.out.empty());
        }
        EXPECT_EQ(ReadFile(m_state), damaged);
    }
    // Reset is the way out: it succeeds on a damaged file and leaves a working device.
    ASSERT_EQ(RunTool({"reset"}).exitCode, 0);
    EXPECT_EQ(ShowValue("card"), "none");
}

TEST_F(EncoderSimToolTest, UnreadableStateFileIsAnError)
{
    // A folder at the state path makes reading fail, and the error must name that path.
    ASSERT_EQ(::mkdir(m_state.c_str(), 0755), 0); // a folder where the file should be
    const ToolRun run = RunTool({"show"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(m_state), std::string::npos) << run.err;

    ::setenv("ENCODER_SIM_STATE", (m_dir + "/no/such/folder/state").c_str(), 1);
    EXPECT_EQ(RunTool({"place"}).exitCode, 1);
}

TEST_F(EncoderSimToolTest, HelpNamesEveryVerb)
{
    const ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    // Each verb is looked for together with its arguments as help prints them.
    for (const char* verb : {"place [UID]", "remove", "show", "unplug", "plug", "fail OP [CODE]", "verify", "heal [OP]",
                             "log", "reset"}) {
        EXPECT_NE(run.out.find(verb), std::string::npos) << verb;
    }
    EXPECT_NE(run.out.find(m_state), std::string::npos); // says which state file it uses
}

// Each library exports exactly the functions of its vendor header.
TEST(EncoderSimLibraries, ExportOnlyTheirFunctions)
{
    const std::pair<const char*, std::set<std::string>> libraries[] = {
        {LIB_V9RFL32, {"Buzzer", "RoomCard", "ReadCard", "LogoutCard"}},
        {LIB_RFL32, {"OpenPort", "Buzzer", "RoomCard", "ReadCard", "LogoutCard"}},
        {LIB_PROJECT2, {"ReadCardData"}},
    };
    for (const auto& [path, expected] : libraries) {
        // nm -D --defined-only lists the dynamic symbols a library defines, one "address type
        // name" line each.
        const std::string command = std::string("nm -D --defined-only '") + path + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::set<std::string> exported;
        char line[512];
        while (std::fgets(line, sizeof line, pipe)) {
            std::istringstream fields(line);
            std::string address, type, name;
            fields >> address >> type >> name;
            if (!name.empty()) { // any defined symbol, code or data
                exported.insert(name);
            }
        }
        // A non-zero close status means nm itself failed, for example on a missing path.
        ASSERT_EQ(::pclose(pipe), 0) << command;
        // Set equality fails on an extra export as well as on a missing one.
        EXPECT_EQ(exported, expected) << path;
    }
}

} // namespace
