// The built keystel-server under faults a hotel network brings: peers that
// send nothing or crawl, more peers than it serves, bytes after the message,
// open files nearly used up, and the process killed in the middle of cards.
// Each test installs the program in a folder of its own and talks to it over
// loopback TCP with the simulated encoder.

#include "ClientDb.h"
#include "EncoderSim.h"
#include "FileContents.h"
#include "InstalledKeystel.h"
#include "ProgramRequests.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Every key the tests lay in Option.ini, section/key -> value. CurrentCardNo
// only ever moves forward and is checked apart.
const QMap<QString, QString> LaidKeys{
    {QStringLiteral("SysOption/Password"), QStringLiteral("Fault-7")},
    {QStringLiteral("SysOption/PolicePortNo"), QStringLiteral("18885")},
    {QStringLiteral("DoorlockOption/DoorlockType"), QStringLiteral("IC")},
    {QStringLiteral("DoorlockOption/PortName"), QStringLiteral("COM3")},
    {QStringLiteral("DoorlockOption/HotelId"), QStringLiteral("12")},
    {QStringLiteral("DoorlockOption/LLock"), QStringLiteral("0")},
    {QStringLiteral("DoorlockOption/DelayMinutes"), QStringLiteral("0")},
    {QStringLiteral("DoorlockOption/SaveDoorlockRecord"), QStringLiteral("1")},
    {QStringLiteral("DoorlockOption/UseNativeDoorlockDb"), QStringLiteral("1")},
};
constexpr int FirstCardNo = 40;

class KeystelFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    }

    // Option.ini with every laid key, the port, the first card number and
    // more [SysOption] keys.
    void LayOptions(const QString& sysKeys = QString()) const
    {
        QString sys = QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n%2").arg(port).arg(sysKeys);
        QString doorlock = QStringLiteral("[DoorlockOption]\r\nCurrentCardNo=%1\r\n").arg(FirstCardNo);
        for (auto it = LaidKeys.begin(); it != LaidKeys.end(); ++it) {
            const QString line = QStringLiteral("%1=%2\r\n").arg(it.key().section(QLatin1Char('/'), 1), it.value());
            (it.key().startsWith(QStringLiteral("SysOption/")) ? sys : doorlock) += line;
        }
        app.LayOptionIni(sys + doorlock);
    }

    // Option.ini as section/key -> value; fails the test on a line that is
    // neither a section nor a key, or on a key outside any section.
    QMap<QString, QString> OptionKeys() const
    {
        QMap<QString, QString> keys;
        QString section;
        static const QRegularExpression sectionLine(QStringLiteral("^\\[([^\\]]+)\\]$"));
        static const QRegularExpression keyLine(QStringLiteral("^([A-Za-z]+)=(.*)$"));
        for (const QString& line : FileLines(app.File(QStringLiteral("Option.ini")))) {
            if (const auto match = sectionLine.match(line); match.hasMatch()) {
                section = match.captured(1).toLower() == QStringLiteral("doorlockoption") ? QStringLiteral("DoorlockOption")
                                                                                           : match.captured(1);
            } else if (const auto key = keyLine.match(line); key.hasMatch() && !section.isEmpty()) {
                keys.insert(section + QLatin1Char('/') + key.captured(1), key.captured(2));
            } else {
                ADD_FAILURE() << "Option.ini line not understood: " << line.toStdString();
            }
        }
        return keys;
    }

    // Checks that Option.ini holds every laid key with its value and a card
    // counter at or past `atLeast`; gives the counter.
    int CheckOptionsKept(int atLeast) const
    {
        const QMap<QString, QString> keys = OptionKeys();
        for (auto it = LaidKeys.begin(); it != LaidKeys.end(); ++it) {
            EXPECT_EQ(keys.value(it.key(), QStringLiteral("<missing>")), it.value()) << it.key().toStdString();
        }
        EXPECT_EQ(keys.value(QStringLiteral("SysOption/DoorlockPortNo")), QString::number(port));
        bool number = false;
        const int counter = keys.value(QStringLiteral("DoorlockOption/CurrentCardNo")).toInt(&number);
        EXPECT_TRUE(number) << "CurrentCardNo is missing or not a number";
        EXPECT_GE(counter, atLeast) << "the card counter went back";
        return counter;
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

    // A ReadCard answered "200", tried again for a while: the server frees
    // a connection's place shortly after its peer went.
    bool ServesReadCard() const
    {
        for (int i = 0; i < 100; ++i) {
            if (Answered200(Request(port, ReadCardRequest).Bytes)) return true;
            QThread::msleep(100);
        }
        return false;
    }

    // How many times the log holds the line.
    int LogCount(const char* line) const { return int(app.Log().count(QString::fromUtf8(line))); }

    TestFolder folder;
    TInstalledKeystel app{folder};
    std::uint16_t port = 0;
};

