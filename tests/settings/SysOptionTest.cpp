// The system settings: nine keys of Option.ini and the administrator password.
#include "platform/Errors.h"
#include "platform/TextCodec.h"
#include "settings/LogFileUnit.h"
#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SysOptionUnit.h"
#include "tests/settings/Unprivileged.h"

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test gets its own TestFolder, and Ini names Option.ini inside it; the file exists only once
// a test writes it, so tests that never call SetText start from a missing file.
class SysOption : public testing::Test {
protected:
    // Returns the raw bytes, so a test can compare before and after and prove that a step wrote
    // nothing at all.
    QByteArray Bytes() const { return FileBytes(Ini); }
    // Encodes through ToAnsi, the same codec that FromAnsi reverses, so non-ASCII text such as the
    // Chinese note in the Save test comes back unchanged.
    void SetText(const QString& text) const { SetFileBytes(Ini, ToAnsi(text)); }
    // Reads the Password key straight from the file with an empty default, bypassing TSysOption,
    // so tests see what is on disk rather than what is held in memory.
    QString StoredPassword() const
    {
        return ReadProfileString(Ini, QStringLiteral("SysOption"), QStringLiteral("Password"), QString());
    }

    // Folder must be declared before Ini: members are initialised in declaration order, and Ini's
    // initializer calls Folder.File.
    TestFolder Folder;
    const QString Ini = Folder.File(QStringLiteral("Option.ini"));
};

// The log holds exactly the one expected line, or nothing when none is.
void ExpectLogged(const TLogFile& log, const char* expected)
{
    // The whole log file is read, so lines from earlier cases would be counted too; the
    // table-driven tests remove the log before each case for that reason.
    const QString logged = FromAnsi(FileBytes(log.FileName()));
    // A null expectation means that no line at all may have been written.
    if (!expected) {
        EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();
        return;
    }
    // The match is on the end of the text, so whatever precedes the message on its line is
    // ignored; the message must be the last thing written.
    EXPECT_TRUE(logged.endsWith(QString::fromUtf8(expected) + QStringLiteral("\r\n"))) << logged.toStdString();
    // Counting CRLF pairs enforces exactly one line; for example, a duplicate warning would give 2
    // and fail even though the text still ends correctly.
    EXPECT_EQ(logged.count(QStringLiteral("\r\n")), 1) << logged.toStdString();
}

} // namespace

TEST_F(SysOption, DefaultsWithoutFileAndNoFileMade)
{
    TSysOption option(Ini, QStringLiteral("Default Pw"));
    option.Load();
    EXPECT_EQ(option.DoorlockPortNo, 8886);
    EXPECT_EQ(option.PolicePortNo, 8885);
    EXPECT_EQ(option.MemberPortNo, 8883);
    EXPECT_EQ(option.ScanPortNo, 8881);
    EXPECT_EQ(option.InForce()->DelayMinutes, 0);
    EXPECT_EQ(option.InForce()->DelayMinutes2, 0);
    EXPECT_FALSE(option.InForce()->UseNativeDoorlockDb);
    EXPECT_FALSE(option.InForce()->SaveDoorlockRecord);
    EXPECT_EQ(option.FileName, Ini);
    EXPECT_TRUE(option.CheckPassword(QStringLiteral("Default Pw")));
    EXPECT_FALSE(option.CheckPassword(QStringLiteral("default pw")));
    // Load only reads: defaults come from code, and a missing Option.ini is never created.
    EXPECT_FALSE(QFile::exists(Ini));

    // Without an explicit default, the deployment's default is in effect.
    TSysOption deployed(Ini);
    deployed.Load();
    // The one-argument constructor falls back to TSysOption::DefaultAdministratorPassword().
    EXPECT_TRUE(deployed.CheckPassword(TSysOption::DefaultAdministratorPassword()));
    EXPECT_FALSE(QFile::exists(Ini));
}

