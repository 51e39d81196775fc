// keystel-server as the service manager meets it: READY=1, then WATCHDOG=1
// from the serving loop while it waits for connections; the encoder library
// files named in the log at start; and the --backup command.

#include "platform/TextCodec.h"

#include "ClientDb.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "TcpClient.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// The service manager's end of NOTIFY_SOCKET: one datagram per notice.
class TNotifySocket {
public:
    // Binds a datagram Unix socket at the given path, standing in for the service manager's end of
    // NOTIFY_SOCKET. Bound records whether bind succeeded, and tests check it before waiting for
    // notices.
    explicit TNotifySocket(const QString& path) : m_path(path)
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        // At most sizeof sun_path - 1 bytes are copied, so the zeroed last byte of the
        // value-initialised address stays as the terminator; a longer path is cut at that length.
        std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
        Bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TNotifySocket() { ::close(m_socket); }

    // The next notice, or empty when none comes within the time.
    QByteArray Receive(std::chrono::milliseconds within)
    {
        pollfd waiting{m_socket, POLLIN, 0};
        // A timeout (0) and a poll error (-1) both give an empty result, so callers cannot tell
        // them apart; for example, 500 ms becomes a 500 ms poll wait.
        if (::poll(&waiting, 1, int(within.count())) <= 0) return {};
        char buffer[4096];
        // Reads one datagram; one longer than 4096 bytes is cut to that size, and a failed or
        // empty receive also gives an empty result.
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        return got > 0 ? QByteArray(buffer, got) : QByteArray();
    }

    // Set only by the constructor's bind; false means no notice can ever arrive.
    bool Bound = false;

private:
    QString m_path;
    int m_socket = -1;
};

// A data folder with an empty register and a port of its own.
QString LayDataFolder(const TestFolder& folder, std::uint16_t port)
{
    // Creates a "data" subfolder holding an empty Client.mdb and an Option.ini with CRLF line
    // endings, the given door-lock port and the loopback listen address.
    const QString data = folder.File(QStringLiteral("data"));
    QDir().mkpath(data);
    LayClientDb(data + QStringLiteral("/Client.mdb"));
    SetFileBytes(data + QStringLiteral("/Option.ini"),
                 QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\nListenAddress=127.0.0.1\r\n").arg(port).toLatin1());
    return data;
}

// Starts keystel-server with KEYSTEL_DATA_DIR pointing at the data folder, plus any extra
// "NAME=value" variables given by the caller.
void StartServer(QProcess& server, const QString& data, const QStringList& arguments, const QStringList& variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KEYSTEL_DATA_DIR"), data);
    // Inherited service-manager variables are dropped so that the runner's own notify socket or
    // watchdog never reaches the server. Only the caller's variables can set them.
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM"}) environment.remove(QString::fromLatin1(name));
    // Each entry is split at its first '='; for example, "NOTIFY_SOCKET=/t/notify" gives the name
    // NOTIFY_SOCKET and the value /t/notify, and any later '=' stays in the value.
    for (const QString& variable : variables) environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    server.setProcessEnvironment(environment);
    server.start(BuiltFile(QStringLiteral("keystel-server")), arguments);
    // A failing ASSERT here returns only from this helper; the calling test goes on running.
    ASSERT_TRUE(server.waitForStarted(10000)) << server.errorString().toStdString();
}

} // namespace

TEST(KeystelServerService, ReportsReadyThenWatchdogFromTheServingLoopWhileIdle)
{
    TestFolder folder;
    const QString data = LayDataFolder(folder, FreePort());
    TNotifySocket notify(folder.File(QStringLiteral("notify")));
    ASSERT_TRUE(notify.Bound);

    QProcess server;
    StartServer(server, data, {},
                {QStringLiteral("NOTIFY_SOCKET=") + folder.File(QStringLiteral("notify")), QStringLiteral("WATCHDOG_USEC=200000")});
    bool ready = false;
    int watchdogs = 0;
    // The 30 s deadline ends the loop if reports stop; each Receive waits at most 500 ms and gives
    // empty on silence.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (watchdogs < 3 && std::chrono::steady_clock::now() < until) {
        const QByteArray notice = notify.Receive(std::chrono::milliseconds(500));
        // A READY notice may carry several newline-separated assignments, so it is split before
        // matching. A watchdog report must be exactly "WATCHDOG=1".
        if (notice.split('\n').contains("READY=1")) ready = true;
        // The first reports may come before READY=1: the loop runs as soon as it listens.
        if (ready && notice == "WATCHDOG=1") ++watchdogs;
    }
    EXPECT_TRUE(ready);
    EXPECT_EQ(watchdogs, 3) << "no connection came, yet an idle server reports every 100 ms";

    // terminate sends SIGTERM, and a clean shutdown must end with status 0.
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString();

    const QStringList logs = QDir(data).entryList({QStringLiteral("*.LOG")});
    ASSERT_EQ(logs.size(), 1);
    // The start-up log line names both encoder libraries by canonical path, with symlinks
    // resolved, libV9RFL32.so first.
    const QString expected = QStringLiteral("编码器库: %1, %2")
                                 .arg(QFileInfo(BuiltFile(QStringLiteral("libV9RFL32.so"))).canonicalFilePath(),
                                      QFileInfo(BuiltFile(QStringLiteral("libRFL32.so"))).canonicalFilePath());
    // The log bytes are decoded with FromAnsi before the search, so the Chinese text matches.
    EXPECT_TRUE(FromAnsi(FileBytes(QDir(data).filePath(logs.first()))).contains(expected));
}

