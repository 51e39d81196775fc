// The built keystel program keeps its card ledger under faults: every card
// the encoder wrote is one the PMS was told of ("200") and one the register
// holds, and settings that cannot be read whole fail closed. Each test runs
// the installed program headless with the simulated encoder and counts the
// cards written from the encoder's own call log.

#include "ClientDb.h"
#include "EncoderSim.h"
#include "FileContents.h"
#include "InstalledKeystel.h"
#include "ProgramRequests.h"
#include "TestSupport.h"

#include "platform/TextCodec.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t OtherLoopback = 0x7F000002; // 127.0.0.2

// The encoder's calls that wrote a card.
int CardsWritten()
{
    int written = 0;
    for (const QString& call : SimCalls(QStringLiteral("RoomCard"))) {
        if (call.contains(QStringLiteral(") = 0"))) ++written;
    }
    return written;
}

// A connection that is either made within half a second or not at all: a
// program that no longer accepts must not hold the test in connect().
std::unique_ptr<TPeer> ConnectSoon(std::uint16_t port)
{
    auto peer = std::make_unique<TPeer>(0); // no connection yet
    if (peer->Socket >= 0) ::close(peer->Socket);
    peer->Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(peer->Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 && errno == EINPROGRESS) {
        pollfd waiting{peer->Socket, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&waiting, 1, 500) != 1 || ::getsockopt(peer->Socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0
            || error != 0) {
            return nullptr;
        }
    }
    return peer;
}

// Waits (up to 30 s) until the encoder has begun writing `cards` cards.
bool WaitForCardsBegun(int cards)
{
    for (int i = 0; i < 300; ++i) {
        if (SimCalls(QStringLiteral("RoomCard")).size() >= cards) return true;
        QThread::msleep(100);
    }
    return false;
}

class KeystelLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        Sim({QStringLiteral("reset")});
        Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    }

    // Option.ini with the port, records kept, and more keys of each section.
    QString Options(const QString& sysKeys = QString(), const QString& doorlockKeys = QString()) const
    {
        return QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n%2"
                              "[DoorlockOption]\r\nHotelId=12\r\nSaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n%3")
            .arg(port)
            .arg(sysKeys, doorlockKeys);
    }

    void Start(QProcess& keystel, std::function<void()> childSetup = {})
    {
        app.Start(keystel, std::move(childSetup));
        ASSERT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();
    }

    void Stop(QProcess& keystel)
    {
        ::kill(pid_t(keystel.processId()), SIGTERM);
        ASSERT_TRUE(keystel.waitForFinished(30000));
        EXPECT_EQ(keystel.exitCode(), 0);
    }

    // Starts the program with settings it must refuse: it ends for want of a
    // listener, or fails the test saying what 127.0.0.2 got from it.
    void StartRefused(QProcess& keystel)
    {
        app.Start(keystel);
        if (!keystel.waitForFinished(15000)) {
            const TReceived answer = Request(port, ReadCardRequest, OtherLoopback);
            Stop(keystel);
            FAIL() << "still running; 127.0.0.2 got: " << answer.Bytes.toStdString();
        }
    }

    // The register ids of the records, oldest first.
    QStringList Recorded(const QString& database) const
    {
        const QString text = QueryText(database, QStringLiteral("SELECT RegisterId FROM T_IssueCardRecord ORDER BY rowid"));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    int LogCount(const QString& log, const char* text) const { return int(log.count(QString::fromUtf8(text))); }

    TestFolder folder;
    TInstalledKeystel app{folder};
    std::uint16_t port = 0;
};