TEST_F(KeystelFaultTest, SilentAndSlowPeersAreClosedAfterTheReceiveTimeoutWhileOthersAreServed)
{
    LayOptions(QStringLiteral("ReceiveTimeout=2\r\n"));
    QProcess keystel;
    Start(keystel);

    TPeer silent(port);
    TPeer slow(port);
    ASSERT_GE(silent.Socket, 0);
    ASSERT_GE(slow.Socket, 0);
    EXPECT_TRUE(Answered200(Request(port, ReadCardRequest).Bytes)) << "a ReadCard beside them was not served";

    // One byte a second, never a whole message, until the server closes.
    TReceived slowEnd;
    for (int second = 0; second < 30 && slowEnd.End == TConnectionEnd::StillOpen; ++second) {
        if (!SendAll(slow.Socket, "<")) break;
        slowEnd = ReceiveUntilEnd(slow.Socket, 1000);
    }
    EXPECT_EQ(slowEnd.End, TConnectionEnd::EndOfFile);
    EXPECT_TRUE(slowEnd.Bytes.isEmpty()) << slowEnd.Bytes.toStdString();

    const TReceived silentEnd = ReceiveUntilEnd(silent.Socket);
    EXPECT_EQ(silentEnd.End, TConnectionEnd::EndOfFile);
    EXPECT_TRUE(silentEnd.Bytes.isEmpty()) << silentEnd.Bytes.toStdString();

    Stop(keystel);
    EXPECT_EQ(LogCount("接收超时(2秒),连接已关闭:127.0.0.1"), 2) << app.Log().toStdString();
}

TEST_F(KeystelFaultTest, APeerBeyondTheCapIsClosedAtOnceAndServiceResumesWhenThePlacesFree)
{
    constexpr int Cap = 3;
    LayOptions(QStringLiteral("MaxConnections=%1\r\nReceiveTimeout=120\r\n").arg(Cap));
    QProcess keystel;
    Start(keystel);
    ASSERT_TRUE(ServesReadCard());

    // The ReadCard that showed the server up may still hold its place for a
    // moment (its lingering close) on a busy machine: then one of the idle
    // peers is the one refused and the extra one is served. Every round checks
    // the cap; rounds are tried again until the extra peer is the refused one.
    bool extraRefused = false;
    for (int round = 0; round < 10 && !extraRefused; ++round) {
        std::vector<std::unique_ptr<TPeer>> idle;
        for (int i = 0; i < Cap; ++i) {
            idle.push_back(std::make_unique<TPeer>(port));
            ASSERT_GE(idle.back()->Socket, 0);
        }
        // The one too many: accepted, then end of file without a byte, not a wait.
        TPeer extra(port);
        ASSERT_GE(extra.Socket, 0);
        ASSERT_TRUE(SendAll(extra.Socket, ReadCardRequest));
        const TReceived extraEnd = ReceiveUntilEnd(extra.Socket);
        ASSERT_EQ(extraEnd.End, TConnectionEnd::EndOfFile);
        extraRefused = extraEnd.Bytes.isEmpty();
        if (!extraRefused) {
            int idleRefused = 0;
            for (const auto& peer : idle) {
                const TReceived idleEnd = ReceiveUntilEnd(peer->Socket, 300);
                if (idleEnd.End == TConnectionEnd::EndOfFile && idleEnd.Bytes.isEmpty()) ++idleRefused;
            }
            ASSERT_EQ(idleRefused, 1) << "the extra peer was served beside " << Cap << " idle peers";
        }
        idle.clear();
        if (!extraRefused) QThread::msleep(300);
    }
    EXPECT_TRUE(extraRefused) << "the peer beyond the cap was never the refused one";
    EXPECT_TRUE(ServesReadCard()) << "no service after the idle peers went";

    Stop(keystel);
    // At least one line: on a busy machine the served ReadCard's place may
    // not be free yet when the idle peers come, so one of them may be the
    // refused one and the stop then reports the refusals not yet logged.
    EXPECT_GE(LogCount("连接数已达上限(3),已拒绝连接:127.0.0.1"), 1) << app.Log().toStdString();
}