TEST(KeystelServerService, WithoutAWatchdogNothingButTheUsualNotices)
{
    TestFolder folder;
    const QString data = LayDataFolder(folder, FreePort());
    TNotifySocket notify(folder.File(QStringLiteral("notify")));
    QProcess server;
    StartServer(server, data, {}, {QStringLiteral("NOTIFY_SOCKET=") + folder.File(QStringLiteral("notify"))});
    QByteArray notice;
    // Notices are dropped until one carries READY=1. An empty notice means a 30 s wait brought
    // nothing, which also ends the loop.
    while (!(notice = notify.Receive(std::chrono::seconds(30))).isEmpty() && !notice.split('\n').contains("READY=1")) {
    }
    ASSERT_FALSE(notice.isEmpty()) << "no READY=1";
    // With no WATCHDOG_USEC set, nothing may follow READY=1 within 500 ms.
    EXPECT_EQ(notify.Receive(std::chrono::milliseconds(500)), QByteArray());
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
}

TEST(KeystelServerService, BackupCommandWritesOneBackupOrSaysWhyNot)
{
    TestFolder folder;
    const QString data = LayDataFolder(folder, FreePort());
    const QString backups = folder.File(QStringLiteral("backups"));

    QProcess backup;
    // With --backup the process exits on its own, so the test waits for it instead of terminating
    // it.
    StartServer(backup, data, {QStringLiteral("--backup"), backups});
    ASSERT_TRUE(backup.waitForFinished(30000));
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    // stdout holds the path of the backup folder it made, trimmed of the newline. That folder must
    // lie inside the given backups folder.
    const QString made = QString::fromLocal8Bit(backup.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(made.startsWith(backups + QLatin1Char('/'))) << made.toStdString();
    EXPECT_TRUE(QFile::exists(made + QStringLiteral("/Client.mdb")));
    // Option.ini is expected in the backup byte for byte.
    EXPECT_EQ(FileBytes(made + QStringLiteral("/Option.ini")), FileBytes(data + QStringLiteral("/Option.ini")));

    // No register to back up: status 1, and why.
    QFile::remove(data + QStringLiteral("/Client.mdb"));
    // A second run into the same backups folder, now with Client.mdb removed.
    QProcess failing;
    StartServer(failing, data, {QStringLiteral("--backup"), backups});
    ASSERT_TRUE(failing.waitForFinished(30000));
    EXPECT_EQ(failing.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(failing.readAllStandardError()).contains(QStringLiteral("备份失败")));

    // Anything else on the command line is refused before anything starts.
    QProcess wrong;
    // A misspelt option must give status 2 and the usage line. The check that no *.LOG file
    // appears shows the refusal comes before logging starts.
    StartServer(wrong, data, {QStringLiteral("--bakup"), backups});
    ASSERT_TRUE(wrong.waitForFinished(30000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.readAllStandardError()).contains(QStringLiteral("keystel-server [--backup DIR | --dump-settings | --help]")));
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("*.LOG")}).isEmpty());
}

