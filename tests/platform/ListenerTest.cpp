// The listener over real loopback sockets, with executors written here.
#include "platform/Errors.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Generous: only a broken listener ever waits this long.
constexpr auto Patience = 30s;

// What the executors saw, in order; tests wait for it to fill up.
class Recorder {
public:
    // The event is stored under the lock and the waiters are woken after it is released, so a
    // woken waiter can take the lock at once. Executors call this from their own threads.
    void Add(const QString& event)
    {
        {
            std::lock_guard lock(m_lock);
            m_events.push_back(event);
        }
        m_changed.notify_all();
    }
    // The first n events, or fewer when they do not come in time.
    std::vector<QString> WaitFor(std::size_t n)
    {
        std::unique_lock lock(m_lock);
        // The predicate form returns once n events are there or Patience runs out. The whole
        // vector is returned, so it may hold fewer or more than n; callers compare its size or
        // contents.
        m_changed.wait_for(lock, Patience, [&] { return m_events.size() >= n; });
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    // Events are kept in arrival order; tests that expect more than one event depend on this
    // order.
    std::vector<QString> m_events;
};

// Reads one message, records it (or the error) and answers its length.
TTcpListener::Executor Echo(Recorder& recorder)
{
    // The recorder is captured by reference, so it must outlive every worker thread of the
    // listener. The tests declare it before the listener, which makes it the last of the two to be
    // destroyed.
    return [&recorder](TConnection& connection) {
        try {
            // A message longer than MaxRequestBytes, a close, or a timeout throws here. Only then
            // is the error text recorded, which is what the refusal tests compare.
            const QByteArray message = connection.ReadMessage(MaxRequestBytes);
            recorder.Add(QStringLiteral("message %1").arg(message.size()));
            // The answer contains 答, so it is sent as more bytes than characters; Answer() builds
            // the same bytes.
            SendAnswer(connection, QStringLiteral("got %1 答").arg(message.size()));
        } catch (const EKeystelError& e) {
            recorder.Add(QStringLiteral("error %1").arg(e.Message()));
            // The error is thrown on, so the listener handles the failing connection just as it
            // would without the recorder.
            throw;
        }
    };
}

// A blocking client socket to 127.0.0.1, from 127.0.0.1 unless another
// loopback source address is given.
class Client {
public:
    // SO_RCVTIMEO of Patience makes a recv that gets nothing fail with EAGAIN instead of blocking
    // forever. ReadToClose reports this as TimedOut.
    explicit Client(std::uint16_t port, const char* source = nullptr)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval timeout{int(Patience.count()), 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // Tests of a stopped listener expect this to be false.
        Connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // After Close, m_socket is -1, and close(-1) only fails with EBADF.
    ~Client() { ::close(m_socket); }

    // send may take only part of the bytes, so the loop moves on by what was sent until nothing is
    // left.
    void Send(const QByteArray& bytes)
    {
        const char* data = bytes.constData();
        std::size_t left = std::size_t(bytes.size());
        while (left > 0) {
            const ssize_t sent = ::send(m_socket, data, left, MSG_NOSIGNAL);
            if (sent <= 0) return; // the server has closed: what it sent is still readable
            data += sent;
            left -= std::size_t(sent);
        }
    }
    // The number is reset so that the destructor cannot close a descriptor the system has since
    // given to another socket.
    void Close()
    {
        ::close(m_socket);
        m_socket = -1;
    }
    // Everything until the server closes the connection (an orderly close or
    // a reset both count as closed; Reset tells which).
    QByteArray ReadToClose()
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            // recv returns 0 at an orderly close, which leaves both flags false.
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (got > 0) {
                all.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            // errno is looked at only when recv failed. EAGAIN or EWOULDBLOCK here means
            // SO_RCVTIMEO expired.
            TimedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            Reset = got < 0 && errno == ECONNRESET;
            return all;
        }
    }

    // TimedOut and Reset describe the last ReadToClose; both are false before the first call.
    bool Connected = false;
    bool TimedOut = false;
    bool Reset = false;

private:
    int m_socket = -1;
};

// The expected reply to a request of `length` bytes. For example, Answer(3) is "got 3 ", then the
// three UTF-8 bytes of 答, then a closing zero byte.
QByteArray Answer(int length)
{
    QByteArray bytes = QStringLiteral("got %1 答").arg(length).toUtf8();
    bytes.append('\0');
    return bytes;
}

} // namespace