// Near its open-file limit the program must still have the files a card
// needs: a read-back that fails for want of a descriptor would make a
// written card look unwritten, and the PMS would be told "500".
TEST_F(KeystelLedgerTest, NearTheFileLimitNoWrittenCardIsAnswered500AndEveryAnswerIsLogged)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "not under a sanitizer: its runtime needs free descriptors";
#endif
    app.LayOptionIni(Options(QStringLiteral("ReceiveTimeout=300\r\n")));
    constexpr rlim_t FileLimit = 64;
    QProcess keystel;
    Start(keystel, [] {
        const rlimit low{FileLimit, FileLimit};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });

    // Cards queued on the encoder; while the first is being written, a
    // crowd of idle peers takes every descriptor the program lets it have.
    constexpr int Cards = 8;
    std::vector<TReceived> answers(Cards);
    std::vector<std::thread> pms;
    for (int i = 0; i < Cards; ++i) {
        pms.emplace_back([&, i] { answers[i] = Request(port, IssueCardRequest(QStringLiteral("F%1").arg(i)), 0, 120000); });
    }
    ASSERT_TRUE(WaitForCardsBegun(1));
    std::vector<std::unique_ptr<TPeer>> crowd;
    for (int i = 0; i < 80; ++i) {
        if (auto peer = ConnectSoon(port)) crowd.push_back(std::move(peer));
    }
    for (std::thread& t : pms) t.join();
    crowd.clear();

    int answered200 = 0, answered500 = 0;
    for (const TReceived& answer : answers) {
        answered200 += Answered200(answer.Bytes) ? 1 : 0;
        answered500 += Answered500(answer.Bytes) ? 1 : 0;
    }
    Stop(keystel);
    std::cout << answered200 << " answered 200, " << answered500 << " answered 500, "
              << Cards - answered200 - answered500 << " unanswered\n";

    ASSERT_LT(SimCalls().size(), 50) << "the encoder's call log is full: the count below would be short";
    EXPECT_EQ(CardsWritten(), answered200) << "a card was written that the PMS was not told of";
    EXPECT_GT(answered200, 0);
    const QString log = app.Log();
    EXPECT_EQ(LogCount(log, "房间(03)发卡成功"), answered200) << log.toStdString();
    EXPECT_EQ(LogCount(log, "房间(03)发卡失败"), answered500) << log.toStdString();
    EXPECT_EQ(LogCount(log, "打开文件数上限不足,最大连接数由512降为"), 1) << log.toStdString();
}

// A PMS that gave up on its request while it waited for the encoder gets no
// card written for it.
TEST_F(KeystelLedgerTest, RequestsWhosePmsGaveUpWhileQueuedWriteNoCard)
{
    app.LayOptionIni(Options());
    QProcess keystel;
    Start(keystel);

    // The first card holds the encoder for its 2 s read-back; four stations
    // queue behind it and give up at once.
    TReceived first;
    std::thread firstPms([&] { first = Request(port, IssueCardRequest(QStringLiteral("kept"))); });
    ASSERT_TRUE(WaitForCardsBegun(1));
    for (int i = 0; i < 4; ++i) {
        TPeer gone(port);
        ASSERT_TRUE(SendAll(gone.Socket, IssueCardRequest(QStringLiteral("gone%1").arg(i))));
    }
    firstPms.join();
    // The queue is served in order: this one comes after those that went.
    EXPECT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("next"))).Bytes));
    Stop(keystel);

    EXPECT_TRUE(Answered200(first.Bytes)) << first.Bytes.toStdString();
    EXPECT_EQ(CardsWritten(), 2) << SimCalls().join('\n').toStdString();
    const QString log = app.Log();
    EXPECT_EQ(LogCount(log, "请求方已断开连接,放弃发卡:房间03"), 4) << log.toStdString();
}

