// The built keystel-server's console under a client that spends all it can:
// the largest bodies and heads, slow and idle connections, many large log
// reads at once, and connections that would take the card files'
// descriptors. Each is refused or answered within its limits, the server's
// memory grows by less than 64 MB, the console still answers a plain
// request, and the PMS port answers a card request all along.

#include "EncoderSim.h"
#include "FileContents.h"
#include "InstalledKeystel.h"
#include "ProgramRequests.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

constexpr qint64 MB = 1024 * 1024;
constexpr const char* Password = "Limits-7";
// Connections from these loopback addresses stand for other hosts.
constexpr std::uint32_t Operator = 0x7F000001;     // 127.0.0.1
constexpr std::uint32_t SlowHost = 0x7F000002;     // 127.0.0.2
constexpr std::uint32_t IdleHost = 0x7F000003;     // 127.0.0.3

// A kilobyte's worth of a process's status line ("VmHWM:  1234 kB").
qint64 StatusKb(qint64 pid, const char* field)
{
    const QString status = QString::fromLatin1(FileBytes(QStringLiteral("/proc/%1/status").arg(pid)));
    const QRegularExpression line(QStringLiteral("\\n%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    return line.match(status).captured(1).toLongLong();
}

int Status(const QByteArray& answer)
{
    if (!answer.startsWith("HTTP/1.1 ")) return 0;
    return answer.mid(9, 3).toInt();
}

class ConsoleLimitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        consolePort = FreePort();
        Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    }

    void Start(std::function<void()> childSetup = {})
    {
        app.LayOptionIni(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\nConsolePort=%2\r\nPassword=%3\r\n"
                                        "[DoorlockOption]\r\nDoorlockType=IC\r\nPortName=COM3\r\nHotelId=12\r\n"
                                        "CurrentCardNo=40\r\nSaveDoorlockRecord=1\r\nUseNativeDoorlockDb=1\r\n")
                             .arg(port)
                             .arg(consolePort)
                             .arg(QLatin1String(Password)));
        app.Start(keystel, std::move(childSetup));
        ASSERT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();
        ASSERT_TRUE(WaitForListener(consolePort)) << keystel.readAllStandardError().toStdString();
        ASSERT_EQ(Status(Get("/healthz")), 200);
        startRssKb = StatusKb(keystel.processId(), "VmRSS");
    }

    void TearDown() override
    {
        if (keystel.state() == QProcess::NotRunning) return;
        ::kill(pid_t(keystel.processId()), SIGTERM);
        EXPECT_TRUE(keystel.waitForFinished(30000));
    }

    // The server's memory at its highest so far, less what it held after
    // the start, grew by less than 64 MB. Under a sanitizer the program
    // keeps shadow memory and (AddressSanitizer) up to 256 MB of freed
    // blocks in quarantine, so there the figure is printed, not checked.
    void ExpectBoundedGrowth() const
    {
        const qint64 growthMb = (StatusKb(keystel.processId(), "VmHWM") - startRssKb) / 1024;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        std::cout << "memory grew by " << growthMb << " MB (not checked under a sanitizer)\n";
#else
        EXPECT_LT(growthMb, 64);
#endif
    }

    QByteArray Head(const char* method, const QByteArray& target, const QByteArray& more = {}) const
    {
        return QByteArray(method) + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(consolePort)
            + "\r\nConnection: close\r\n" + more;
    }

    // One plain request with its answer.
    QByteArray Get(const QByteArray& target, std::uint32_t source = 0, const QByteArray& more = {}) const
    {
        return Request(consolePort, Head("GET", target, more) + "\r\n", source).Bytes;
    }

    // Logs in: the session's cookie and token as header lines.
    QByteArray Login() const
    {
        const QByteArray body = QByteArray(R"({"password": ")") + Password + "\"}";
        const QByteArray answer = Request(consolePort, Head("POST", "/api/login", "Content-Type: application/json\r\nContent-Length: "
                                                                + QByteArray::number(body.size()) + "\r\n\r\n")
                                                           + body)
                                      .Bytes;
        EXPECT_EQ(Status(answer), 200) << answer.toStdString();
        const QByteArray cookie = QRegularExpression(QStringLiteral("Set-Cookie: ([^;\\r]+)"))
                                      .match(QString::fromLatin1(answer))
                                      .captured(1)
                                      .toLatin1();
        const QByteArray csrf = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4))
                                    .object()
                                    .value(QStringLiteral("csrf"))
                                    .toString()
                                    .toLatin1();
        return "Cookie: " + cookie + "\r\nX-CSRF-Token: " + csrf + "\r\n";
    }

    // A PMS request's answer, tried again while the connection is closed
    // unanswered: a connection's place is free shortly after its peer went
    // (under a low open-file limit the PMS port may serve one at a time).
    QByteArray PmsAnswer(const QByteArray& request) const
    {
        for (int i = 0; i < 50; ++i) {
            const TReceived answer = Request(port, request);
            if (!answer.Bytes.isEmpty()) return answer.Bytes;
            QThread::msleep(100);
        }
        return {};
    }
    bool ServesReadCard() const { return Answered200(PmsAnswer(ReadCardRequest)); }

    // A plain request answered 200, tried again for a while: a connection's
    // place is free shortly after its peer saw it closed, not at once.
    bool ServesHealthz(std::uint32_t source) const
    {
        for (int i = 0; i < 20; ++i) {
            if (Status(Request(consolePort, Head("GET", "/healthz") + "\r\n", source, 5000).Bytes) == 200) return true;
            QThread::msleep(100);
        }
        return false;
    }

    TestFolder folder;
    TInstalledKeystel app{folder};
    QProcess keystel;
    std::uint16_t port = 0;
    std::uint16_t consolePort = 0;
    qint64 startRssKb = 0;
};