// The limit counts only the bytes before the zero byte: 16384 is served and 16385 is refused. The
// last case sends no zero byte at all and must be refused once the limit is passed.
TEST(Listener, MessageLimitIs16384BytesBeforeTheZeroByte)
{
    const struct {
        int Length;
        bool Terminated;
        bool Served;
    } cases[] = {
        {0, true, true},
        {1, true, true},
        {16384, true, true},
        {16385, true, false},
        {40000, true, false},
        {16385, false, false}, // no zero byte at all: refused without waiting for one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Length << (c.Terminated ? " + zero byte" : " without zero byte"));
        Recorder recorder;
        TTcpListener listener(Echo(recorder));
        // Port 0 lets the system choose a free port, which Port() then reports.
        listener.Start(0);
        Client client(listener.Port());
        ASSERT_TRUE(client.Connected);
        QByteArray request(c.Length, 'a');
        if (c.Terminated) request.append('\0');
        client.Send(request);
        const QByteArray answer = client.ReadToClose();
        EXPECT_FALSE(client.TimedOut);
        EXPECT_FALSE(client.Reset) << "a refused message must end in end of file, not a reset";
        // One connection means exactly one executor run, whether it succeeds or fails.
        const std::vector<QString> events = recorder.WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        if (c.Served) {
            EXPECT_EQ(events[0], QStringLiteral("message %1").arg(c.Length));
            EXPECT_EQ(answer, Answer(c.Length));
        } else {
            // A refused message reaches the executor only as this error, and the peer gets no
            // bytes.
            EXPECT_EQ(events[0], QStringLiteral("error Max line length exceeded."));
            EXPECT_TRUE(answer.isEmpty());
        }
    }
}

TEST(Listener, MessageContentArrivesUnchanged)
{
    // The executor thread sets the promise. The test waits with a time limit, so a listener that
    // never calls the executor fails the test instead of hanging it.
    std::promise<QByteArray> received;
    TTcpListener listener([&](TConnection& connection) { received.set_value(connection.ReadMessage(MaxRequestBytes)); });
    listener.Start(0);
    // The request mixes multi-byte UTF-8, a control byte and a lone 0x80 that is not valid UTF-8.
    // All of them must arrive byte for byte.
    const QByteArray request = QStringLiteral("<R>门锁\x01\xff</R>").toUtf8() + QByteArray("\x80\x7f", 2);
    Client client(listener.Port());
    // The zero byte is added only on the wire. ReadMessage returns the bytes before it, so the
    // expected value is `request` without it.
    client.Send(request + '\0');
    auto message = received.get_future();
    ASSERT_EQ(message.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(message.get(), request);
}

TEST(Listener, BytesAfterTheZeroByteAreNeverRead)
{
    // The executor reads twice: the second read finds exactly what followed
    // the first zero byte, so the first read took nothing beyond it.
    Recorder recorder;
    TTcpListener listener([&](TConnection& connection) {
        recorder.Add(QString::fromUtf8(connection.ReadMessage(MaxRequestBytes)));
        recorder.Add(QString::fromUtf8(connection.ReadMessage(MaxRequestBytes)));
    });
    listener.Start(0);
    Client client(listener.Port());
    // 13 bytes: "first" plus its zero byte is 6, and "second" plus its zero byte is 7.
    client.Send(QByteArray("first\0second\0", 13));
    const std::vector<QString> events = recorder.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], QStringLiteral("first"));
    EXPECT_EQ(events[1], QStringLiteral("second"));
}

TEST(Listener, TrailingBytesAreIgnoredAndTheAnswerArrivesThenEndOfFile)
{
    // Whatever follows the zero byte (a CR LF, or more than the limit) is
    // never processed, and the peer sees the answer and then end of file:
    // a close with those bytes unread would send it a reset instead.
    for (const QByteArray& trailer : {QByteArray("\r\n"), QByteArray(20000, 'x')}) {
        SCOPED_TRACE(trailer.size());
        Recorder recorder;
        TTcpListener listener(Echo(recorder));
        listener.Start(0);
        Client client(listener.Port());
        client.Send(QByteArray("abc\0", 4) + trailer);
        // ReadToClose returns only after the close, so this checks both the answer and that the
        // connection ended.
        EXPECT_EQ(client.ReadToClose(), Answer(3));
        EXPECT_FALSE(client.Reset);
        EXPECT_FALSE(client.TimedOut);
        EXPECT_EQ(recorder.WaitFor(1), std::vector<QString>{QStringLiteral("message 3")});
    }
}

