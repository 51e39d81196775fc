// Cards issued on one thread while the administrator password changes on
// another: both objects write the same Option.ini and neither may lose the
// other's keys.

#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SysOptionUnit.h"

#include "EncoderSim.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(SharedOptionFile, CardsAndPasswordChangesKeepEachOthersKeys)
{
    TestFolder folder;
    const QString ini = folder.File(QStringLiteral("Option.ini"));
    WriteProfileString(ini, QStringLiteral("Other"), QStringLiteral("Kept"), QStringLiteral("yes"));
    TOption option(ini);
    option.Load();
    TSysOption sysOption(ini);
    sysOption.Load();
    TLogFile log(folder.File(QStringLiteral("test.LOG")));
    TKeystel driver(option, log, std::chrono::milliseconds(0));
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});

    // Cards go on being issued for as long as the password changes last.
    std::atomic<bool> changing{true};
    int cards = 0;
    std::thread issuer([&] {
        for (; changing || cards < 2; ++cards) {
            qint64 cardNo = 0;
            driver.IssueCard(QString(), QStringLiteral("00"), QStringLiteral("01"), QStringLiteral("01"), QString(),
                             0, 0, EncodeDateTime(2030, 1, 2, 12, 0), EncodeDateTime(2030, 1, 2, 12, 0), false, cardNo);
        }
    });
    for (int i = 0; i < 4; ++i) {
        sysOption.SetPassword(QStringLiteral("pass%1").arg(i));
    }
    changing = false;
    issuer.join();

    // Every key of both objects holds the last value its owner wrote.
    TOption optionAfter(ini);
    optionAfter.Load();
    EXPECT_EQ(optionAfter.CurrentCardNo, 1 + cards);
    EXPECT_EQ(optionAfter.HotelId, option.HotelId);
    TSysOption sysAfter(ini);
    sysAfter.Load();
    EXPECT_TRUE(sysAfter.CheckPassword(QStringLiteral("pass3")));
    EXPECT_EQ(sysAfter.DoorlockPortNo, 8886);
    for (const char* key : {"Password", "DoorlockPortNo", "PolicePortNo", "MemberPortNo", "ScanPortNo"}) {
        EXPECT_FALSE(ReadProfileString(ini, QStringLiteral("SysOption"), QString::fromLatin1(key), QString()).isNull()) << key;
    }
    for (const char* key : {"DoorlockType", "PortName", "HotelId", "CurrentCardNo", "LLock", "DelayMinutes",
                            "DelayMinutes2", "UseNativeDoorlockDb", "SaveDoorlockRecord"}) {
        EXPECT_FALSE(ReadProfileString(ini, QStringLiteral("DoorlockOption"), QString::fromLatin1(key), QString()).isNull()) << key;
    }
    EXPECT_EQ(ReadProfileString(ini, QStringLiteral("Other"), QStringLiteral("Kept"), QString()), QStringLiteral("yes"));
}

} // namespace
