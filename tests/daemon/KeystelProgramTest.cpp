// The built server programs end to end: keystel-server (the daemon) installed
// in a folder of its own, served a real "IssueCard" over TCP with the
// simulated encoder and the real 2000 ms read-back, then stopped with
// SIGTERM; and the window program started with no display.

#include "platform/TextCodec.h"

#include "EncoderSim.h"
#include "FileContents.h"
#include "InstalledKeystel.h"
#include "TcpClient.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An "IssueCard" request for room 01-02-<room>, framed.
QByteArray IssueCardRequest(const QString& room)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request type=\"IssueCard\"><RequestID>7</RequestID>"
                          "<RegisterId>R-77</RegisterId><Building>01</Building><Floor>02</Floor><Room>%1</Room>"
                          "<GuestName>李四</GuestName><CheckInDate>2026-12-17</CheckInDate><CheckInTime>14:00</CheckInTime>"
                          "<CheckOutDate>2026-12-19</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>"
                          "</Request>")
               .arg(room)
               .toUtf8()
        + '\0';
}

class KeystelProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        app.LayOptionIni(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n[DoorlockOption]\r\nHotelId=12\r\n"
                                        "SaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n")
                             .arg(port));
    }

    // Option.ini with more keys in [SysOption].
    void WriteSysOptions(const QString& keys) const
    {
        app.LayOptionIni(
            QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n%2[DoorlockOption]\r\nHotelId=12\r\n").arg(port).arg(keys));
    }

    QString Installed(const QString& name) const { return app.File(name); }
    void Start(QProcess& process) { app.Start(process); }
    QString Log() const { return app.Log(); }

    TestFolder folder;
    TInstalledKeystel app{folder};
    std::uint16_t port = 0;
};

TEST_F(KeystelProgramTest, ServesARealIssueCardAndStopsOnSigterm)
{
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();

    const QByteArray request = IssueCardRequest(QStringLiteral("03"));
    QElapsedTimer clock;
    clock.start();
    const QByteArray answer = Exchange(port, request);
    EXPECT_GE(clock.elapsed(), 2000); // the read-back waits for real
    EXPECT_EQ(answer, QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>"
                                     "发卡成功</ResultMessage><CardNo>123456</CardNo></DoorResponse>")
                              .toUtf8()
                          + '\0');

    EXPECT_EQ(Exchange(port, QByteArray("<Request type=\"ReadCard\"/>\0", 27)),
              QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>"
                             "读卡成功</ResultMessage><CardNo>123456</CardNo></DoorResponse>")
                      .toUtf8()
                  + '\0');

    // The device holds what the server wrote.
    const QString device = Sim({QStringLiteral("show")});
    EXPECT_TRUE(device.contains(QStringLiteral("card=0001E240"))) << device.toStdString();
    EXPECT_TRUE(device.contains(QStringLiteral("010203"))) << device.toStdString();

    ::kill(pid_t(keystel.processId()), SIGTERM);
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(keystel.exitCode(), 0);

    const QString log = Log();
    for (const char* line : {"端口打开成功", "收到消息: ", "执行操作->", "发卡成功,卡号为:123456", "房间(03)发卡成功",
                             "新建房间010203", "读卡成功,卡号为:123456", "完成一次操作"}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
    }
    QFile ini(Installed(QStringLiteral("Option.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("CurrentCardNo=2"));
}

// Language=en changes what the program prints for a person only: the PMS
// gets the same bytes, and the log and stderr get the same lines, as with
// Chinese. Each start is served the same requests, failures included, with
// a setting the start reports.
TEST_F(KeystelProgramTest, EnglishLeavesPmsAnswersLogAndStderrAsTheyAre)
{
    struct TServed {
        QList<QByteArray> Answers;
        QStringList LogLines;
        QString Stderr;
    };
    int linesBefore = 0;
    auto serve = [&](const char* language) {
        TServed served;
        WriteSysOptions(QStringLiteral("Language=%1\r\nMaxConnections=abc\r\n").arg(QLatin1String(language)));
        Sim({QStringLiteral("remove")}); // no card: reading and cancelling fail
        QProcess keystel;
        Start(keystel);
        EXPECT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();
        for (const QByteArray& request : {QByteArray("<Request type=\"ReadCard\"/>"),
                                          QByteArray("<Request type=\"Nonsense\"/>"), QByteArray("<Request")}) {
            served.Answers << Exchange(port, request + '\0');
        }
        served.Answers << Exchange(port, QByteArray("<Request type=\"EraseCard\"/>") + '\0');
        ::kill(pid_t(keystel.processId()), SIGTERM);
        EXPECT_TRUE(keystel.waitForFinished(15000));
        EXPECT_EQ(keystel.exitCode(), 0);
        served.Stderr = QString::fromUtf8(keystel.readAllStandardError());
        // This start's lines of the day's log, without their time stamps.
        const QStringList lines = Log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        for (const QString& line : lines.mid(linesBefore)) served.LogLines << line.mid(20);
        linesBefore = int(lines.size());
        return served;
    };
    const TServed chinese = serve("zh_CN");
    const TServed english = serve("en");

    ASSERT_EQ(chinese.Answers.size(), 4);
    EXPECT_TRUE(chinese.Answers.first().contains(QStringLiteral("<ResultCode>500</ResultCode>").toUtf8()))
        << chinese.Answers.first().toStdString();
    EXPECT_EQ(english.Answers, chinese.Answers);
    EXPECT_FALSE(chinese.LogLines.isEmpty());
    EXPECT_EQ(english.LogLines, chinese.LogLines);
    EXPECT_TRUE(chinese.Stderr.contains(QStringLiteral("MaxConnections=abc"))) << chinese.Stderr.toStdString();
    EXPECT_EQ(english.Stderr, chinese.Stderr);
}

// Connects from the given loopback address, sends nothing and gives what
// the server wrote before it closed (true), or false when it kept the
// connection open for 30 s.
bool SilentPeerIsClosed(std::uint16_t port, const char* source, QByteArray& received)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{30, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &address.sin_addr);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool closed = false;
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        char buffer[256];
        ssize_t got;
        while ((got = ::recv(s, buffer, sizeof buffer, 0)) > 0) received.append(buffer, got);
        closed = got == 0 || errno != EAGAIN;
    }
    ::close(s);
    return closed;
}