TEST_F(SysOption, LoadReadsEachKeyByItsType)
{
    // Each row is a file text and the values Load must produce from it; the default ports are
    // 8886, 8885, 8883 and 8881, the delays default to 0 and the flags to false.
    const struct {
        const char* File;
        // Row 1: $1F40 is 8000, so a $ prefix is read as hexadecimal; " 9000 " is trimmed to 9000;
        // "abc" gives the default 8885; 0x22B6 is 8886, the same as the default.
        int DoorlockPortNo, PolicePortNo, MemberPortNo, ScanPortNo, DelayMinutes, DelayMinutes2;
        // Flags: 2 and -1 read as true, and "true", which is no number, gives false. Row 2 shows
        // that section names match without case, and that 99999999999 (too big for an int) and 1.5
        // both fall back. Row 3 shows that keys under the wrong section are not read.
        bool UseNativeDoorlockDb, SaveDoorlockRecord;
    } cases[] = {
        {"[SysOption]\r\nDoorlockPortNo=0x22B6\r\nPolicePortNo=abc\r\nMemberPortNo=$1F40\r\nScanPortNo= 9000 \r\n"
         "[DOORLOCKOPTION]\r\nDelayMinutes=-15\r\nDelayMinutes2=+30\r\nUseNativeDoorlockDb=2\r\n"
         "SaveDoorlockRecord=true\r\n",
         8886, 8885, 8000, 9000, -15, 30, true, false},
        {"[sysoption]\r\nDoorlockPortNo=abc\r\nPolicePortNo=99999999999\r\n"
         "[doorlockoption]\r\nUseNativeDoorlockDb=1\r\nSaveDoorlockRecord=-1\r\nDelayMinutes=1.5\r\n",
         8886, 8885, 8883, 8881, 0, 0, true, true},
        {"[SysOption]\r\nDelayMinutes=10\r\nUseNativeDoorlockDb=1\r\n" // keys in the wrong section
         "[DoorlockOption]\r\nDoorlockPortNo=1\r\nUseNativeDoorlockDb=0\r\nSaveDoorlockRecord=0\r\n",
         8886, 8885, 8883, 8881, 0, 0, false, false},
    };
    // A fresh TSysOption per row, so nothing carries over from the previous file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        SetText(QString::fromLatin1(c.File));
        TSysOption option(Ini, QStringLiteral("x"));
        option.Load();
        EXPECT_EQ(option.DoorlockPortNo, c.DoorlockPortNo);
        EXPECT_EQ(option.PolicePortNo, c.PolicePortNo);
        EXPECT_EQ(option.MemberPortNo, c.MemberPortNo);
        EXPECT_EQ(option.ScanPortNo, c.ScanPortNo);
        // The doorlock values are reached through InForce(), while the ports are plain fields of
        // the option.
        EXPECT_EQ(option.InForce()->DelayMinutes, c.DelayMinutes);
        EXPECT_EQ(option.InForce()->DelayMinutes2, c.DelayMinutes2);
        EXPECT_EQ(option.InForce()->UseNativeDoorlockDb, c.UseNativeDoorlockDb);
        EXPECT_EQ(option.InForce()->SaveDoorlockRecord, c.SaveDoorlockRecord);
    }
}

// A Password key that is present but blank holds the empty password; the constructor's default no
// longer applies, and surrounding spaces are trimmed away.
TEST_F(SysOption, EmptyPasswordKeyHoldsTheEmptyPassword)
{
    for (const char* line : {"Password=", "Password =   "}) {
        SetText(QStringLiteral("[SysOption]\r\n%1\r\n").arg(QLatin1String(line)));
        TSysOption option(Ini, QStringLiteral("admin"));
        option.Load();
        EXPECT_TRUE(option.CheckPassword(QString())) << line;
        EXPECT_FALSE(option.CheckPassword(QStringLiteral("admin"))) << line;
        EXPECT_FALSE(option.CheckPassword(QStringLiteral(" "))) << line;
    }
}

TEST_F(SysOption, PlainPasswordChecksWithCaseThenBecomesARecord)
{
    const QByteArray before = ToAnsi(QStringLiteral("[SysOption]\r\nPassword=Secret\r\n"));
    SetText(FromAnsi(before));
    TSysOption option(Ini, QStringLiteral("admin"));
    option.Load();
    EXPECT_TRUE(option.CheckPassword(QStringLiteral("Secret")));
    // A plain stored password must match exactly: case, leading or trailing spaces, the
    // constructor default and the empty string all fail.
    for (const char* wrong : {"secret", "SECRET", "Secret ", " Secret", "admin", ""}) {
        EXPECT_FALSE(option.CheckPassword(QString::fromLatin1(wrong))) << wrong;
    }
    EXPECT_EQ(Bytes(), before); // checking writes nothing

    // SetPassword writes the file at once, with no separate Save call, and replaces the plain text
    // with an Argon2id record.
    option.SetPassword(QStringLiteral("新密码 x"));
    const QString stored = StoredPassword();
    // $argon2id$ is the standard string prefix of an Argon2id hash.
    EXPECT_TRUE(stored.startsWith(QLatin1String("$argon2id$"))) << stored.toStdString();
    // The in-memory Password is the record itself, not the plain text, so later checks verify
    // against the record.
    EXPECT_EQ(stored, option.Password);
    EXPECT_FALSE(stored.contains(QStringLiteral("新密码")));

    TSysOption reloaded(Ini, QStringLiteral("admin"));
    reloaded.Load();
    EXPECT_TRUE(reloaded.CheckPassword(QStringLiteral("新密码 x")));
    EXPECT_FALSE(reloaded.CheckPassword(QStringLiteral("Secret")));
    // A prefix of the new password must not match, so the whole input is hashed and compared.
    EXPECT_FALSE(reloaded.CheckPassword(QStringLiteral("新密码")));
}