// The first client sends no zero byte and closes. Its executor fails with a close error, and a
// later client must still be served.
TEST(Listener, PeerClosingBeforeTheZeroByteEndsOnlyThatConnection)
{
    Recorder recorder;
    TTcpListener listener(Echo(recorder));
    listener.Start(0);
    {
        Client early(listener.Port());
        early.Send("no terminator");
        early.Close();
    }
    // Waiting for the first event before the next client connects fixes the order of the two
    // events in the recorder.
    ASSERT_EQ(recorder.WaitFor(1).size(), 1u);
    Client next(listener.Port());
    next.Send(QByteArray("abcd\0", 5));
    EXPECT_EQ(next.ReadToClose(), Answer(4));
    EXPECT_EQ(recorder.WaitFor(2), (std::vector<QString>{QStringLiteral("error Connection Closed Gracefully."),
                                                         QStringLiteral("message 4")}));
}

TEST(Listener, FailingConnectionsDoNotStopTheOthers)
{
    // Executors that fail in different ways, each followed by a good request.
    TTcpListener listener([](TConnection& connection) {
        const QByteArray message = connection.ReadMessage(MaxRequestBytes);
        if (message == "std") throw std::runtime_error("boom");
        // A thrown int is no std::exception, so the listener must cope with exceptions of any
        // type.
        if (message == "other") throw 42;
        if (message == "closed") {
            // After the executor closes the connection itself, its later answer never reaches the
            // peer, which sees an empty read.
            connection.Close();
            SendAnswer(connection, QStringLiteral("unsent")); // swallowed
            return;
        }
        SendAnswer(connection, QStringLiteral("ok"));
    });
    listener.Start(0);
    for (const char* failing : {"std", "other", "closed"}) {
        SCOPED_TRACE(failing);
        Client bad(listener.Port());
        bad.Send(QByteArray(failing) + '\0');
        EXPECT_TRUE(bad.ReadToClose().isEmpty());
        // A good request after each failing one shows that the listener still accepts and answers.
        Client good(listener.Port());
        ASSERT_TRUE(good.Connected);
        good.Send(QByteArray("fine\0", 5));
        EXPECT_EQ(good.ReadToClose(), QByteArray("ok\0", 3));
    }
    // After the three failures the listener is still running.
    EXPECT_TRUE(listener.Active());
}

TEST(Listener, SimultaneousConnectionsAreServedInParallel)
{
    // Each executor answers only once both are inside: a listener that served
    // one connection at a time would answer "alone".
    std::mutex lock;
    std::condition_variable changed;
    int inside = 0;
    TTcpListener listener([&](TConnection& connection) {
        const QByteArray message = connection.ReadMessage(MaxRequestBytes);
        std::unique_lock guard(lock);
        ++inside;
        changed.notify_all();
        // `both` becomes true only if the other executor incremented `inside` within Patience. A
        // listener serving one connection at a time would leave the first executor here for the
        // full 30 seconds and answer "alone".
        const bool both = changed.wait_for(guard, Patience, [&] { return inside >= 2; });
        // The lock is released before sending, so the answer's socket I/O happens outside it.
        guard.unlock();
        SendAnswer(connection, QString::fromUtf8(message) + (both ? QStringLiteral(" both") : QStringLiteral(" alone")));
    });
    listener.Start(0);
    Client first(listener.Port());
    Client second(listener.Port());
    first.Send(QByteArray("first\0", 6));
    second.Send(QByteArray("second\0", 7));
    // 11 bytes: "first both" is 10, plus the zero byte.
    EXPECT_EQ(first.ReadToClose(), QByteArray("first both\0", 11));
    EXPECT_EQ(second.ReadToClose(), QByteArray("second both\0", 12));
}

TEST(Listener, PortInUseIsRefusedWithItsMessage)
{
    Recorder recorder;
    TTcpListener first(Echo(recorder));
    first.Start(0);
    TTcpListener second(Echo(recorder));
    try {
        second.Start(first.Port());
        // This is reached only if Start did not throw.
        ADD_FAILURE() << "the second listener started on a port in use";
    } catch (const EListenerError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not bind socket. Address and port are already in use."));
    }
    // The failed Start leaves the second listener inactive and does not disturb the first.
    EXPECT_FALSE(second.Active());
    EXPECT_TRUE(first.Active());

    // The first one still serves.
    Client client(first.Port());
    client.Send(QByteArray("x\0", 2));
    EXPECT_EQ(client.ReadToClose(), Answer(1));
}