TEST_F(KeystelProgramTest, ListenerLimitsFromOptionIniAreAppliedAndLogged)
{
    WriteSysOptions(QStringLiteral("ReceiveTimeout=1\r\nMaxConnections=abc\r\nAllowedPeers=127.0.0.1\r\n"));
    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();

    QByteArray received;
    EXPECT_TRUE(SilentPeerIsClosed(port, "127.0.0.1", received)) << "a silent peer held its connection";
    EXPECT_TRUE(received.isEmpty());
    EXPECT_TRUE(SilentPeerIsClosed(port, "127.0.0.2", received)) << "a peer that is not allowed was kept";
    EXPECT_TRUE(received.isEmpty());
    // An allowed peer is still served.
    EXPECT_TRUE(Exchange(port, QByteArray("<Request type=\"ReadCard\"/>\0", 27)).contains("<ResultCode>"));

    ::kill(pid_t(keystel.processId()), SIGTERM);
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitCode(), 0);
    const QString log = Log();
    for (const char* line : {"Option.ini [SysOption] MaxConnections=abc 无效(应为1到100000的整数),使用默认值512",
                             "接收超时(1秒),连接已关闭:127.0.0.1", "拒绝非授权地址的连接:127.0.0.2"}) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.toStdString();
    }
}

// A listener the settings keep from starting is a configuration error
// (EX_CONFIG, 78: a service manager need not try again), said on stderr
// with the port.
TEST_F(KeystelProgramTest, UnreadableAllowedPeersKeepTheListenerFromStarting)
{
    WriteSysOptions(QStringLiteral("AllowedPeers=192.168.1.0/24;10.0.0.1\r\n"));
    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitCode(), 78);
    const QString err = QString::fromLocal8Bit(keystel.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("监听端口%1失败: AllowedPeers: '192.168.1.0/24;10.0.0.1' is not a valid "
                                            "IPv4 address or range")
                                 .arg(port)))
        << err.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("AllowedPeers=192.168.1.0/24;10.0.0.1 无效,监听服务器不启动")));
}

TEST_F(KeystelProgramTest, SecondInstanceOnTheSamePortReportsTheBindErrorWithThePortAndEnds)
{
    QProcess first;
    Start(first);
    ASSERT_TRUE(WaitForListener(port));

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 78);
    EXPECT_TRUE(second.readAllStandardError().contains(
        QStringLiteral("监听端口%1失败: Could not bind socket. Address and port are already in use.").arg(port).toLocal8Bit()));

    ::kill(pid_t(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

// Under systemd, stderr is the journal's stream: each line carries its
// priority, so that `journalctl -p warning` shows the errors and warnings.
TEST_F(KeystelProgramTest, LinesToTheJournalCarryTheirPriority)
{
    WriteSysOptions(QStringLiteral("MaxConnections=0\r\nAllowedPeers=10.0.0.300\r\n"));
    const QString journal = folder.File(QStringLiteral("journal"));
    SetFileBytes(journal, QByteArray());
    struct stat stream = {};
    ASSERT_EQ(::stat(QFile::encodeName(journal).constData(), &stream), 0);

    QProcess keystel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("JOURNAL_STREAM"),
                       QStringLiteral("%1:%2").arg(quint64(stream.st_dev)).arg(quint64(stream.st_ino)));
    keystel.setProcessEnvironment(environment);
    keystel.setStandardErrorFile(journal);
    keystel.start(Installed(QStringLiteral("keystel-server")), {});
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitCode(), 78);
    const QStringList lines = QString::fromLocal8Bit(FileBytes(journal)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("<4>Option.ini [SysOption] MaxConnections=0 无效")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("<3>Option.ini [SysOption] AllowedPeers=10.0.0.300 无效")));
    EXPECT_EQ(lines[2], QStringLiteral("<6>门锁接口监听服务器已经启动..."));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("<3>监听端口%1失败: AllowedPeers:").arg(port)));
}

