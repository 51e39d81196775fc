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
        m_changed.wait_for(lock, Patience, [&] { return m_events.size() >= n; });
        return m_events;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QString> m_events;
};

// Reads one message, records it (or the error) and answers its length.
TTcpListener::Executor Echo(Recorder& recorder)
{
    return [&recorder](TConnection& connection) {
        try {
            const QByteArray message = connection.ReadMessage(MaxRequestBytes);
            recorder.Add(QStringLiteral("message %1").arg(message.size()));
            SendAnswer(connection, QStringLiteral("got %1 答").arg(message.size()));
        } catch (const EKeystelError& e) {
            recorder.Add(QStringLiteral("error %1").arg(e.Message()));
            throw;
        }
    };
}

// A blocking client socket on 127.0.0.1.
class Client {
public:
    explicit Client(std::uint16_t port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval timeout{int(Patience.count()), 0};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        Connected = ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_socket); }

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
    void Close()
    {
        ::close(m_socket);
        m_socket = -1;
    }
    // Everything until the server closes the connection (an orderly close or
    // a reset both count as closed).
    QByteArray ReadToClose()
    {
        QByteArray all;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (got > 0) {
                all.append(buffer, got);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            TimedOut = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            return all;
        }
    }

    bool Connected = false;
    bool TimedOut = false;

private:
    int m_socket = -1;
};

QByteArray Answer(int length)
{
    QByteArray bytes = QStringLiteral("got %1 答").arg(length).toUtf8();
    bytes.append('\0');
    return bytes;
}

} // namespace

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
        listener.Start(0);
        Client client(listener.Port());
        ASSERT_TRUE(client.Connected);
        QByteArray request(c.Length, 'a');
        if (c.Terminated) request.append('\0');
        client.Send(request);
        const QByteArray answer = client.ReadToClose();
        EXPECT_FALSE(client.TimedOut);
        const std::vector<QString> events = recorder.WaitFor(1);
        ASSERT_EQ(events.size(), 1u);
        if (c.Served) {
            EXPECT_EQ(events[0], QStringLiteral("message %1").arg(c.Length));
            EXPECT_EQ(answer, Answer(c.Length));
        } else {
            EXPECT_EQ(events[0], QStringLiteral("error Max line length exceeded."));
            EXPECT_TRUE(answer.isEmpty());
        }
    }
}

TEST(Listener, MessageContentArrivesUnchanged)
{
    std::promise<QByteArray> received;
    TTcpListener listener([&](TConnection& connection) { received.set_value(connection.ReadMessage(MaxRequestBytes)); });
    listener.Start(0);
    const QByteArray request = QStringLiteral("<R>门锁\x01\xff</R>").toUtf8() + QByteArray("\x80\x7f", 2);
    Client client(listener.Port());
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
    client.Send(QByteArray("first\0second\0", 13));
    const std::vector<QString> events = recorder.WaitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], QStringLiteral("first"));
    EXPECT_EQ(events[1], QStringLiteral("second"));
}

TEST(Listener, TrailingBytesAreIgnoredAndTheAnswerStillArrives)
{
    // More than the limit follows the zero byte: it neither counts towards the
    // limit nor keeps the answer from its reader.
    Recorder recorder;
    TTcpListener listener(Echo(recorder));
    listener.Start(0);
    Client client(listener.Port());
    client.Send(QByteArray("abc\0", 4) + QByteArray(20000, 'x'));
    EXPECT_EQ(client.ReadToClose(), Answer(3));
    EXPECT_EQ(recorder.WaitFor(1), std::vector<QString>{QStringLiteral("message 3")});
}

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
        if (message == "other") throw 42;
        if (message == "closed") {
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
        Client good(listener.Port());
        ASSERT_TRUE(good.Connected);
        good.Send(QByteArray("fine\0", 5));
        EXPECT_EQ(good.ReadToClose(), QByteArray("ok\0", 3));
    }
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
        const bool both = changed.wait_for(guard, Patience, [&] { return inside >= 2; });
        guard.unlock();
        SendAnswer(connection, QString::fromUtf8(message) + (both ? QStringLiteral(" both") : QStringLiteral(" alone")));
    });
    listener.Start(0);
    Client first(listener.Port());
    Client second(listener.Port());
    first.Send(QByteArray("first\0", 6));
    second.Send(QByteArray("second\0", 7));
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
        ADD_FAILURE() << "the second listener started on a port in use";
    } catch (const EListenerError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Could not bind socket. Address and port are already in use."));
    }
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
        started.set_value();
        Echo(recorder)(connection);
    });
    listener.Start(0);
    const std::uint16_t port = listener.Port();
    Client silent(port);
    silent.Send("never terminated");
    ASSERT_EQ(started.get_future().wait_for(Patience), std::future_status::ready);

    listener.Stop();
    EXPECT_FALSE(listener.Active());
    EXPECT_EQ(listener.RunningConnections(), 0);
    EXPECT_EQ(recorder.WaitFor(1), std::vector<QString>{QStringLiteral("error Connection Closed Gracefully.")});
    EXPECT_TRUE(silent.ReadToClose().isEmpty());
    EXPECT_FALSE(silent.TimedOut);
    EXPECT_FALSE(Client(port).Connected);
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
        TTcpListener listener([&, target = owned.get()](TConnection&) {
            started.set_value();
            released.wait_for(Patience);
            std::this_thread::sleep_for(300ms);
            target->store(1);
        });
        listener.SetStopWait(10ms, 100ms);
        listener.Start(0);
        Client client(listener.Port());
        ASSERT_EQ(started.get_future().wait_for(Patience), std::future_status::ready);

        try {
            listener.Stop();
            ADD_FAILURE() << "Stop returned while a worker was still running";
        } catch (const EListenerError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Terminate Thread Timeout"));
        }
        EXPECT_FALSE(listener.Active());
        EXPECT_EQ(listener.RunningConnections(), 1);
        release.set_value();
    }
    EXPECT_EQ(owned->load(), 1) << "the listener was destroyed under a running worker";
    owned.reset();
}

TEST(Listener, DestructionOfAnActiveListenerStopsIt)
{
    Recorder recorder;
    std::promise<void> started;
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
    EXPECT_EQ(recorder.WaitFor(1), std::vector<QString>{QStringLiteral("error Connection Closed Gracefully.")});
    EXPECT_TRUE(silent->ReadToClose().isEmpty());
    EXPECT_FALSE(silent->TimedOut);
    EXPECT_FALSE(Client(port).Connected);
}