TEST(Listener, StopClosesOpenConnectionsAndReturns)
{
    Recorder recorder;
    std::promise<void> started;
    TTcpListener listener([&](TConnection& connection) {
        // Only one connection is made, so the promise is set once; a second set_value would throw.
        started.set_value();
        Echo(recorder)(connection);
    });
    listener.Start(0);
    const std::uint16_t port = listener.Port();
    Client silent(port);
    silent.Send("never terminated");
    // Waiting until the executor has started ensures that Stop finds a connection open inside a
    // worker.
    ASSERT_EQ(started.get_future().wait_for(Patience), std::future_status::ready);

    listener.Stop();
    EXPECT_FALSE(listener.Active());
    // When Stop returns, no worker is counted as running.
    EXPECT_EQ(listener.RunningConnections(), 0);
    EXPECT_EQ(recorder.WaitFor(1), std::vector<QString>{QStringLiteral("error Connection Closed Gracefully.")});
    // The silent client sees end of file and not its own receive timeout. The last check shows
    // that nothing listens on the port any more.
    EXPECT_TRUE(silent.ReadToClose().isEmpty());
    EXPECT_FALSE(silent.TimedOut);
    EXPECT_FALSE(Client(port).Connected);
}

// A request read before the stop is still answered: the card it started
// finishes, and the PMS must hear of it.
TEST(Listener, StopLetsARequestAlreadyReadWriteItsAnswer)
{
    std::promise<void> read;
    TTcpListener listener([&](TConnection& connection) {
        const QByteArray message = connection.ReadMessage(MaxRequestBytes);
        read.set_value();
        std::this_thread::sleep_for(300ms); // the work under way
        SendAnswer(connection, QStringLiteral("got %1 答").arg(message.size()));
    });
    listener.Start(0);
    Client client(listener.Port());
    client.Send(QByteArray("abc\0", 4));
    ASSERT_EQ(read.get_future().wait_for(Patience), std::future_status::ready);

    // Stop is called while the executor is still sleeping after its read. The answer written
    // afterwards must still reach the client, without a reset.
    listener.Stop();
    EXPECT_EQ(client.ReadToClose(), Answer(3));
    EXPECT_FALSE(client.Reset);
}

TEST(Listener, StopTimeoutIsReportedAndDestructionWaitsForTheWorker)
{
    // The worker ignores the closed connection and, after the test lets it go,
    // touches an object the test owns. The listener's destructor must not
    // return before the worker has finished with it.
    auto owned = std::make_unique<std::atomic<int>>(0);
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        // The pointer is captured by value, so the worker uses it after the block without reaching
        // into the test's stack.
        TTcpListener listener([&, target = owned.get()](TConnection&) {
            started.set_value();
            // The worker ignores its closed connection and stays here until the test releases it.
            released.wait_for(Patience);
            std::this_thread::sleep_for(300ms);
            target->store(1);
        });
        // The stop waits are set to 10 ms and 100 ms instead of the defaults. Stop therefore gives
        // up on the blocked worker soon instead of waiting for it.
        listener.SetStopWait(10ms, 100ms);
        listener.Start(0);
        Client client(listener.Port());
        ASSERT_EQ(started.get_future().wait_for(Patience), std::future_status::ready);

        // While the worker still runs, Stop throws "Terminate Thread Timeout" instead of
        // returning.
        try {
            listener.Stop();
            ADD_FAILURE() << "Stop returned while a worker was still running";
        } catch (const EListenerError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Terminate Thread Timeout"));
        }
        EXPECT_FALSE(listener.Active());
        // The blocked worker is still counted after the failed Stop.
        EXPECT_EQ(listener.RunningConnections(), 1);
        // The release comes only after Stop has given up, so the worker runs past the timeout. The
        // destructor at the closing brace must wait the further 300 ms for it.
        release.set_value();
    }
    // If the destructor had returned early, the worker would not yet have stored 1.
    EXPECT_EQ(owned->load(), 1) << "the listener was destroyed under a running worker";
    owned.reset();
}