// Setting the same password twice gives two different records that both verify; Argon2 records
// carry their own salt.
TEST_F(SysOption, EachSetPasswordMakesAFreshRecord)
{
    TSysOption option(Ini, QStringLiteral("admin"));
    option.Load();
    option.SetPassword(QStringLiteral("same"));
    const QString first = StoredPassword();
    option.SetPassword(QStringLiteral("same"));
    const QString second = StoredPassword();

    EXPECT_NE(first, second);
    for (const QString& record : {first, second}) {
        EXPECT_TRUE(IsPasswordRecord(record));
        EXPECT_TRUE(MatchesStoredPassword(record, QStringLiteral("same")));
        EXPECT_FALSE(MatchesStoredPassword(record, QStringLiteral("Same")));
    }
}

// An empty new password is still stored as a record, not as an empty key; after a reload, only the
// empty string matches it.
TEST_F(SysOption, EmptyNewPasswordIsAccepted)
{
    TSysOption option(Ini, QStringLiteral("admin"));
    option.Load();
    option.SetPassword(QString());
    TSysOption reloaded(Ini, QStringLiteral("admin"));
    reloaded.Load();
    EXPECT_TRUE(IsPasswordRecord(reloaded.Password));
    EXPECT_TRUE(reloaded.CheckPassword(QString()));
    EXPECT_FALSE(reloaded.CheckPassword(QStringLiteral("admin")));
}

// SetPassword saves all nine keys: five in SysOption and four in the doorlock section.
TEST_F(SysOption, SaveWritesTheNineKeysAndKeepsEverythingElse)
{
    // Keys that already exist are rewritten in place. Keys that are missing are appended after the
    // section's last key, before its blank line. Unknown keys, other sections and the header's
    // spelling [DOORLOCKOPTION] are kept as they were.
    SetText(QStringLiteral("[SysOption]\r\n"
                           "Password=Old\r\n"
                           "DoorlockPortNo=0x22B6\r\n"
                           "PolicePortNo=abc\r\n"
                           "Unread=keep\r\n"
                           "\r\n"
                           "[DOORLOCKOPTION]\r\n"
                           "HotelId=00000007\r\n"
                           "CurrentCardNo=42\r\n"
                           "DelayMinutes=-15\r\n"
                           "UseNativeDoorlockDb=2\r\n"
                           "\r\n"
                           "[Custom]\r\n"
                           "Note=澄枢\r\n"));
    TSysOption option(Ini, QStringLiteral("admin"));
    option.Load();
    option.SetPassword(QStringLiteral("New"));

    const QString record = StoredPassword();
    ASSERT_TRUE(IsPasswordRecord(record));
    // The values are normalised as Load read them: 0x22B6 becomes 8886, "abc" becomes the default
    // 8885, and 2 becomes 1. DelayMinutes keeps -15.
    EXPECT_EQ(FromAnsi(Bytes()), QStringLiteral("[SysOption]\r\n"
                                                "Password=%1\r\n"
                                                "DoorlockPortNo=8886\r\n"
                                                "PolicePortNo=8885\r\n"
                                                "Unread=keep\r\n"
                                                "MemberPortNo=8883\r\n"
                                                "ScanPortNo=8881\r\n"
                                                "\r\n"
                                                "[DOORLOCKOPTION]\r\n"
                                                "HotelId=00000007\r\n"
                                                "CurrentCardNo=42\r\n"
                                                "DelayMinutes=-15\r\n"
                                                "UseNativeDoorlockDb=1\r\n"
                                                "DelayMinutes2=0\r\n"
                                                "SaveDoorlockRecord=0\r\n"
                                                "\r\n"
                                                "[Custom]\r\n"
                                                "Note=澄枢\r\n")
                                     .arg(record));
}

