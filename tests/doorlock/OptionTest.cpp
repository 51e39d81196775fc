// The door-lock settings in Option.ini: defaults, section and key matching,
// number rules, and what Save writes (and leaves alone).

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include "doorlock/OptionUnit.h"
#include "platform/Errors.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Writes raw bytes so each test controls the line endings, letter case and spacing exactly. The
// ASSERT inside a void helper ends only this helper, not the calling test.
void WriteText(const QString& fileName, const QByteArray& text)
{
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(Option, WithoutAFileEveryKeyTakesItsDefaultAndNothingIsCreated)
{
    TestFolder folder;
    const QString ini = folder.File("Option.ini");
    // The second argument supplies the default HotelId used when the file has no value.
    TOption option(ini, "00000123");
    option.Load();
    EXPECT_EQ(option.FileName, ini);
    EXPECT_EQ(option.DoorlockType, "IC");
    EXPECT_EQ(option.PortName, "COM1");
    EXPECT_EQ(option.HotelId, "00000123");
    EXPECT_EQ(option.CurrentCardNo, 1);
    EXPECT_FALSE(option.LLock);
    // Load on a missing file only fills in defaults and never creates the file.
    EXPECT_FALSE(QFile::exists(ini));
    // The deployment's identifier is the build setting.
    EXPECT_EQ(TOption::DefaultHotelId(), "00000001");
}

TEST(Option, SectionNamesMatchWhateverTheirLetterCase)
{
    // The first text uses an all-capitals header with CRLF endings. The second puts a HotelId=1 in
    // another section, which must not be taken. The third is all lower case, with blanks around a
    // value and a stray key named like the section.
    const QByteArray files[] = {
        "[DOORLOCKOPTION]\r\nDoorlockType=ID\r\nPortName=USB\r\nHotelId=777\r\nCurrentCardNo=55\r\nLLock=1\r\n",
        // The header in the counter's spelling serves the other keys too.
        "[Other]\nHotelId=1\n[DoorLockOption]\nDoorlockType=ID\nPortName=USB\nHotelId=777\nCurrentCardNo=55\n"
        "LLock=1\n",
        "[doorlockoption]\ndoorlocktype = ID \nPORTNAME=USB\nhotelid=777\nDoorLockOption=0\ncurrentcardno=55\nllock=7\n",
    };
    for (const QByteArray& text : files) {
        TestFolder folder;
        WriteText(folder.File("Option.ini"), text);
        TOption option(folder.File("Option.ini"));
        option.Load();
        // In the third text " ID " loses its blanks; llock=7 counts as on because it is non-zero.
        EXPECT_EQ(option.DoorlockType, "ID") << text.constData();
        EXPECT_EQ(option.PortName, "USB");
        EXPECT_EQ(option.HotelId, "777");
        EXPECT_TRUE(option.LLock);
        EXPECT_EQ(option.CurrentCardNo, 55);
    }
}

TEST(Option, CounterAndSwitchFollowTheIntegerRules)
{
    // A counter text with the number it must load as, and an LLock text with the switch it must
    // give.
    struct Case {
        const char* counter;
        qint64 expected;
        const char* llock;
        bool expectedLLock;
    };
    // "0x10" and "$10" are both hex 16. "$FFFFFFFF" gives -1 as a 32-bit value. "abc" and
    // "2147483648" (one past the 32-bit maximum) fall back to the default 1. For LLock, any
    // non-zero integer is on, "1 " with a trailing blank included, while "true", "0x0" and "" are
    // off.
    const Case cases[] = {
        {"0x10", 16, "2", true},        {"$10", 16, "0", false},      {"abc", 1, "true", false},
        {"-5", -5, "-1", true},         {"$FFFFFFFF", -1, "0x0", false}, {"2147483648", 1, "", false},
        {"16777213", 16777213, "1 ", true},
    };
    for (const Case& c : cases) {
        TestFolder folder;
        WriteText(folder.File("Option.ini"),
                  QByteArray("[DoorlockOption]\nCurrentCardNo=") + c.counter + "\nLLock=" + c.llock + "\n");
        TOption option(folder.File("Option.ini"));
        option.Load();
        EXPECT_EQ(option.CurrentCardNo, c.expected) << c.counter;
        EXPECT_EQ(option.LLock, c.expectedLLock) << c.llock;
    }
}

TEST(Option, SaveWritesItsFiveKeysInOrderAndLeavesOtherKeysAlone)
{
    TestFolder folder;
    const QString ini = folder.File("Option.ini");
    // The file already has another section and unrelated keys under an upper-case header, and Save
    // must keep all of them.
    WriteText(ini, "[SysOption]\r\nPassword=secret\r\n[DOORLOCKOPTION]\r\nDelayMinutes=-15\r\n"
                   "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\nMyKey=kept\r\n");
    TOption option(ini);
    option.Load();
    option.PortName = "USB";
    option.HotelId = "4711";
    option.CurrentCardNo = 16777213;
    option.LLock = true;
    option.Save();

    // Save appends its five keys after the existing ones in the upper-case section instead of
    // adding a second section.
    EXPECT_EQ(FileLines(ini), (QStringList{"[SysOption]", "Password=secret", "[DOORLOCKOPTION]",
                                           "DelayMinutes=-15", "UseNativeDoorlockDb=1", "SaveDoorlockRecord=1",
                                           "MyKey=kept", "DoorlockType=IC", "PortName=USB", "HotelId=4711",
                                           "CurrentCardNo=16777213", "LLock=1"}));

    // A second save replaces the values in place.
    option.LLock = false;
    option.PortName.clear();
    option.CurrentCardNo = 0;
    option.Save();
    const QStringList lines = FileLines(ini);
    // The first seven lines are unchanged; the last five are overwritten in place, with an empty
    // PortName written as "PortName=".
    EXPECT_EQ(lines.mid(7), (QStringList{"DoorlockType=IC", "PortName=", "HotelId=4711", "CurrentCardNo=0",
                                         "LLock=0"}));
    TOption reread(ini);
    reread.Load();
    EXPECT_EQ(reread.PortName, "");
    EXPECT_EQ(reread.CurrentCardNo, 0);
    EXPECT_FALSE(reread.LLock);
}

TEST(Option, NewFileGetsTheSectionUnderItsUsualName)
{
    TestFolder folder;
    const QString ini = folder.File("Option.ini");
    TOption option(ini);
    option.Load();
    option.Save();
    // With no file, Save creates the section in its usual mixed-case spelling, holding the five
    // defaults.
    EXPECT_EQ(FileLines(ini), (QStringList{"[DoorlockOption]", "DoorlockType=IC", "PortName=COM1",
                                           "HotelId=00000001", "CurrentCardNo=1", "LLock=0"}));
}

TEST(Option, CounterIsWrittenAsItsLow32Bits)
{
    TestFolder folder;
    const QString ini = folder.File("Option.ini");
    TOption option(ini);
    // Only the low 32 bits, which are 5, reach the file; the 1 above them is dropped.
    option.CurrentCardNo = 0x1'0000'0005LL;
    option.Save();
    // Set to a different value so the check proves that Load really replaced it from the file.
    option.CurrentCardNo = 0xFFFF'FFFFLL;
    option.Load();
    EXPECT_EQ(option.CurrentCardNo, 5);
}

TEST(Option, SaveThatCannotWriteRaisesTheFileError)
{
    TestFolder folder;
    // The "missing" subfolder does not exist, so Save cannot create the file and throws
    // EWriteError.
    const QString ini = folder.File("missing/Option.ini");
    TOption option(ini);
    option.Load();
    try {
        option.Save();
        // Reached only if Save returned without throwing.
        FAIL() << "no error";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + ini);
    }
}

} // namespace