TEST(Listener, DestructionOfAnActiveListenerStopsIt)
{
    Recorder recorder;
    std::promise<void> started;
    // The client outlives the listener, so its socket is still open when the destructor runs, and
    // it is read only afterwards.
    std::unique_ptr<Client> silent; // outlives the listener
    std::uint16_t port = 0;
    {
        TTcpListener listener([&](TConnection& connection) {
            started.set_value();
            Echo(recorder)(connection);
        });
        listener.Start(0);
        port = listener.Port();
        silent = std::make_unique<Client>(port);
        silent->Send("partial");
        ASSERT_EQ(started.get_future().wait_for(Patience), std::future_status::ready);
    }
    // Destroying an active listener closes the open connection just as Stop does, and the waiting
    // executor sees a close.
    EXPECT_EQ(recorder.WaitFor(1), std::vector<QString>{QStringLiteral("error Connection Closed Gracefully.")});
    EXPECT_TRUE(silent->ReadToClose().isEmpty());
    EXPECT_FALSE(silent->TimedOut);
    EXPECT_FALSE(Client(port).Connected);
}

namespace {

// Short times so that the deadline and the drain end quickly in tests.
TListenerOptions QuickOptions()
{
    // The receive deadline and the linger time are both 200 ms, so tests of deadlines and closes
    // end quickly.
    TListenerOptions options;
    options.ReceiveTimeout = 200ms;
    options.LingerTime = 200ms;
    return options;
}

// Each event reported by the listener is turned into its text and recorded in order.
TTcpListener::EventSink Texts(Recorder& recorder)
{
    return [&recorder](const TListenerEvent& event) { recorder.Add(ListenerEventText(event)); };
}

} // namespace

TEST(Listener, SilentAndSlowPeersAreClosedAfterTheReceiveDeadline)
{
    Recorder executed;
    Recorder reported;
    TTcpListener listener(Echo(executed), QuickOptions(), Texts(reported));
    listener.Start(0);

    Client silent(listener.Port());
    // The silent client never sends. The listener closes it after the 200 ms deadline; without
    // that deadline ReadToClose would wait the full Patience and set TimedOut.
    EXPECT_TRUE(silent.ReadToClose().isEmpty());
    EXPECT_FALSE(silent.TimedOut) << "a silent peer held its connection";
    EXPECT_FALSE(silent.Reset);

    // One byte at a time, never a zero byte: the deadline counts from the
    // accept, not from the last byte.
    Client slow(listener.Port());
    std::atomic<bool> closed{false};
    // A byte every 20 ms, never a zero byte. Since the deadline counts from the accept, the
    // connection is closed about 200 ms in, no matter how recently a byte came.
    std::thread trickle([&] {
        // The flag is set once ReadToClose returns. Sends in between fail quietly, because
        // Client::Send stops on an error and MSG_NOSIGNAL keeps SIGPIPE away.
        while (!closed) {
            slow.Send("a");
            std::this_thread::sleep_for(20ms);
        }
    });
    const QByteArray answer = slow.ReadToClose();
    closed = true;
    trickle.join();
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_FALSE(slow.TimedOut) << "a slow peer held its connection";

    EXPECT_EQ(executed.WaitFor(2), (std::vector<QString>{QStringLiteral("error Read timed out."),
                                                         QStringLiteral("error Read timed out.")}));
    EXPECT_EQ(reported.WaitFor(2), (std::vector<QString>{QStringLiteral("接收超时(1秒),连接已关闭:127.0.0.1"),
                                                         QStringLiteral("接收超时(1秒),连接已关闭:127.0.0.1")}));
}