TEST_F(SysOption, SaveNeverWritesAPlainPassword)
{
    TSysOption option(Ini, QStringLiteral("Deployed"));
    option.Load();
    // With no Password key in the file, Save writes the constructor's default as a record, never
    // as plain text.
    option.Save();
    EXPECT_TRUE(IsPasswordRecord(StoredPassword()));
    EXPECT_TRUE(MatchesStoredPassword(StoredPassword(), QStringLiteral("Deployed")));
    EXPECT_EQ(ReadProfileInteger(Ini, QStringLiteral("SysOption"), QStringLiteral("DoorlockPortNo"), 0), 8886);
}

TEST_F(SysOption, FailedSaveKeepsTheNewPasswordInMemoryOnly)
{
    SetText(QStringLiteral("[SysOption]\r\nPassword=Old\r\n"));
    const QByteArray before = Bytes();
    // Makes the file read-only so that the write inside SetPassword fails.
    ASSERT_EQ(::chmod(QFile::encodeName(Ini).constData(), 0444), 0);
    // Where the mode does not stop an unprivileged write, the failure cannot be produced, so the
    // test is skipped instead of passing falsely.
    if (UnprivilegedCanWrite(Ini)) GTEST_SKIP() << "file permissions do not bind in this environment";

    TSysOption option(Ini, QStringLiteral("admin"));
    option.Load();
    QString error;
    RunUnprivileged([&] {
        // The catch sits inside the lambda so the exception is caught where it is thrown and only
        // its message is carried out.
        try {
            option.SetPassword(QStringLiteral("New"));
        } catch (const EWriteError& e) {
            error = e.Message();
        }
    });
    EXPECT_EQ(error, QStringLiteral("Unable to write to %1").arg(Ini));
    // The new password stays in effect in memory even though the write failed, while the file
    // keeps the old bytes exactly.
    EXPECT_TRUE(option.CheckPassword(QStringLiteral("New")));
    EXPECT_FALSE(option.CheckPassword(QStringLiteral("Old")));
    EXPECT_EQ(Bytes(), before);
}

// ReceiveTimeout must be 1 to 3600 (default 30) and MaxConnections 1 to 100000 (default 512),
// bounds included. An empty key counts as absent and logs nothing; 0x40 reads as 64; key names
// match without case.
TEST_F(SysOption, ListenerLimitsAreOptionalAndBadValuesFallBackWithALogLine)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));
    const struct {
        const char* Keys;
        int ReceiveTimeout, MaxConnections;
        const char* Logged; // the log line, or none
    } cases[] = {
        {"", 30, 512, nullptr},
        {"ReceiveTimeout=\r\nMaxConnections=\r\n", 30, 512, nullptr},
        {"ReceiveTimeout=5\r\nMaxConnections=0x40\r\n", 5, 64, nullptr},
        {"receivetimeout=3600\r\nMAXCONNECTIONS=100000\r\n", 3600, 100000, nullptr},
        {"ReceiveTimeout=abc\r\n", 30, 512, "Option.ini [SysOption] ReceiveTimeout=abc 无效(应为1到3600的整数),使用默认值30"},
        {"ReceiveTimeout=0\r\n", 30, 512, "Option.ini [SysOption] ReceiveTimeout=0 无效(应为1到3600的整数),使用默认值30"},
        {"ReceiveTimeout=3601\r\n", 30, 512, "Option.ini [SysOption] ReceiveTimeout=3601 无效(应为1到3600的整数),使用默认值30"},
        {"MaxConnections=-1\r\n", 30, 512, "Option.ini [SysOption] MaxConnections=-1 无效(应为1到100000的整数),使用默认值512"},
        {"MaxConnections=100001\r\n", 30, 512, "Option.ini [SysOption] MaxConnections=100001 无效(应为1到100000的整数),使用默认值512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        // The log is removed before each case so that ExpectLogged counts only this case's line.
        QFile::remove(log.FileName());
        SetText(QStringLiteral("[SysOption]\r\n") + QString::fromLatin1(c.Keys));
        TSysOption option(Ini, QStringLiteral("x"));
        // Load takes the log to report values it replaces with defaults; the bad value is quoted
        // as written.
        option.Load(&log);
        EXPECT_EQ(option.ReceiveTimeout, c.ReceiveTimeout);
        EXPECT_EQ(option.MaxConnections, c.MaxConnections);
        const TListenerOptions listener = option.ListenerOptions();
        // ListenerOptions turns the whole-second setting into std::chrono::seconds.
        EXPECT_EQ(listener.ReceiveTimeout, std::chrono::seconds(c.ReceiveTimeout));
        EXPECT_EQ(listener.MaxConnections, c.MaxConnections);
        // With no AllowedPeers key, the filter lets every peer connect.
        EXPECT_TRUE(listener.AllowedPeers.AllowsEveryone());
        ExpectLogged(log, c.Logged);
    }
}

