// The built keystel-server's console, as an operator's browser meets it:
// settings saved through it are checked as the next start checks the file.

#include "platform/TextCodec.h"

#include "EncoderSim.h"
#include "FileContents.h"
#include "InstalledKeystel.h"
#include "TcpClient.h"
#include "TestSupport.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

struct TAnswer {
    int Status = 0;
    QString Error;
};

// A logged-in session of the console on 127.0.0.1:port.
class TConsoleClient {
public:
    explicit TConsoleClient(std::uint16_t port) : m_client("127.0.0.1", port) { m_client.set_read_timeout(30, 0); }

    bool Login(const QString& password)
    {
        const std::string body =
            QJsonDocument(QJsonObject{{QStringLiteral("password"), password}}).toJson().toStdString();
        const httplib::Result result = m_client.Post("/api/login", body, "application/json");
        if (!result || result->status != 200) return false;
        m_cookie = result->get_header_value("Set-Cookie");
        m_cookie = m_cookie.substr(0, m_cookie.find(';'));
        m_csrf = QJsonDocument::fromJson(QByteArray::fromStdString(result->body))
                     .object()
                     .value(QStringLiteral("csrf"))
                     .toString()
                     .toStdString();
        return true;
    }

    TAnswer PutSettings(const QJsonObject& change)
    {
        const httplib::Headers headers{{"Cookie", m_cookie}, {"X-CSRF-Token", m_csrf}};
        const httplib::Result result =
            m_client.Put("/api/settings", headers, QJsonDocument(change).toJson().toStdString(), "application/json");
        if (!result) return {};
        return {result->status, QJsonDocument::fromJson(QByteArray::fromStdString(result->body))
                                    .object()
                                    .value(QStringLiteral("error"))
                                    .toString()};
    }

private:
    httplib::Client m_client;
    std::string m_cookie;
    std::string m_csrf;
};

// Whether the process has a file of this name mapped.
bool Maps(qint64 pid, const char* file)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(file);
}

QJsonObject AllowedPeersChange(const QString& peers)
{
    return QJsonObject{{QStringLiteral("system"), QJsonObject{{QStringLiteral("AllowedPeers"), peers}}}};
}

} // namespace

// A console save that the next start would refuse (exit 78, and the console
// that could mend it gone with the service) is answered 400 and writes
// nothing: the change is checked as the start checks the file.
TEST(ConsoleProgram, ASaveTheNextStartWouldRefuseIsAnswered400AndWritesNothing)
{
    TestFolder folder;
    TInstalledKeystel app(folder);
    const std::uint16_t port = FreePort();
    const std::uint16_t consolePort = FreePort();
    app.LayOptionIni(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\nConsolePort=%2\r\n[DoorlockOption]\r\nHotelId=12\r\n")
                         .arg(port)
                         .arg(consolePort));
    const QString ini = app.File(QStringLiteral("Option.ini"));
    QProcess keystel;
    app.Start(keystel);
    ASSERT_TRUE(WaitForListener(consolePort)) << keystel.readAllStandardError().toStdString();
    TConsoleClient console(consolePort);
    ASSERT_TRUE(console.Login(QStringLiteral("admin")));

    QString longList; // each address valid, the whole longer than the 2047 bytes a value may have
    while (longList.size() < 2100) longList += QStringLiteral("10.0.0.1, ");
    longList += QStringLiteral("10.0.0.2");
    const struct {
        QString Peers;
        const char* Said; // in the answer's error
    } refused[] = {
        {longList, "AllowedPeers 的值超过2047字节"},
        // A blank that GBK has no character for is written as "?".
        {QStringLiteral("127.0.0.1,") + QChar(0x00A0) + QStringLiteral("10.0.0.1"), "'?10.0.0.1' is not a valid IPv4 address"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Said);
        const QByteArray before = FileBytes(ini);
        const TAnswer answer = console.PutSettings(AllowedPeersChange(c.Peers));
        EXPECT_EQ(answer.Status, 400);
        EXPECT_TRUE(answer.Error.contains(QString::fromUtf8(c.Said))) << answer.Error.toStdString();
        EXPECT_EQ(FileBytes(ini), before);
    }

    const TAnswer good = console.PutSettings(AllowedPeersChange(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(good.Status, 200) << good.Error.toStdString();
    EXPECT_TRUE(FileBytes(ini).contains("AllowedPeers=127.0.0.1\r\n"));

    // A second copy of the list added by hand while the service runs: the
    // console's first copy is not the only one, so no save is taken.
    SetFileBytes(ini, FileBytes(ini) + "[SysOption]\r\nAllowedPeers=10.0.0.9\r\n");
    const QByteArray edited = FileBytes(ini);
    const TAnswer answer = console.PutSettings(AllowedPeersChange(QStringLiteral("127.0.0.1, 10.0.0.9")));
    EXPECT_EQ(answer.Status, 400);
    EXPECT_TRUE(answer.Error.contains(QStringLiteral("第二处的 AllowedPeers"))) << answer.Error.toStdString();
    EXPECT_EQ(FileBytes(ini), edited);

    ::kill(pid_t(keystel.processId()), SIGTERM);
    ASSERT_TRUE(keystel.waitForFinished(30000));
    EXPECT_EQ(keystel.exitCode(), 0);
}

// The console's HTTP stack (httplib, OpenSSL) is not in an idle server's
// memory: the console listens without it and loads it for its first
// connection.
TEST(ConsoleProgram, TheConsolesHttpStackIsLoadedByItsFirstConnection)
{
    TestFolder folder;
    TInstalledKeystel app(folder);
    const std::uint16_t port = FreePort();
    const std::uint16_t consolePort = FreePort();
    app.LayOptionIni(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\nConsolePort=%2\r\n").arg(port).arg(consolePort));
    QProcess keystel;
    app.Start(keystel);
    // Told by the log, not by a connection (which would load it).
    for (int i = 0; i < 300 && !app.Log().contains(QStringLiteral("控制台已启动")); ++i) QThread::msleep(100);
    ASSERT_TRUE(app.Log().contains(QStringLiteral("控制台已启动"))) << app.Log().toStdString();
    ASSERT_TRUE(WaitForListener(port));
    EXPECT_FALSE(Maps(keystel.processId(), "libkeystel-console-http.so"));
    EXPECT_FALSE(Maps(keystel.processId(), "libssl.so"));
    EXPECT_FALSE(Maps(keystel.processId(), "libcpp-httplib.so"));

    httplib::Client console("127.0.0.1", consolePort);
    console.set_read_timeout(30, 0);
    const httplib::Result health = console.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_TRUE(Maps(keystel.processId(), "libkeystel-console-http.so"));

    ::kill(pid_t(keystel.processId()), SIGTERM);
    ASSERT_TRUE(keystel.waitForFinished(30000));
    EXPECT_EQ(keystel.exitCode(), 0);
}