// A request that waited longer than CardWaitTimeout for the encoder is
// answered "500" without a card.
TEST_F(KeystelLedgerTest, ARequestThatWaitedLongerThanCardWaitTimeoutIsAnswered500WithoutACard)
{
    app.LayOptionIni(Options(QStringLiteral("CardWaitTimeout=1\r\n")));
    QProcess keystel;
    Start(keystel);

    TReceived first;
    std::thread firstPms([&] { first = Request(port, IssueCardRequest(QStringLiteral("first"))); });
    ASSERT_TRUE(WaitForCardsBegun(1));
    // The encoder is busy for the rest of the first card's 2 s read-back.
    const TReceived late = Request(port, IssueCardRequest(QStringLiteral("late")));
    firstPms.join();
    Stop(keystel);

    EXPECT_TRUE(Answered200(first.Bytes)) << first.Bytes.toStdString();
    EXPECT_TRUE(Answered500(late.Bytes)) << late.Bytes.toStdString();
    EXPECT_EQ(CardsWritten(), 1) << SimCalls().join('\n').toStdString();
    EXPECT_EQ(LogCount(app.Log(), "等待发卡器超过1秒,未发卡:房间03"), 1) << app.Log().toStdString();
}

// Another program holding Client.mdb delays a card's answer, but its record
// is kept and added once the database is free again.
TEST_F(KeystelLedgerTest, RecordsOfCardsIssuedWhileTheStoreIsLockedAreAddedOnceItIsFree)
{
    app.LayOptionIni(Options());
    const QString database = app.File(QStringLiteral("Client.mdb"));
    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("before"))).Bytes));

    QStringList answered;
    {
        TDirectDb other(database);
        other.Exec(QStringLiteral("BEGIN IMMEDIATE")); // holds the write lock
        for (const char* id : {"locked1", "locked2"}) {
            const TReceived answer = Request(port, IssueCardRequest(QString::fromLatin1(id)));
            EXPECT_TRUE(Answered200(answer.Bytes)) << id << ": " << answer.Bytes.toStdString();
            if (Answered200(answer.Bytes)) answered << QString::fromLatin1(id);
        }
        other.Exec(QStringLiteral("COMMIT"));
    }
    ASSERT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("after"))).Bytes));
    Stop(keystel);

    EXPECT_EQ(Recorded(database), (QStringList{QStringLiteral("before")} + answered + QStringList{QStringLiteral("after")}));
    EXPECT_EQ(QueryText(database, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(QFileInfo(database + QStringLiteral("-pending")).size(), 0);
    const QString log = app.Log();
    EXPECT_EQ(LogCount(log, "发卡记录,卡号:123456暂存待补文件"), 2) << log.toStdString();
    EXPECT_EQ(LogCount(log, "待补的发卡记录,卡号:123456已写入数据库"), 2) << log.toStdString();
}

// A card answered "200" has its record in the database's write-ahead log;
// the database is then taken from under the running program as a backup
// tool, an editor or a restore does. The record survives, and the program
// says what happened.
TEST_F(KeystelLedgerTest, ARecordSurvivesItsDatabaseBeingMovedReplacedOrDeletedWhileTheProgramRuns)
{
    const QString database = app.File(QStringLiteral("Client.mdb"));
    const QString aside = app.File(QStringLiteral("aside.mdb"));
    const auto move = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> takeAway;
        std::function<void()> putBack;
    };
    const Case cases[] = {
        {"moved away and back", [&] { move(database, aside); }, [&] { move(aside, database); }},
        {"replaced by a copy of the file", [&] {
             ASSERT_TRUE(QFile::copy(database, aside));
             move(aside, database);
         }, [] {}},
        {"deleted, an empty database put back", [&] { ASSERT_TRUE(QFile::remove(database)); },
         [&] { LayClientDb(database); }},
    };
    app.LayOptionIni(Options());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"Client.mdb", "Client.mdb-wal", "Client.mdb-shm", "Client.mdb-pending"}) {
            QFile::remove(app.File(QString::fromLatin1(file)));
        }
        for (const QString& log : QDir(app.File(QString())).entryList({QStringLiteral("*.LOG")})) {
            QFile::remove(app.File(log));
        }
        LayClientDb(database);
        QProcess keystel;
        Start(keystel);
        ASSERT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("answered"))).Bytes));
        c.takeAway();
        EXPECT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("meanwhile"))).Bytes));
        c.putBack();
        EXPECT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("later"))).Bytes));
        Stop(keystel);

        EXPECT_EQ(Recorded(database), (QStringList{QStringLiteral("answered"), QStringLiteral("meanwhile"), QStringLiteral("later")}));
        const char* const event = "Client.mdb 在运行中被移走、替换或删除,已放开原文件;尚未写回数据库文件的";
        EXPECT_EQ(LogCount(app.Log(), event), 1) << app.Log().toStdString();
        EXPECT_TRUE(QString::fromLocal8Bit(keystel.readAllStandardError()).contains(QString::fromUtf8(event)));
    }
}