// An absent Language key gives zh_CN, but an empty one stays empty with no log line. Values are
// trimmed and kept in their written case, since "System" is accepted although the choices name
// system. Any other value falls back to zh_CN with one line.
TEST_F(SysOption, LanguageIsOneOfItsChoicesOrFallsBackToChineseWithALogLine)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));
    const struct {
        const char* Keys;
        const char* Language;
        const char* Logged; // the log line, or none
    } cases[] = {
        {"", "zh_CN", nullptr},
        {"Language=\r\n", "", nullptr},
        {"Language=en\r\n", "en", nullptr},
        {"language= System \r\n", "System", nullptr},
        {"Language=fr\r\n", "zh_CN", "Option.ini [SysOption] Language=fr 无效(应为zh_CN, en, system之一),使用默认值zh_CN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        QFile::remove(log.FileName());
        SetText(QStringLiteral("[SysOption]\r\n") + QString::fromLatin1(c.Keys));
        TSysOption option(Ini, QStringLiteral("x"));
        option.Load(&log);
        EXPECT_EQ(option.Language, QLatin1String(c.Language));
        ExpectLogged(log, c.Logged);
    }
}

TEST_F(SysOption, AllowedPeersThatCannotBeReadRefuseTheListener)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));

    // AllowedPeers is a comma-separated list of single addresses and CIDR ranges; spaces around
    // the items are allowed.
    SetText(QStringLiteral("[SysOption]\r\nAllowedPeers = 192.168.1.20, 10.1.0.0/16\r\n"));
    TSysOption good(Ini, QStringLiteral("x"));
    good.Load(&log);
    const TPeerFilter filter = good.ListenerOptions().AllowedPeers;
    EXPECT_FALSE(filter.AllowsEveryone());
    std::uint32_t address = 0;
    ASSERT_TRUE(ParseIPv4(QStringLiteral("10.1.200.3"), address));
    EXPECT_TRUE(filter.Allows(address));
    ASSERT_TRUE(ParseIPv4(QStringLiteral("10.2.0.1"), address));
    EXPECT_FALSE(filter.Allows(address));
    // A readable list logs nothing, so the log file is never created.
    EXPECT_FALSE(QFile::exists(log.FileName()));

    // A typo must never mean "everyone": the listener does not start.
    SetText(QStringLiteral("[SysOption]\r\nAllowedPeers=192.168.1.20;10.1.0.0/16\r\n"));
    TSysOption bad(Ini, QStringLiteral("x"));
    // Load itself does not throw on a bad list; it logs the problem, and the refusal comes from
    // ListenerOptions.
    bad.Load(&log);
    try {
        bad.ListenerOptions();
        ADD_FAILURE() << "an unreadable AllowedPeers gave listener options";
    } catch (const EListenerError& e) {
        // One bad separator rejects the whole value, which is quoted in full in the message.
        EXPECT_EQ(e.Message(), QStringLiteral("AllowedPeers: '192.168.1.20;10.1.0.0/16' is not a valid IPv4 address or range"));
    }
    EXPECT_TRUE(FromAnsi(FileBytes(log.FileName()))
                    .endsWith(QStringLiteral("Option.ini [SysOption] AllowedPeers=192.168.1.20;10.1.0.0/16 无效,监听服务器不启动: "
                                             "'192.168.1.20;10.1.0.0/16' is not a valid IPv4 address or range\r\n")));
}

