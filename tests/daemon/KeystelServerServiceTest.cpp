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
    explicit TNotifySocket(const QString& path) : m_path(path)
    {
        m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), sizeof address.sun_path - 1));
        Bound = ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TNotifySocket() { ::close(m_socket); }

    // The next notice, or empty when none comes within the time.
    QByteArray Receive(std::chrono::milliseconds within)
    {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, int(within.count())) <= 0) return {};
        char buffer[4096];
        const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
        return got > 0 ? QByteArray(buffer, got) : QByteArray();
    }

    bool Bound = false;

private:
    QString m_path;
    int m_socket = -1;
};

// A data folder with an empty register and a port of its own.
QString LayDataFolder(const TestFolder& folder, std::uint16_t port)
{
    const QString data = folder.File(QStringLiteral("data"));
    QDir().mkpath(data);
    LayClientDb(data + QStringLiteral("/Client.mdb"));
    SetFileBytes(data + QStringLiteral("/Option.ini"),
                 QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\nListenAddress=127.0.0.1\r\n").arg(port).toLatin1());
    return data;
}

void StartServer(QProcess& server, const QString& data, const QStringList& arguments, const QStringList& variables = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KEYSTEL_DATA_DIR"), data);
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID", "JOURNAL_STREAM"}) environment.remove(QString::fromLatin1(name));
    for (const QString& variable : variables) environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    server.setProcessEnvironment(environment);
    server.start(BuiltFile(QStringLiteral("keystel-server")), arguments);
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (watchdogs < 3 && std::chrono::steady_clock::now() < until) {
        const QByteArray notice = notify.Receive(std::chrono::milliseconds(500));
        if (notice.split('\n').contains("READY=1")) ready = true;
        // The first reports may come before READY=1: the loop runs as soon as it listens.
        if (ready && notice == "WATCHDOG=1") ++watchdogs;
    }
    EXPECT_TRUE(ready);
    EXPECT_EQ(watchdogs, 3) << "no connection came, yet an idle server reports every 100 ms";

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(30000));
    EXPECT_EQ(server.exitCode(), 0) << server.readAllStandardError().toStdString();

    const QStringList logs = QDir(data).entryList({QStringLiteral("*.LOG")});
    ASSERT_EQ(logs.size(), 1);
    const QString expected = QStringLiteral("编码器库: %1, %2")
                                 .arg(QFileInfo(BuiltFile(QStringLiteral("libV9RFL32.so"))).canonicalFilePath(),
                                      QFileInfo(BuiltFile(QStringLiteral("libRFL32.so"))).canonicalFilePath());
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
    while (!(notice = notify.Receive(std::chrono::seconds(30))).isEmpty() && !notice.split('\n').contains("READY=1")) {
    }
    ASSERT_FALSE(notice.isEmpty()) << "no READY=1";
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
    StartServer(backup, data, {QStringLiteral("--backup"), backups});
    ASSERT_TRUE(backup.waitForFinished(30000));
    EXPECT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
    const QString made = QString::fromLocal8Bit(backup.readAllStandardOutput()).trimmed();
    EXPECT_TRUE(made.startsWith(backups + QLatin1Char('/'))) << made.toStdString();
    EXPECT_TRUE(QFile::exists(made + QStringLiteral("/Client.mdb")));
    EXPECT_EQ(FileBytes(made + QStringLiteral("/Option.ini")), FileBytes(data + QStringLiteral("/Option.ini")));

    // No register to back up: status 1, and why.
    QFile::remove(data + QStringLiteral("/Client.mdb"));
    QProcess failing;
    StartServer(failing, data, {QStringLiteral("--backup"), backups});
    ASSERT_TRUE(failing.waitForFinished(30000));
    EXPECT_EQ(failing.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(failing.readAllStandardError()).contains(QStringLiteral("备份失败")));

    // Anything else on the command line is refused before anything starts.
    QProcess wrong;
    StartServer(wrong, data, {QStringLiteral("--bakup"), backups});
    ASSERT_TRUE(wrong.waitForFinished(30000));
    EXPECT_EQ(wrong.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(wrong.readAllStandardError()).contains(QStringLiteral("Usage: keystel-server [--backup DIR]")));
    EXPECT_TRUE(QDir(data).entryList({QStringLiteral("*.LOG")}).isEmpty());
}