// Killed while a card waits for its read-back, the program leaves a written
// card on the encoder that the PMS never heard of. The next start records
// it and names its room and number; a card that ended well is not named.
TEST_F(KeystelLedgerTest, ACardCutShortByAKillIsRecordedAndNamedAtTheNextStart)
{
    app.LayOptionIni(Options());
    const QString database = app.File(QStringLiteral("Client.mdb"));
    const char* const warning = "上次运行在发卡途中中断:房间010203的卡可能已写入,卡号:123456(发卡器上的卡);已补记发卡记录";

    QProcess first;
    Start(first);
    ASSERT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("done"))).Bytes));
    Stop(first);
    QProcess second;
    Start(second);
    TReceived cut;
    std::thread pms([&] { cut = Request(port, IssueCardRequest(QStringLiteral("cut"))); });
    ASSERT_TRUE(WaitForCardsBegun(2));
    ::kill(pid_t(second.processId()), SIGKILL);
    ASSERT_TRUE(second.waitForFinished(30000));
    pms.join();
    EXPECT_TRUE(cut.Bytes.isEmpty()) << "killed in its read-back, the card was answered: " << cut.Bytes.toStdString();
    EXPECT_EQ(CardsWritten(), 2);
    EXPECT_EQ(LogCount(app.Log(), "上次运行在发卡途中中断"), 0) << "a card that ended well was named";

    QProcess third;
    Start(third);
    Stop(third);
    EXPECT_EQ(QueryText(database, QStringLiteral("SELECT RegisterId, CardNo, RoomNo FROM T_IssueCardRecord ORDER BY rowid")),
              QStringLiteral("done|123456|010203\ncut|123456|010203"));
    EXPECT_EQ(LogCount(app.Log(), warning), 1) << app.Log().toStdString();
    const QString errors = QString::fromLocal8Bit(third.readAllStandardError());
    EXPECT_TRUE(errors.contains(QString::fromUtf8(warning))) << errors.toStdString();

    // Named once: the note is closed.
    QProcess fourth;
    Start(fourth);
    Stop(fourth);
    EXPECT_EQ(LogCount(app.Log(), "上次运行在发卡途中中断"), 1) << app.Log().toStdString();
    EXPECT_EQ(QueryText(database, QStringLiteral("SELECT count(*) FROM T_IssueCardRecord")), QStringLiteral("2"));
}