// CardWaitTimeout is 1 to 3600 (default 60), MaxConnectionsPerPeer 1 to 100000 (default 32) and
// LogKeepDays 0 to 36500 (default 0). A bad value falls back with one log line, as the other
// limits do.
TEST_F(SysOption, CardWaitPeerCapAndLogKeepDaysAreOptionalAndBadValuesFallBack)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));
    const struct {
        const char* Keys;
        int CardWaitTimeout, MaxConnectionsPerPeer, LogKeepDays;
        const char* Logged; // the log line, or none
    } cases[] = {
        {"", 60, 32, 0, nullptr},
        {"CardWaitTimeout=5\r\nMaxConnectionsPerPeer=2\r\nLogKeepDays=30\r\n", 5, 2, 30, nullptr},
        {"CardWaitTimeout=0\r\n", 60, 32, 0, "Option.ini [SysOption] CardWaitTimeout=0 无效(应为1到3600的整数),使用默认值60"},
        {"MaxConnectionsPerPeer=x\r\n", 60, 32, 0,
         "Option.ini [SysOption] MaxConnectionsPerPeer=x 无效(应为1到100000的整数),使用默认值32"},
        {"LogKeepDays=-1\r\n", 60, 32, 0, "Option.ini [SysOption] LogKeepDays=-1 无效(应为0到36500的整数),使用默认值0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        QFile::remove(log.FileName());
        SetText(QStringLiteral("[SysOption]\r\n") + QString::fromLatin1(c.Keys));
        TSysOption option(Ini, QStringLiteral("x"));
        option.Load(&log);
        EXPECT_EQ(option.CardWaitTimeout, c.CardWaitTimeout);
        EXPECT_EQ(option.MaxConnectionsPerPeer, c.MaxConnectionsPerPeer);
        // The per-peer cap is also passed on to the listener options.
        EXPECT_EQ(option.ListenerOptions().MaxConnectionsPerPeer, c.MaxConnectionsPerPeer);
        EXPECT_EQ(option.LogKeepDays, c.LogKeepDays);
        ExpectLogged(log, c.Logged);
    }
}

TEST_F(SysOption, AnAllowedPeersListLongerThanTheReaderTakesRefusesTheListener)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));
    // 2047 bytes end in "127.0.0.2"; the byte after them makes it 127.0.0.25.
    const QString list = QStringLiteral("10.0.0.1,") + QString(2047 - 9 - 9, QLatin1Char(' ')) + QStringLiteral("127.0.0.25");
    SetText(QStringLiteral("[SysOption]\r\nAllowedPeers=%1\r\n").arg(list));
    TSysOption option(Ini, QStringLiteral("x"));
    option.Load(&log);
    // Load raises nothing; only asking for listener options throws.
    EXPECT_THROW(option.ListenerOptions(), EListenerError);
    EXPECT_TRUE(FromAnsi(FileBytes(log.FileName()))
                    .endsWith(QStringLiteral("Option.ini [SysOption] AllowedPeers 的值超过2047字节,读入时被截断,监听服务器不启动\r\n")));
}

TEST_F(SysOption, KeysNoSettingReadsAndValuesReadCutAreWarnedOfOnce)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));
    // The duplicate allowedpeer and the ";x=1" comment add no lines. AllowedPeers under the
    // doorlock section refuses the listener because it decides who may connect. [Other] draws one
    // line for the section, not one per key. DelayMinutes is 2100 characters long.
    SetText(QStringLiteral("[SysOption]\r\nAllowedPeer=127.0.0.1\r\nallowedpeer=1\r\nDoorlockPortNo=8886\r\n;x=1\r\n"
                           "[DOORLOCKOPTION]\r\nAllowedPeers=127.0.0.1\r\nHotelId=12\r\nDelayMinutes=%1\r\n"
                           "[Other]\r\nAnything=1\r\n")
                .arg(QString(2100, QLatin1Char('1'))));
    TSysOption option(Ini, QStringLiteral("x"));
    // The third argument lists the doorlock keys read elsewhere, so HotelId draws no warning.
    CheckSettingsKeys(&log, option, {QStringLiteral("HotelId")});
    // The known section is named in the program's spelling DoorlockOption, whereas the unknown one
    // is named as written.
    EXPECT_EQ(LogMessages(log.FileName()),
              (QStringList{QStringLiteral("Option.ini [SysOption] AllowedPeer 不是本程序的设置项,已忽略"),
                           QStringLiteral("Option.ini [DoorlockOption] AllowedPeers 不是本程序的设置项,未读入,监听服务器不启动"),
                           QStringLiteral("Option.ini [DoorlockOption] DelayMinutes 的值超过2047字节,只读入前2047字节"),
                           QStringLiteral("Option.ini [Other] 不是本程序的设置节,已忽略")}));
}