TEST(Listener, ConnectionsBeyondTheCapAreClosedAtOnceAndReportedSparingly)
{
    TListenerOptions options = QuickOptions();
    // A deadline of Patience keeps the held connection from being closed by the deadline while it
    // is held.
    options.ReceiveTimeout = Patience;
    options.MaxConnections = 1;
    // With an interval of one hour, only the first refusal is reported during the test; the later
    // ones are counted until Stop.
    options.CapReportInterval = 1h;
    Recorder reported;
    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    TTcpListener listener(
        [&](TConnection& connection) {
            const QByteArray message = connection.ReadMessage(MaxRequestBytes);
            if (message == "hold") {
                holding.set_value();
                released.wait_for(Patience);
            }
            SendAnswer(connection, QString::fromUtf8(message));
        },
        options, Texts(reported));
    listener.Start(0);

    Client held(listener.Port());
    held.Send(QByteArray("hold\0", 5));
    ASSERT_EQ(holding.get_future().wait_for(Patience), std::future_status::ready);

    for (int i = 0; i < 3; ++i) {
        Client refused(listener.Port());
        ASSERT_TRUE(refused.Connected) << "a connection over the cap is accepted, then closed";
        refused.Send(QByteArray("over\0", 5));
        EXPECT_TRUE(refused.ReadToClose().isEmpty());
        EXPECT_FALSE(refused.TimedOut);
        EXPECT_FALSE(refused.Reset);
    }
    // Three refusals, one line until the interval is over.
    EXPECT_EQ(reported.WaitFor(1), std::vector<QString>{QStringLiteral("连接数已达上限(1),已拒绝连接:127.0.0.1")});

    release.set_value();
    EXPECT_EQ(held.ReadToClose(), QByteArray("hold\0", 5));
    // This waits up to 3000 × 10 ms for the held connection to be counted as finished, so the next
    // one is within the cap of 1.
    for (int waited = 0; listener.RunningConnections() > 0 && waited < 3000; ++waited) std::this_thread::sleep_for(10ms);
    Client next(listener.Port());
    next.Send(QByteArray("next\0", 5));
    EXPECT_EQ(next.ReadToClose(), QByteArray("next\0", 5)) << "the cap counts connections served at once";

    // Stopping reports the refusals not reported yet.
    listener.Stop();
    // The line written at Stop counts the two refusals that were held back since the first report.
    EXPECT_EQ(reported.WaitFor(2), (std::vector<QString>{QStringLiteral("连接数已达上限(1),已拒绝连接:127.0.0.1"),
                                                         QStringLiteral("连接数已达上限(1),已拒绝连接:127.0.0.1(上条记录以来共2个)")}));
}