// A small file system of its own for the data folder, unmounted at the end.
class TSmallDisk {
public:
    TSmallDisk(const QString& path, int kilobytes) : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0755";
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~TSmallDisk()
    {
        if (m_mounted) ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

    // Fills the disk, then frees `kilobytes` of it again.
    bool FillLeaving(int kilobytes)
    {
        QFile filler(QDir(m_path).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        const qint64 size = QFileInfo(filler).size();
        return size > kilobytes * 1024 && filler.resize(size - kilobytes * 1024);
    }
    void Free() { QFile::remove(QDir(m_path).filePath(QStringLiteral("filler"))); }

private:
    QString m_path;
    bool m_mounted = false;
};

// With the disk nearly full the database cannot take a record; the card's
// record waits in the pending file and is added when there is room again.
TEST_F(KeystelLedgerTest, RecordsOfCardsIssuedOnAFullDiskAreAddedWhenThereIsRoomAgain)
{
    const QString data = folder.File(QStringLiteral("data"));
    TSmallDisk disk(data, 1024);
    if (!disk.Mounted()) GTEST_SKIP() << "no small file system of our own (needs root)";
    const QString database = QDir(data).filePath(QStringLiteral("Client.mdb"));
    ASSERT_TRUE(QFile::copy(app.File(QStringLiteral("Client.mdb")), database));
    SetFileBytes(QDir(data).filePath(QStringLiteral("Option.ini")), Options().toLatin1());
    qputenv("KEYSTEL_DATA_DIR", QFile::encodeName(data));
    QProcess keystel;
    Start(keystel);
    qunsetenv("KEYSTEL_DATA_DIR");
    ASSERT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("before"))).Bytes));

    ASSERT_TRUE(disk.FillLeaving(8));
    QStringList answered;
    for (const char* id : {"full1", "full2"}) {
        if (Answered200(Request(port, IssueCardRequest(QString::fromLatin1(id))).Bytes)) answered << QString::fromLatin1(id);
    }
    disk.Free();
    ASSERT_TRUE(Answered200(Request(port, IssueCardRequest(QStringLiteral("after"))).Bytes));
    Stop(keystel);
    std::cout << answered.size() << " of 2 cards answered 200 on the full disk\n";

    const QStringList logs = QDir(data).entryList({QStringLiteral("*.LOG")});
    const QString log = logs.size() == 1 ? FromAnsi(FileBytes(QDir(data).filePath(logs.first()))) : QString();
    EXPECT_EQ(Recorded(database), (QStringList{QStringLiteral("before")} + answered + QStringList{QStringLiteral("after")}))
        << log.toStdString();
    EXPECT_FALSE(answered.isEmpty()) << "no card was issued on the full disk: nothing was shown";
    EXPECT_EQ(QueryText(database, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(QFileInfo(database + QStringLiteral("-pending")).size(), 0);
}

// AllowedPeers 2048 bytes long whose cut would turn the last address
// 127.0.0.25 into 127.0.0.2.
QString AllowedPeersCutInto127002()
{
    QString list;
    while (list.size() + 12 < 2047 - 9) list += QStringLiteral("10.0.0.1, ");
    list += QString(2047 - 9 - list.size(), QLatin1Char(' '));
    return list + QStringLiteral("127.0.0.25");
}

TEST_F(KeystelLedgerTest, AnAllowedPeersListLongerThanTheReaderTakesRefusesToStart)
{
    const QString peers = AllowedPeersCutInto127002();
    ASSERT_EQ(ToAnsi(peers).left(2047).right(9), QByteArray("127.0.0.2"));
    app.LayOptionIni(Options(QStringLiteral("AllowedPeers=%1\r\n").arg(peers)));
    QProcess keystel;
    StartRefused(keystel);
    if (HasFatalFailure()) return;
    EXPECT_NE(keystel.exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(keystel.readAllStandardError()).contains(QStringLiteral("AllowedPeers")));
    EXPECT_GE(LogCount(app.Log(), "AllowedPeers 的值超过2047字节,读入时被截断,监听服务器不启动"), 1) << app.Log().toStdString();
    EXPECT_EQ(LogCount(app.Log(), "只读入前"), 0) << "the list is refused, not read cut: " << app.Log().toStdString();
}

TEST_F(KeystelLedgerTest, KeysTheProgramDoesNotKnowAreWarnedOfByNameAndSection)
{
    app.LayOptionIni(Options(QStringLiteral("AllowedPeer=127.0.0.1\r\n; a comment=1\r\n"),
                             QStringLiteral("ReceiveTimeout=5\r\nLLock=0\r\n")));
    QProcess keystel;
    Start(keystel);
    Stop(keystel);
    const QString errors = QString::fromLocal8Bit(keystel.readAllStandardError());
    const QString log = app.Log();
    for (const char* line : {"Option.ini [SysOption] AllowedPeer 不是本程序的设置项,已忽略",
                             "Option.ini [DoorlockOption] ReceiveTimeout 不是本程序的设置项,已忽略"}) {
        EXPECT_EQ(LogCount(log, line), 1) << line << "\n" << log.toStdString();
        EXPECT_TRUE(errors.contains(QString::fromUtf8(line))) << errors.toStdString();
    }
    EXPECT_EQ(LogCount(log, "不是本程序的设置项"), 2) << log.toStdString();
}

// Notepad puts a UTF-8 byte-order mark before the first section: the file
// is read as the editor meant it, and the list of peers it holds is kept.
TEST_F(KeystelLedgerTest, AnOptionIniWithAByteOrderMarkIsReadAndItsAllowedPeersKept)
{
    app.LayOptionIni(Options(QStringLiteral("AllowedPeers=127.0.0.1\r\n")));
    const QString ini = app.File(QStringLiteral("Option.ini"));
    SetFileBytes(ini, "\xEF\xBB\xBF" + FileBytes(ini));
    QProcess keystel;
    Start(keystel);
    const TReceived outside = Request(port, ReadCardRequest, OtherLoopback);
    const TReceived inside = Request(port, ReadCardRequest);
    Stop(keystel);
    EXPECT_TRUE(outside.Bytes.isEmpty()) << "127.0.0.2 got: " << outside.Bytes.toStdString();
    EXPECT_TRUE(Answered200(inside.Bytes)) << inside.Bytes.toStdString();
    EXPECT_GE(LogCount(app.Log(), "拒绝非授权地址的连接:127.0.0.2"), 1) << app.Log().toStdString();
    EXPECT_EQ(LogCount(app.Log(), "Option.ini"), 0) << "nothing to say of the file: " << app.Log().toStdString();
}

// A list of peers the program does not read, or one of two, may be the one
// the operator meant: the program does not guess, it refuses to start
// (EX_CONFIG) and says which key.
TEST_F(KeystelLedgerTest, AllowedPeersGivenTwiceOrUnderAMisspeltSectionRefusesToStart)
{
    const struct {
        const char* SysKeys;
        const char* After; // after [DoorlockOption]
        const char* Said;
    } cases[] = {
        {"AllowedPeers=127.0.0.1\r\nAllowedPeers=10.0.0.0/8\r\n", "",
         "Option.ini [SysOption] AllowedPeers 出现多次,无法确定用哪一个,监听服务器不启动"},
        {"AllowedPeers=127.0.0.1\r\n", "[SysOption]\r\nAllowedPeers=10.0.0.0/8\r\n",
         "Option.ini [SysOption] 出现多次,第二处的 AllowedPeers 未读入,监听服务器不启动"},
        {"", "[SysOptoin]\r\nAllowedPeers=127.0.0.1\r\n",
         "Option.ini [SysOptoin] 不是本程序的设置节,其中的 AllowedPeers 未读入,监听服务器不启动"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Said);
        app.LayOptionIni(Options(QString::fromLatin1(c.SysKeys), QString::fromLatin1(c.After)));
        QProcess keystel;
        StartRefused(keystel);
        if (HasFatalFailure()) return;
        EXPECT_EQ(keystel.exitCode(), 78);
        const QString errors = QString::fromLocal8Bit(keystel.readAllStandardError());
        EXPECT_TRUE(errors.contains(QStringLiteral("监听端口%1失败: ").arg(port) + QString::fromUtf8(c.Said)))
            << errors.toStdString();
        // Said once as the file's problem, once as why the listener failed.
        EXPECT_EQ(LogCount(app.Log(), c.Said), 2) << app.Log().toStdString();
    }
}

// One address holding connections open cannot keep the PMS host out, and
// refusals come to the log as a few grouped lines, not one each.
TEST_F(KeystelLedgerTest, SlowPeersOfOneAddressLeaveThePmsHostServedAndRefusalsAreGrouped)
{
    app.LayOptionIni(Options(QStringLiteral("MaxConnections=64\r\nReceiveTimeout=120\r\nAllowedPeers=127.0.0.1, 127.0.0.2\r\n")));
    QProcess keystel;
    Start(keystel);

    std::vector<std::unique_ptr<TPeer>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<TPeer>(port));
        ASSERT_GE(slow.back()->Socket, 0);
        ASSERT_TRUE(SendAll(slow.back()->Socket, "<"));
    }
    for (int i = 0; i < 30; ++i) TPeer stranger(port, 0x7F000003);
    const TReceived answer = Request(port, ReadCardRequest, OtherLoopback);
    EXPECT_TRUE(Answered200(answer.Bytes)) << "the PMS host was not served: " << answer.Bytes.toStdString();
    slow.clear();
    Stop(keystel);

    const QString log = app.Log();
    EXPECT_GE(LogCount(log, "同一地址连接数已达上限(32),已拒绝连接:127.0.0.1"), 1) << log.toStdString();
    EXPECT_LE(LogCount(log, "同一地址连接数已达上限"), 2) << log.toStdString();
    EXPECT_GE(LogCount(log, "拒绝非授权地址的连接:127.0.0.3"), 1) << log.toStdString();
    EXPECT_LE(LogCount(log, "拒绝非授权地址的连接"), 2) << log.toStdString();
}