// An absent or empty ListenAddress passes on an empty string. The value is trimmed, and IPv4 and
// IPv6 literals pass. A host name or an incomplete IPv4 address refuses the listener.
TEST_F(SysOption, ListenAddressIsPassedOnOrRefusesTheListener)
{
    TLogFile log(Folder.File(QStringLiteral("settings.LOG")));
    const struct {
        const char* Keys;
        const char* Given; // to the listener; nullptr: the listener is refused
    } cases[] = {
        {"", ""},
        {"ListenAddress=\r\n", ""},
        {"ListenAddress = 192.168.1.20 \r\n", "192.168.1.20"},
        {"LISTENADDRESS=::\r\n", "::"},
        {"ListenAddress=fd00::2\r\n", "fd00::2"},
        {"ListenAddress=hotel-pms\r\n", nullptr},
        {"ListenAddress=192.168.1\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        QFile::remove(log.FileName());
        SetText(QStringLiteral("[SysOption]\r\n") + QString::fromLatin1(c.Keys));
        TSysOption option(Ini, QStringLiteral("x"));
        option.Load(&log);
        // A usable value must be passed on without any log line, so the log file must not exist.
        if (c.Given) {
            EXPECT_EQ(option.ListenerOptions().ListenAddress, QString::fromLatin1(c.Given));
            EXPECT_FALSE(QFile::exists(log.FileName()));
            continue;
        }
        try {
            option.ListenerOptions();
            ADD_FAILURE() << "a ListenAddress that is no address gave listener options";
        } catch (const EListenerError& e) {
            EXPECT_TRUE(e.Message().startsWith(QStringLiteral("ListenAddress: '"))) << e.Message().toStdString();
        }
        // The log quotes the value as Load read it, taken from option.ListenAddress.
        EXPECT_TRUE(FromAnsi(FileBytes(log.FileName())).endsWith(QStringLiteral("Option.ini [SysOption] ListenAddress=%1 无效,监听服务器不启动\r\n")
                                                                .arg(option.ListenAddress)));
    }
}

// The layout a start judges. One problem each, in the file's order; where
// the key decides who may connect or reach the console, the problem is an
// error that refuses the listener, and a change that would leave such a file
// is refused by the same check (StartRefusal).
TEST_F(SysOption, LayoutProblemsAreSaidOnceAndDecidingKeysRefuseTheListener)
{
    // The UTF-8 byte-order mark; the first case shows that it does not hide the first header.
    const QByteArray mark("\xEF\xBB\xBF");
    // Said is everything that Load and CheckSettingsKeys log together, each problem once; Refusal
    // is the first refusing problem in file order. For example, in the case with [SysOption]
    // twice, ConsoleHosts comes before ListenAddress, so it is the refusal.
    const struct {
        QByteArray File;
        QStringList Said;
        const char* Refusal; // nullptr: the listener starts
        // The AllowedPeers value in effect: the first of duplicates, or empty when the key is read
        // from nowhere.
        const char* AllowedPeers;
    } cases[] = {
        // A byte-order mark is the editor's UTF-8: its first section is read.
        {mark + "[SysOption]\r\nAllowedPeers=127.0.0.1\r\n[DoorlockOption]\r\nHotelId=1\r\n", {}, nullptr, "127.0.0.1"},
        {"[SysOptoin]\r\nAllowedPeers=127.0.0.1\r\nReceiveTimeout=5\r\n",
         {QStringLiteral("Option.ini [SysOptoin] 不是本程序的设置节,其中的 AllowedPeers 未读入,监听服务器不启动")},
         "Option.ini [SysOptoin] 不是本程序的设置节,其中的 AllowedPeers 未读入,监听服务器不启动", ""},
        {"[SysOption]\r\nDoorlockPortNo=1\r\n[Other]\r\nX=1\r\n[other]\r\n",
         {QStringLiteral("Option.ini [Other] 不是本程序的设置节,已忽略")}, nullptr, ""},
        {"[SysOption]\r\nDoorlockPortNo=1\r\n[Other]\r\nX=1\r\n[other]\r\nListenAddress=::\r\n",
         {QStringLiteral("Option.ini [Other] 不是本程序的设置节,其中的 ListenAddress 未读入,监听服务器不启动")},
         "Option.ini [Other] 不是本程序的设置节,其中的 ListenAddress 未读入,监听服务器不启动", ""},
        {"[SysOption]\r\nMaxConnections=10\r\nmaxconnections=20\r\nMaxConnections=30\r\nAllowedPeers=10.0.0.0/8\r\n",
         {QStringLiteral("Option.ini [SysOption] maxconnections 出现多次,只读入第一个")}, nullptr, "10.0.0.0/8"},
        {"[SysOption]\r\nAllowedPeers=127.0.0.1\r\nallowedpeers=10.0.0.0/8\r\n",
         {QStringLiteral("Option.ini [SysOption] allowedpeers 出现多次,无法确定用哪一个,监听服务器不启动")},
         "Option.ini [SysOption] allowedpeers 出现多次,无法确定用哪一个,监听服务器不启动", "127.0.0.1"},
        {"[SysOption]\r\nListenAddress=127.0.0.1\r\n[DoorlockOption]\r\nHotelId=1\r\n"
         "[SYSOPTION]\r\nReceiveTimeout=5\r\nConsoleCertificate=a.pem\r\nConsoleHosts=desk\r\nListenAddress=::\r\n",
         {QStringLiteral("Option.ini [SysOption] 出现多次,第二处的 ReceiveTimeout 已忽略"),
          QStringLiteral("Option.ini [SysOption] 出现多次,第二处的 ConsoleCertificate 已忽略"),
          QStringLiteral("Option.ini [SysOption] 出现多次,第二处的 ConsoleHosts 未读入,监听服务器不启动"),
          QStringLiteral("Option.ini [SysOption] 出现多次,第二处的 ListenAddress 未读入,监听服务器不启动")},
         "Option.ini [SysOption] 出现多次,第二处的 ConsoleHosts 未读入,监听服务器不启动", ""},
        {"[SysOption]\r\nConsolePort=0\r\nConsolePort=8887\r\nConsoleKey=a\r\nConsoleKey=b\r\n",
         {QStringLiteral("Option.ini [SysOption] ConsolePort 出现多次,无法确定用哪一个,监听服务器不启动"),
          QStringLiteral("Option.ini [SysOption] ConsoleKey 出现多次,只读入第一个")},
         "Option.ini [SysOption] ConsolePort 出现多次,无法确定用哪一个,监听服务器不启动", ""},
        // A file of UTF-16 ("Unicode" in Notepad) is not read at all.
        {QByteArray("\xFF\xFE") + QByteArray::fromRawData(reinterpret_cast<const char*>(u"[SysOption]\r\nAllowedPeers=127.0.0.1\r\n"), 2 * 37),
         {QStringLiteral("Option.ini 是 UTF-16 文本,无法读取(请存为 GBK 或 UTF-8),监听服务器不启动")},
         "Option.ini 是 UTF-16 文本,无法读取(请存为 GBK 或 UTF-8),监听服务器不启动", ""},
        // Keys above the first header belong to no section: never read.
        {"ConsoleAddress=0.0.0.0\r\nDelayMinutes=5\r\n[SysOption]\r\n",
         {QStringLiteral("Option.ini ConsoleAddress 在任何节之前,未读入,监听服务器不启动"),
          QStringLiteral("Option.ini DelayMinutes 在任何节之前,已忽略")},
         "Option.ini ConsoleAddress 在任何节之前,未读入,监听服务器不启动", ""},
    };
    // In the UTF-16 case, the u"" text is 13 + 24 = 37 characters, so 2 * 37 bytes takes it
    // without its terminating zero.
    const QStringList doorlockKeys{QStringLiteral("HotelId")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File.toStdString());
        // Raw bytes are written without ToAnsi, so the byte-order mark and the UTF-16 bytes reach
        // the file exactly.
        SetFileBytes(Ini, c.File);
        TLogFile log(Folder.File(QStringLiteral("layout.LOG")));
        QFile::remove(log.FileName());
        TSysOption option(Ini, QStringLiteral("x"));
        option.Load(&log);
        // Run after Load against the same log; a duplicate of a non-deciding key such as
        // MaxConnections is warned once, in its second spelling, and its first value is read.
        CheckSettingsKeys(&log, option, doorlockKeys);
        EXPECT_EQ(LogMessages(log.FileName()), c.Said);
        EXPECT_EQ(option.AllowedPeers, QString::fromLatin1(c.AllowedPeers));
        const QString refusal = c.Refusal ? QString::fromUtf8(c.Refusal) : QString();
        // StartRefusal judges the file text alone and must give the same words as the exception
        // from ListenerOptions, so a change that would leave a refusing file can be refused by the
        // same check.
        EXPECT_EQ(StartRefusal(TProfileText::FromFile(Ini), doorlockKeys), refusal);
        // When no refusal is expected, ListenerOptions must return normally; when one is, the
        // exception must carry exactly that refusal.
        try {
            option.ListenerOptions();
            EXPECT_TRUE(refusal.isEmpty()) << "the listener was not refused";
        } catch (const EListenerError& e) {
            EXPECT_EQ(e.Message(), refusal);
        }
    }
}