TEST(Listener, OnlyAllowedPeersAreServed)
{
    // 127.0.0.2 is a loopback address of its own: a peer outside a list
    // that allows only 127.0.0.1.
    const struct {
        const char* Allowed;
        const char* Source;
        bool Served;
    } cases[] = {
        {"127.0.0.1", "127.0.0.2", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"10.0.0.0/8, 127.0.0.2", "127.0.0.2", true},
        {"127.0.0.0/8", "127.0.0.2", true},
        {"127.0.0.0/31", "127.0.0.2", false},
        {"", "127.0.0.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Source << " against '" << c.Allowed << "'");
        TListenerOptions options = QuickOptions();
        options.ReceiveTimeout = Patience;
        options.AllowedPeers = TPeerFilter::Parse(QString::fromLatin1(c.Allowed));
        Recorder executed;
        Recorder reported;
        TTcpListener listener(Echo(executed), options, Texts(reported));
        listener.Start(0);
        Client client(listener.Port(), c.Source);
        ASSERT_TRUE(client.Connected);
        client.Send(QByteArray("abcd\0", 5));
        const QByteArray answer = client.ReadToClose();
        EXPECT_FALSE(client.TimedOut);
        if (c.Served) {
            EXPECT_EQ(answer, Answer(4));
            EXPECT_EQ(executed.WaitFor(1), std::vector<QString>{QStringLiteral("message 4")});
        } else {
            EXPECT_TRUE(answer.isEmpty());
            EXPECT_EQ(reported.WaitFor(1), std::vector<QString>{QStringLiteral("拒绝非授权地址的连接:127.0.0.2")});
            // An allowed peer after it: the refused one never reached the executor.
            Client allowed(listener.Port(), "127.0.0.1");
            // A peer on the list, connecting after the refused one, is still served.
            allowed.Send(QByteArray("x\0", 2));
            EXPECT_EQ(allowed.ReadToClose(), Answer(1));
            // The executor saw only this allowed message, so the refused connection never reached
            // it.
            EXPECT_EQ(executed.WaitFor(1), std::vector<QString>{QStringLiteral("message 1")});
        }
    }
}

TEST(Listener, OnePeersShareIsCappedWhileOtherAddressesAreServed)
{
    TListenerOptions options = QuickOptions();
    options.ReceiveTimeout = Patience;
    options.MaxConnections = 4;
    options.MaxConnectionsPerPeer = 2;
    options.CapReportInterval = 1h;
    Recorder executed;
    Recorder reported;
    TTcpListener listener(Echo(executed), options, Texts(reported));
    listener.Start(0);

    // Two held places for 127.0.0.1: its share.
    Client first(listener.Port());
    Client second(listener.Port());
    // Neither of the two clients sends, so both stay in their executors. The loop waits up to 30 s
    // until both are counted.
    for (int waited = 0; listener.RunningConnections() < 2 && waited < 3000; ++waited) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(listener.RunningConnections(), 2);

    Client third(listener.Port());
    ASSERT_TRUE(third.Connected);
    third.Send(QByteArray("x\0", 2));
    EXPECT_TRUE(third.ReadToClose().isEmpty()) << "a third connection of the same address is closed unserved";
    EXPECT_FALSE(third.TimedOut);

    Client other(listener.Port(), "127.0.0.2");
    other.Send(QByteArray("abcd\0", 5));
    EXPECT_EQ(other.ReadToClose(), Answer(4)) << "another address still has places";
    EXPECT_EQ(reported.WaitFor(1), std::vector<QString>{QStringLiteral("同一地址连接数已达上限(2),已拒绝连接:127.0.0.1")});
}

TEST(Listener, APeerThatClosedAfterItsRequestIsSeenGone)
{
    TListenerOptions options = QuickOptions();
    options.ReceiveTimeout = Patience;
    Recorder seen;
    std::promise<void> read;
    std::promise<void> closed;
    std::shared_future<void> peerClosed = closed.get_future().share();
    TTcpListener listener(
        [&](TConnection& connection) {
            const QByteArray message = connection.ReadMessage(MaxRequestBytes);
            // Bytes after the zero byte are no sign of a peer gone.
            seen.Add(QStringLiteral("%1 gone %2").arg(QString::fromUtf8(message)).arg(connection.PeerGone()));
            if (message != "leaves") return;
            read.set_value();
            peerClosed.wait_for(Patience);
            bool gone = false;
            // This polls PeerGone every 10 ms for up to 3 s after the peer has closed.
            for (int i = 0; i < 300 && !gone; ++i) {
                gone = connection.PeerGone();
                if (!gone) std::this_thread::sleep_for(10ms);
            }
            seen.Add(QStringLiteral("after close gone %1").arg(gone));
        },
        options);
    listener.Start(0);

    Client staying(listener.Port());
    // 10 bytes: "stays", a zero byte and "more". The unread "more" must not count as the peer
    // having gone.
    staying.Send(QByteArray("stays\0more", 10));
    EXPECT_EQ(seen.WaitFor(1), std::vector<QString>{QStringLiteral("stays gone 0")});
    // This waits until the executor has finished and the connection is closed before the next
    // client starts.
    staying.ReadToClose();

    Client leaving(listener.Port());
    leaving.Send(QByteArray("leaves\0", 7));
    ASSERT_EQ(read.get_future().wait_for(Patience), std::future_status::ready);
    leaving.Close();
    // The promise is set only after the client has closed, so the executor starts polling only
    // once the peer has left.
    closed.set_value();
    EXPECT_EQ(seen.WaitFor(3), (std::vector<QString>{QStringLiteral("stays gone 0"), QStringLiteral("leaves gone 0"),
                                                     QStringLiteral("after close gone 1")}));
}

namespace {

// One request to a loopback address of either family; empty when no
// connection could be made or nothing came back.
QByteArray ExchangeWith(const char* address, std::uint16_t port)
{
    // sockaddr_storage is large enough for either family. The address is tried as IPv4 first and
    // taken as IPv6 otherwise.
    sockaddr_storage target{};
    socklen_t length = 0;
    if (auto& in = reinterpret_cast<sockaddr_in&>(target); ::inet_pton(AF_INET, address, &in.sin_addr) == 1) {
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        length = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(target);
        EXPECT_EQ(::inet_pton(AF_INET6, address, &in6.sin6_addr), 1) << address;
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        length = sizeof in6;
    }
    const int s = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval timeout{int(Patience.count()), 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    QByteArray answer;
    // If the connection fails, the answer stays empty, which the callers read as "not served".
    if (::connect(s, reinterpret_cast<sockaddr*>(&target), length) == 0) {
        ::send(s, "abcd\0", 5, MSG_NOSIGNAL);
        char buffer[256];
        // This reads until recv returns 0 at the close, or fails, for example when the receive
        // timeout expires.
        for (ssize_t got; (got = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
    }
    ::close(s);
    return answer;
}

// The IPv6 tests are run only if a socket can be bound to ::1 (port 0 lets the system pick).
bool HasIPv6Loopback()
{
    const int s = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (s >= 0) ::close(s);
    return bound;
}

} // namespace

TEST(Listener, ListensOnTheAddressItIsGiven)
{
    if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    const struct {
        const char* ListenAddress;
        bool ServesIPv4;
        bool ServesIPv6;
    } cases[] = {
        {"", true, false}, // every IPv4 address, as always
        {"127.0.0.1", true, false},
        {"::1", false, true},
        {"::", true, true}, // both families
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ListenAddress '" << c.ListenAddress << "'");
        TListenerOptions options = QuickOptions();
        options.ListenAddress = QString::fromLatin1(c.ListenAddress);
        Recorder executed;
        TTcpListener listener(Echo(executed), options);
        listener.Start(0);
        ASSERT_NE(listener.Port(), 0);
        // The same request on IPv4 and on IPv6 either gets Answer(4) or, with no one listening on
        // that family, nothing.
        EXPECT_EQ(ExchangeWith("127.0.0.1", listener.Port()), c.ServesIPv4 ? Answer(4) : QByteArray());
        EXPECT_EQ(ExchangeWith("::1", listener.Port()), c.ServesIPv6 ? Answer(4) : QByteArray());
    }
}

TEST(Listener, OnBothFamiliesIPv4PeersMeetTheAllowedListAndIPv6PeersAreRefused)
{
    if (!HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback here";
    TListenerOptions options = QuickOptions();
    options.ListenAddress = QStringLiteral("::");
    options.AllowedPeers = TPeerFilter::Parse(QStringLiteral("127.0.0.1"));
    Recorder executed;
    Recorder reported;
    TTcpListener listener(Echo(executed), options, Texts(reported));
    listener.Start(0);
    // 127.0.0.1 arrives as ::ffff:127.0.0.1 and is named as the IPv4 peer.
    EXPECT_EQ(ExchangeWith("127.0.0.1", listener.Port()), Answer(4));
    // ::1 is no IPv4 peer, so it cannot match the list and is refused.
    EXPECT_EQ(ExchangeWith("::1", listener.Port()), QByteArray());
    // The refused peer is named ::1 right after the colon of the message, which is why three
    // colons appear in a row.
    EXPECT_EQ(reported.WaitFor(1), std::vector<QString>{QStringLiteral("拒绝非授权地址的连接:::1")});
}

TEST(Listener, AnAddressThatIsNoneIsRefusedAtStart)
{
    // None of these is an address: a host name, an octet above 255, two "::" groups and a hex
    // form. Each one must fail both the check and Start.
    for (const char* text : {"localhost", "127.0.0.256", "::1::2", "0x7f000001"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(IsListenAddress(QString::fromLatin1(text)));
        TListenerOptions options = QuickOptions();
        options.ListenAddress = QString::fromLatin1(text);
        Recorder executed;
        TTcpListener listener(Echo(executed), options);
        EXPECT_THROW(listener.Start(0), EListenerError);
        EXPECT_FALSE(listener.Active());
    }
    // The accepted forms include the empty text, spaces around an address, "::" and a link-local
    // IPv6 address.
    for (const char* text : {"", " 127.0.0.1 ", "::", "fe80::1"}) {
        EXPECT_TRUE(IsListenAddress(QString::fromLatin1(text))) << text;
    }
}

TEST(Listener, TheAcceptLoopBeatsWhileIdleAndWhileServing)
{
    Recorder executed;
    TTcpListener listener(Echo(executed), QuickOptions());
    std::atomic<int> beats{0};
    // The heartbeat runs every 20 ms, so three beats come within about 60 ms when the loop is
    // idle.
    listener.SetHeartbeat([&beats] { ++beats; }, 20ms);
    listener.Start(0);
    const auto until = std::chrono::steady_clock::now() + Patience;
    while (beats < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_GE(beats.load(), 3) << "no connection came, yet the idle loop beats";
    EXPECT_EQ(ExchangeWith("127.0.0.1", listener.Port()), Answer(4));
    listener.Stop(); // the beating loop still ends at a stop
    // After Stop the count must not change. 60 ms is three heartbeat intervals.
    const int afterStop = beats;
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(beats.load(), afterStop);
}