// Bytes that are not UTF-8 reach the handler as empty text; the log says
// what came instead of an empty line. A request of text keeps its line.
TEST_F(KeystelLedgerTest, ARequestThatIsNotUtf8IsLoggedByItsLengthAndFirstBytes)
{
    app.LayOptionIni(Options());
    QProcess keystel;
    Start(keystel);
    Request(port, QByteArray("<a>\xff\xfe</a>\0", 11));
    Request(port, ReadCardRequest);
    Stop(keystel);
    const QString log = app.Log();
    EXPECT_EQ(LogCount(log, "收到消息: \r\n(不是有效的UTF-8文本,共9字节,前9字节为 3c 61 3e ff fe 3c 2f 61 3e)\r\n"), 1)
        << log.toStdString();
    EXPECT_EQ(LogCount(log, "收到消息: \r\n<Request type=\"ReadCard\"/>\r\n"), 1) << log.toStdString();
}

// A flood of long requests grows the log by a bounded amount each.
TEST_F(KeystelLedgerTest, LongRequestsAreLoggedByTheirFirst4KBAndTheirLength)
{
    app.LayOptionIni(Options());
    QProcess keystel;
    Start(keystel);
    const QByteArray longRequest = QByteArray(16000, 'x') + '\0';
    for (int i = 0; i < 20; ++i) Request(port, longRequest);
    Stop(keystel);

    const QString log = app.Log();
    EXPECT_EQ(LogCount(log, "(消息共16000字节,只记前4096字节)"), 20) << log.left(300).toStdString();
    EXPECT_LT(log.size(), 20 * (4096 + 400));
}

TEST_F(KeystelLedgerTest, DayLogsOlderThanLogKeepDaysAreRemovedAtStart)
{
    app.LayOptionIni(Options(QStringLiteral("LogKeepDays=2\r\n")));
    const QDate today = QDate::currentDate();
    const auto dayFile = [&](int daysBack) {
        return app.File(today.addDays(-daysBack).toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".LOG"));
    };
    for (const QString& file : {dayFile(1), dayFile(2), dayFile(40), app.File(QStringLiteral("notes.LOG"))}) {
        SetFileBytes(file, "old\r\n");
    }
    QProcess keystel;
    Start(keystel);
    Stop(keystel);

    EXPECT_TRUE(QFile::exists(dayFile(0)));
    EXPECT_TRUE(QFile::exists(dayFile(1)));
    EXPECT_FALSE(QFile::exists(dayFile(2)));
    EXPECT_FALSE(QFile::exists(dayFile(40)));
    EXPECT_TRUE(QFile::exists(app.File(QStringLiteral("notes.LOG"))));
}

} // namespace