TEST_F(KeystelFaultTest, BytesAfterTheMessageOrTooManyBytesEndInEndOfFileNeverAReset)
{
    LayOptions();
    QProcess keystel;
    Start(keystel);

    const struct {
        const char* Case;
        QByteArray Bytes;
        bool Answered;
    } cases[] = {
        {"CR LF after the zero byte", ReadCardRequest + "\r\n", true},
        {"4 KB after the zero byte", ReadCardRequest + QByteArray(4096, 'x'), true},
        {"a second message after the first", ReadCardRequest + ReadCardRequest, true},
        {"16385 bytes without a zero byte", QByteArray(16385, 'x'), false},
        {"16385 bytes, then the zero byte", QByteArray(16385, 'x') + '\0' + "\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        TPeer peer(port);
        ASSERT_GE(peer.Socket, 0);
        ASSERT_TRUE(SendAll(peer.Socket, c.Bytes));
        const TReceived end = ReceiveUntilEnd(peer.Socket);
        EXPECT_EQ(end.End, TConnectionEnd::EndOfFile);
        if (c.Answered) {
            // The answer to the first message only, whole.
            EXPECT_TRUE(Answered200(end.Bytes)) << end.Bytes.toStdString();
            EXPECT_EQ(end.Bytes.count("<DoorResponse>"), 1) << end.Bytes.toStdString();
            EXPECT_TRUE(end.Bytes.endsWith('\0'));
        } else {
            EXPECT_TRUE(end.Bytes.isEmpty()) << end.Bytes.toStdString();
        }
    }
    EXPECT_TRUE(ServesReadCard());
    Stop(keystel);
}

// The open-file limit of the child, soft and hard alike, so that the
// program's own raise to the hard limit cannot lift it.
constexpr rlim_t LowFileLimit = 128;

int OpenFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

TEST_F(KeystelFaultTest, CardsIssuedWithOpenFilesNearlyUsedUpLoseNoSettingAndServiceResumes)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime needs descriptors of its own (UBSan checks a
    // vtable's memory through a pipe): with none left it reports faults that
    // are not there and ends the program. The plain build runs this test.
    GTEST_SKIP() << "not under a sanitizer: its runtime needs free descriptors";
#endif
    LayOptions(QStringLiteral("ReceiveTimeout=120\r\n"));
    QProcess keystel;
    Start(keystel, [] {
        const rlimit low{LowFileLimit, LowFileLimit};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    ASSERT_TRUE(ServesReadCard());

    // Idle peers take all but a few of the files left.
    const int headroom = 3;
    const int toHold = int(LowFileLimit) - OpenFiles(keystel.processId()) - headroom;
    ASSERT_GT(toHold, 0) << "the program alone uses " << OpenFiles(keystel.processId()) << " files";
    std::vector<std::unique_ptr<TPeer>> idle;
    for (int i = 0; i < toHold; ++i) idle.push_back(std::make_unique<TPeer>(port));
    for (int i = 0; i < 100 && OpenFiles(keystel.processId()) < int(LowFileLimit) - headroom; ++i) QThread::msleep(50);

    // A PMS station issues cards while a scanner connects and goes at once,
    // so that the last free files come and go under the cards' feet.
    std::atomic<bool> stationDone{false};
    std::thread scanner([&] {
        while (!stationDone) TPeer probe(port);
    });
    int issued = 0;
    const int cards = 6;
    for (int card = 0; card < cards; ++card) {
        if (Answered200(Request(port, IssueCardRequest(QStringLiteral("S-%1").arg(card))).Bytes)) ++issued;
    }
    stationDone = true;
    scanner.join();
    std::cout << issued << " of " << cards << " cards issued under the low file limit\n";

    idle.clear();
    CheckOptionsKept(FirstCardNo + issued);
    bool served = false;
    for (int i = 0; i < 20 && !served; ++i) {
        served = Answered200(Request(port, IssueCardRequest(QStringLiteral("after"))).Bytes);
        if (!served) QThread::msleep(200);
    }
    EXPECT_TRUE(served) << "no card issued after the idle peers went";
    Stop(keystel);
    CheckOptionsKept(FirstCardNo + issued + 1);
}

TEST_F(KeystelFaultTest, KilledAtRandomMomentsOfACardStreamItLosesNothing)
{
    LayOptions();
    const unsigned seed = std::random_device{}();
    std::cout << "seed " << seed << "\n";
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    // Anywhere in the first two cards (each waits 2 s for its read-back).
    std::uniform_int_distribution<int> killAfterMs(0, 4500);

    int counter = FirstCardNo;
    QStringList answered200; // every RegisterId answered "200" so far
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QProcess keystel;
        Start(keystel);

        std::atomic<bool> killed{false};
        std::mutex answeredLock;
        QStringList roundAnswered;
        std::thread stream([&] {
            for (int card = 0; !killed; ++card) {
                const QString registerId = QStringLiteral("K%1-%2").arg(round).arg(card);
                const TReceived answer = Request(port, IssueCardRequest(registerId));
                if (Answered200(answer.Bytes)) {
                    std::lock_guard lock(answeredLock);
                    roundAnswered << registerId;
                } else if (answer.End != TConnectionEnd::EndOfFile || !answer.Bytes.isEmpty()) {
                    if (!killed) ADD_FAILURE() << registerId.toStdString() << " answered " << answer.Bytes.toStdString();
                }
            }
        });
        QThread::msleep(killAfterMs(random));
        killed = true;
        ::kill(pid_t(keystel.processId()), SIGKILL);
        EXPECT_TRUE(keystel.waitForFinished(30000));
        stream.join();

        answered200 << roundAnswered;
        counter = CheckOptionsKept(counter + int(roundAnswered.size()));
        EXPECT_EQ(QueryText(app.File(QStringLiteral("Client.mdb")), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        const QString recorded =
            QueryText(app.File(QStringLiteral("Client.mdb")), QStringLiteral("SELECT RegisterId FROM T_IssueCardRecord"));
        // Once each: a start after a kill between cards finds the last
        // card's record and adds none.
        for (const QString& registerId : roundAnswered) {
            EXPECT_EQ(recorded.split(QLatin1Char('\n')).count(registerId), 1) << registerId.toStdString() << " has no record or two";
        }
        if (HasFailure()) break;
    }
    std::cout << answered200.size() << " cards answered 200 over the rounds\n";
}

} // namespace