// The window program with no display shows what a box would on stderr and
// ends with status 1 when it cannot listen.
TEST_F(KeystelProgramTest, WindowProgramWithoutDisplayEndsWhenThePortIsTaken)
{
    QProcess first;
    Start(first);
    ASSERT_TRUE(WaitForListener(port));

    TestFolder windowFolder;
    TInstalledKeystel window(windowFolder, QStringLiteral("keystel"));
    window.LayOptionIni(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n").arg(port));
    QProcess second;
    window.Start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_TRUE(second.readAllStandardError().contains("Could not bind socket. Address and port are already in use."));

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitCode(), 0);
}

// The daemon needs no display: it links no part of Qt that draws, and at a
// clean start says only that it listens.
TEST_F(KeystelProgramTest, DaemonLinksNoQtGuiAndStartsQuietly)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), BuiltFile(QStringLiteral("keystel-server"))});
    ASSERT_TRUE(readelf.waitForFinished(15000));
    const QString needed = QString::fromLocal8Bit(readelf.readAllStandardOutput());
    EXPECT_TRUE(needed.contains(QStringLiteral("libQt6Core.so"))) << needed.toStdString();
    for (const char* library : {"libQt6Gui", "libQt6Widgets", "libGL", "libX11", "libEGL", "libsystemd"}) {
        EXPECT_FALSE(needed.contains(QString::fromLatin1(library))) << library;
    }

    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(WaitForListener(port));
    ::kill(pid_t(keystel.processId()), SIGTERM);
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitCode(), 0);
    EXPECT_EQ(QString::fromLocal8Bit(keystel.readAllStandardError()),
              QStringLiteral("门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n"));
}

} // namespace

TEST_F(KeystelProgramTest, SigtermWithCardsQueuedFinishesTheCardInProgressAndWritesNoOther)
{
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();

    // Three PMS requests at once, one room each: one card goes to the
    // encoder, the other two queue behind it.
    const QStringList rooms = {QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")};
    std::vector<std::unique_ptr<QTcpSocket>> pms;
    for (const QString& room : rooms) {
        pms.push_back(std::make_unique<QTcpSocket>());
        pms.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        ASSERT_TRUE(pms.back()->waitForConnected(5000));
        pms.back()->write(IssueCardRequest(room));
        ASSERT_TRUE(pms.back()->waitForBytesWritten(5000));
    }

    // The stop comes while the first card is in its read-back: the encoder
    // has been written once and every request has been taken in.
    bool firstInReadBack = false;
    for (int i = 0; i < 400 && !firstInReadBack; ++i) {
        firstInReadBack = SimCalls(QStringLiteral("RoomCard")).size() == 1
            && Log().count(QStringLiteral("收到消息: ")) == rooms.size();
        if (!firstInReadBack) QThread::msleep(5);
    }
    ASSERT_TRUE(firstInReadBack) << Log().toStdString();
    ::kill(pid_t(keystel.processId()), SIGTERM);
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(keystel.exitCode(), 0);

    // One card written, the counter moved once.
    EXPECT_EQ(SimCalls(QStringLiteral("RoomCard")).size(), 1);
    const QString lock = SimShown(QStringLiteral("lock"));
    const qsizetype written = rooms.indexOf(lock.mid(4));
    ASSERT_NE(written, -1) << lock.toStdString();
    QFile ini(Installed(QStringLiteral("Option.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("CurrentCardNo=2"));

    // Every PMS hears what became of its card: the one written is answered
    // "200", the refused ones are logged and answered "500".
    EXPECT_EQ(Log().count(QStringLiteral("程序正在停止,未发卡")), rooms.size() - 1) << Log().toStdString();
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        QTcpSocket& socket = *pms[i];
        while (socket.state() != QAbstractSocket::UnconnectedState && socket.waitForReadyRead(5000)) {
        }
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState) << rooms[i].toStdString();
        const QByteArray answer = socket.readAll();
        EXPECT_TRUE(answer.contains(i == written ? "<ResultCode>200</ResultCode>" : "<ResultCode>500</ResultCode>"))
            << rooms[i].toStdString() << ": " << answer.toStdString();
        EXPECT_TRUE(answer.endsWith('\0')) << rooms[i].toStdString();
    }
}