// Sends the head, then `total` bytes made of `piece` over and over, then
// the tail, reading all the while: an answer that comes before the whole
// request stops the sending. Gives what came back until the server closed.
TReceived SendLarge(std::uint16_t port, const QByteArray& head, const QByteArray& piece, qint64 total, const QByteArray& tail)
{
    TPeer peer(port);
    if (peer.Socket < 0 || !SendAll(peer.Socket, head)) return {{}, TConnectionEnd::OtherError};
    bool answered = false;
    for (qint64 sent = 0; sent < total && !answered;) {
        pollfd waiting{peer.Socket, POLLIN | POLLOUT, 0};
        if (::poll(&waiting, 1, 30000) <= 0) break;
        answered = waiting.revents & (POLLIN | POLLHUP | POLLERR);
        if (!answered) {
            const ssize_t n = ::send(peer.Socket, piece.constData(), std::size_t(piece.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) break;
            if (n > 0) sent += n;
        }
    }
    if (!answered) SendAll(peer.Socket, tail);
    return ReceiveUntilEnd(peer.Socket);
}

TEST_F(ConsoleLimitsTest, LargeBodiesAndHeadsAreRefusedEarlyInBoundedMemory)
{
    Start();
    const QByteArray post = Head("POST", "/api/login", "Content-Type: application/json\r\n");
    QByteArray headerLines;
    for (int i = 0; i < 1000; ++i) headerLines += "X-Line-" + QByteArray::number(i) + ": x\r\n";
    QByteArray ranges = "Range: bytes=0-";
    for (int i = 0; i < 1500; ++i) ranges += ",0-";

    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    const struct {
        const char* Case;
        QByteArray Head;
        QByteArray Piece; // sent over and over, up to Total bytes
        qint64 Total;
        QByteArray Tail;
        int Status;
    } cases[] = {
        {"a chunked body of 256 MB", post + "Transfer-Encoding: chunked\r\n\r\n", chunk, 256 * MB, "0\r\n\r\n", 413},
        {"a body of 256 MB by Content-Length", post + "Content-Length: 268435456\r\n\r\n", QByteArray(0x10000, 'x'),
         256 * MB, {}, 413},
        {"a body of 64 MB without a length", post + "Transfer-Encoding: gzip\r\n\r\n", QByteArray(0x10000, 'x'), 64 * MB, {}, 501},
        {"a compressed body", post + "Content-Encoding: gzip\r\nContent-Length: 10\r\n\r\n", QByteArray(10, 'x'), 10, {}, 415},
        {"100000 header lines", Head("GET", "/healthz"), headerLines, 100 * headerLines.size(), "\r\n", 431},
        {"100 header lines", Head("GET", "/healthz") + headerLines.left(headerLines.indexOf("X-Line-100:")) + "\r\n", {}, 0, {}, 431},
        {"a header line of 64 MB", Head("GET", "/healthz", "X-Long: "), QByteArray(0x10000, 'x'), 64 * MB, "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const TReceived answer = SendLarge(consolePort, c.Head, c.Piece, c.Total, c.Tail);
        EXPECT_EQ(Status(answer.Bytes), c.Status) << answer.Bytes.left(300).toStdString();
        EXPECT_TRUE(answer.Bytes.contains("\r\nConnection: close\r\n")) << answer.Bytes.left(300).toStdString();
        EXPECT_TRUE(ServesReadCard());
    }
    // Ranges are not served: one range or many, the page comes whole, once.
    const QByteArray page = Get("/");
    const QByteArray ranged = Get("/", 0, ranges + "\r\n");
    EXPECT_EQ(Status(ranged), 200);
    EXPECT_EQ(ranged.size(), page.size());

    EXPECT_EQ(Status(Get("/healthz")), 200);
    ExpectBoundedGrowth();
    const QByteArray metrics = Get("/metrics");
    for (const char* reason : {"body", "head", "headers", "encoding"}) {
        EXPECT_FALSE(metrics.contains(QByteArray("keystel_console_refused_total{reason=\"") + reason + "\"} 0\n"))
            << reason << '\n' << metrics.toStdString();
    }
}

TEST_F(ConsoleLimitsTest, SlowAndIdleConnectionsCannotShutTheConsoleOut)
{
    Start();
    // Idle connections from another host, first: those beyond what one host
    // may hold are closed at once, unread. Opened before the slow senders so
    // that the host's own cap refuses them, not the console's whole cap,
    // which the start's last connection may still hold a place of while its
    // thread (at a lower priority) finishes.
    constexpr int Idle = 40;
    std::vector<std::unique_ptr<TPeer>> idle;
    for (int i = 0; i < Idle; ++i) {
        idle.push_back(std::make_unique<TPeer>(consolePort, IdleHost));
        ASSERT_GE(idle.back()->Socket, 0);
    }

    // Slow senders, each trickling a request's head a byte a second: one
    // fewer than one host may hold, so that with the idle host's places one
    // is left for the operator (httplib's own pool had eight threads).
    constexpr int Slow = 7;
    std::vector<std::unique_ptr<TPeer>> slow;
    for (int i = 0; i < Slow; ++i) {
        slow.push_back(std::make_unique<TPeer>(consolePort, SlowHost));
        ASSERT_GE(slow.back()->Socket, 0);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        const QByteArray head = Head("GET", "/healthz") + QByteArray(1000, 'x');
        for (int at = 0; trickling && at < head.size(); ++at) {
            for (auto& peer : slow) SendAll(peer->Socket, head.mid(at, 1));
            for (int tenth = 0; tenth < 10 && trickling; ++tenth) QThread::msleep(100);
        }
    });
    // The operator and the PMS are served beside them all.
    EXPECT_TRUE(ServesHealthz(Operator));
    EXPECT_TRUE(ServesReadCard());

    // Each slow sender is cut off by the request's time limit, the idle
    // ones too: end of file, after a 408 or nothing.
    for (auto& peer : slow) {
        const TReceived end = ReceiveUntilEnd(peer->Socket);
        EXPECT_EQ(end.End, TConnectionEnd::EndOfFile);
        EXPECT_TRUE(end.Bytes.isEmpty() || Status(end.Bytes) == 408) << end.Bytes.toStdString();
    }
    trickling = false;
    trickle.join();
    int closedUnread = 0;
    for (auto& peer : idle) {
        const TReceived end = ReceiveUntilEnd(peer->Socket);
        EXPECT_EQ(end.End, TConnectionEnd::EndOfFile);
        EXPECT_TRUE(end.Bytes.isEmpty()) << end.Bytes.toStdString();
        closedUnread += end.End == TConnectionEnd::EndOfFile;
    }
    EXPECT_EQ(closedUnread, Idle);

    EXPECT_TRUE(ServesHealthz(SlowHost));
    EXPECT_TRUE(ServesHealthz(IdleHost));
    ExpectBoundedGrowth();
    const QByteArray metrics = Get("/metrics");
    EXPECT_FALSE(metrics.contains("keystel_console_refused_total{reason=\"peer_cap\"} 0\n")) << metrics.toStdString();
    EXPECT_FALSE(metrics.contains("keystel_console_refused_total{reason=\"time\"} 0\n")) << metrics.toStdString();
}

TEST_F(ConsoleLimitsTest, ManyLargeLogReadsAtOnceStayInBoundedMemory)
{
    // A day's log of 96 MB, beside today's.
    {
        QFile log(app.File(QStringLiteral("20240501.LOG")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        QByteArray lines;
        for (int i = 0; i < 10000; ++i) lines += "2024-05-01 10:00:00 a line of the log, numbered " + QByteArray::number(i) + "\r\n";
        while (log.size() < 96 * MB) ASSERT_GT(log.write(lines), 0);
        ASSERT_TRUE(log.write("the last line\r\n") > 0);
    }
    Start();
    const QByteArray session = Login();

    // Rounds of eight readers at once, from the start and from the end,
    // while the PMS asks for cards.
    std::atomic<bool> reading{true};
    std::atomic<int> cardsServed{0};
    std::atomic<int> cardsAsked{0};
    std::thread pms([&] {
        while (reading) {
            ++cardsAsked;
            if (ServesReadCard()) ++cardsServed;
        }
    });
    for (int round = 0; round < 4; ++round) {
        std::vector<std::future<QByteArray>> readers;
        for (int i = 0; i < 8; ++i) {
            const QByteArray target = i % 2 ? "/api/log?day=20240501" : "/api/log?day=20240501&from=0";
            // From two hosts: one host's places are fewer than eight.
            const std::uint32_t host = i < 4 ? Operator : SlowHost;
            readers.push_back(std::async(std::launch::async, [&, target, host] { return Get(target, host, session); }));
        }
        for (int i = 0; i < 8; ++i) {
            const QByteArray answer = readers[std::size_t(i)].get();
            EXPECT_EQ(Status(answer), 200) << answer.left(300).toStdString();
            const QJsonObject json = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
            EXPECT_FALSE(json.value(QStringLiteral("lines")).toArray().isEmpty());
            if (i % 2) {
                EXPECT_EQ(json.value(QStringLiteral("lines")).toArray().last().toString(), QStringLiteral("the last line"));
            }
        }
    }
    reading = false;
    pms.join();
    EXPECT_EQ(cardsServed.load(), cardsAsked.load());
    EXPECT_GT(cardsAsked.load(), 0);
    ExpectBoundedGrowth();
    EXPECT_EQ(Status(Get("/healthz")), 200);
}

// The open-file limit of the child, soft and hard alike.
constexpr rlim_t LowFileLimit = 128;

int OpenFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

TEST_F(ConsoleLimitsTest, ConsoleConnectionsLeaveTheCardsTheirDescriptors)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' runtime needs descriptors of its own; the plain build
    // runs this test.
    GTEST_SKIP() << "not under a sanitizer: its runtime needs free descriptors";
#endif
    Start([] {
        const rlimit low{LowFileLimit, LowFileLimit};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });
    ASSERT_TRUE(ServesReadCard());

    // Idle console connections from many hosts, as many as would take every
    // descriptor left.
    std::vector<std::unique_ptr<TPeer>> idle;
    for (int i = 0; i < int(LowFileLimit); ++i) {
        idle.push_back(std::make_unique<TPeer>(consolePort, 0x7F000010 + std::uint32_t(i % 32)));
    }
    for (int i = 0; i < 40 && OpenFiles(keystel.processId()) < int(LowFileLimit) - 3; ++i) QThread::msleep(50);

    int issued = 0;
    const int cards = 4;
    for (int card = 0; card < cards; ++card) {
        const QByteArray answer = PmsAnswer(IssueCardRequest(QStringLiteral("C-%1").arg(card)));
        EXPECT_TRUE(Answered200(answer)) << answer.toStdString();
        issued += Answered200(answer);
    }
    EXPECT_EQ(issued, cards);
    idle.clear();
    EXPECT_EQ(Status(Get("/healthz")), 200);
}

} // namespace