// --dump-settings: the settings a start would use, every key, section by
// section, the password only as set or default; what the start would say
// about the file on stderr; 78 for a file the start would refuse.
TEST(KeystelServerService, DumpSettingsPrintsTheSettingsInForce)
{
    TestFolder folder;
    const QString data = folder.Path();
    const QByteArray record = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$ZGlnZXN0ZGlnZXN0ZGlnZXN0";
    // DoorlockPortNo is written in hex: 0x22B7 = 8192 + 512 + 176 + 7 = 8887, which the dump
    // prints. ReceiveTimeout=0 lies outside 1 to 3600 and falls back to 30. AllowedPeer is not a
    // known key and is ignored.
    SetFileBytes(data + QStringLiteral("/Option.ini"),
                 "[SysOption]\r\nPassword=" + record + "\r\nDoorlockPortNo=0x22B7\r\nReceiveTimeout=0\r\n"
                 "ConsolePort=9000\r\nAllowedPeer=1.2.3.4\r\n[DoorlockOption]\r\nDelayMinutes=-15\r\n"
                 "SaveDoorlockRecord=1\r\nHotelId=7\r\nCurrentCardNo=41\r\n");
    const QByteArray before = FileBytes(data + QStringLiteral("/Option.ini"));

    QProcess dump;
    StartServer(dump, data, {QStringLiteral("--dump-settings")});
    ASSERT_TRUE(dump.waitForFinished(30000));
    const QByteArray out = dump.readAllStandardOutput();
    const QString err = QString::fromUtf8(dump.readAllStandardError());
    EXPECT_EQ(dump.exitCode(), 0) << err.toStdString();
    // The stored password record must never be echoed; only "Password=set" stands for it.
    EXPECT_FALSE(out.contains(record)) << out.constData();
    const QList<QByteArray> lines = out.split('\n');
    // Each line must appear exactly once. MaxConnections, ConsoleAddress, UseNativeDoorlockDb and
    // PortName are absent from the file, so their lines show the defaults being printed.
    for (const QByteArray& line : {QByteArray("[SysOption]"), QByteArray("Password=set"), QByteArray("DoorlockPortNo=8887"),
                                   QByteArray("ReceiveTimeout=30"), QByteArray("MaxConnections=512"),
                                   QByteArray("ConsolePort=9000"), QByteArray("ConsoleAddress=127.0.0.1"),
                                   QByteArray("[DoorlockOption]"), QByteArray("DelayMinutes=-15"),
                                   QByteArray("SaveDoorlockRecord=1"), QByteArray("UseNativeDoorlockDb=0"),
                                   QByteArray("HotelId=7"), QByteArray("PortName=COM1"), QByteArray("CurrentCardNo=41")}) {
        EXPECT_EQ(lines.count(line), 1) << line.constData() << " in\n" << out.constData();
    }
    // Section by section: the door-lock keys after their header.
    EXPECT_LT(lines.indexOf("[SysOption]"), lines.indexOf("ConsolePort=9000"));
    EXPECT_LT(lines.indexOf("[DoorlockOption]"), lines.indexOf("DelayMinutes=-15"));
    // All [SysOption] keys come before the [DoorlockOption] header.
    EXPECT_LT(lines.indexOf("ConsolePort=9000"), lines.indexOf("[DoorlockOption]"));
    // The start's words about the file, on stderr.
    EXPECT_TRUE(err.contains(QStringLiteral("Option.ini [SysOption] ReceiveTimeout=0 无效(应为1到3600的整数),使用默认值30")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("Option.ini [SysOption] AllowedPeer 不是本程序的设置项,已忽略"))) << err.toStdString();
    // The dump must leave Option.ini unchanged and write no log file.
    EXPECT_EQ(FileBytes(data + QStringLiteral("/Option.ini")), before) << "the dump changed the file";
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("*.LOG")}).isEmpty());

    // Without a file: every default, the password the deployment's.
    QFile::remove(data + QStringLiteral("/Option.ini"));
    QProcess defaults;
    StartServer(defaults, data, {QStringLiteral("--dump-settings")});
    ASSERT_TRUE(defaults.waitForFinished(30000));
    EXPECT_EQ(defaults.exitCode(), 0);
    const QList<QByteArray> defaultLines = defaults.readAllStandardOutput().split('\n');
    EXPECT_TRUE(defaultLines.contains("Password=default"));
    // The default port is 8886, not the 8887 set earlier, and the dump must not create the file.
    EXPECT_TRUE(defaultLines.contains("DoorlockPortNo=8886"));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/Option.ini")));

    // A file the start would refuse: said, and the start's status.
    SetFileBytes(data + QStringLiteral("/Option.ini"), "[SysOption]\r\nAllowedPeers=1.2.3\r\n");
    QProcess refused;
    StartServer(refused, data, {QStringLiteral("--dump-settings")});
    ASSERT_TRUE(refused.waitForFinished(30000));
    // AllowedPeers, unlike the unknown AllowedPeer above, is a key the start reads; its bad value
    // makes the start refuse, with status 78. The dump still prints the line as read.
    EXPECT_EQ(refused.exitCode(), 78);
    EXPECT_TRUE(QString::fromUtf8(refused.readAllStandardError()).contains(QStringLiteral("AllowedPeers=1.2.3 无效,监听服务器不启动")));
    EXPECT_TRUE(refused.readAllStandardOutput().split('\n').contains("AllowedPeers=1.2.3"));
}
