#pragma once
// A small TCP server: one listening socket on all IPv4 addresses, an accept
// thread, and one thread per accepted connection. Each connection's socket
// lives in its worker thread, which runs the executor and then closes it.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// One accepted connection, handed to the executor on its own thread.
class TConnection {
public:
    explicit TConnection(int socket);
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Reads up to the first zero byte, which is consumed; nothing after it is
    // read. Throws when the peer closes first, the socket fails, or more than
    // `limit` bytes come before the zero byte.
    QByteArray ReadMessage(std::size_t limit);
    // Writes every byte or throws.
    void Write(const QByteArray& bytes);
    void Close();
    // From another thread: ends blocking reads and writes on this connection.
    void Shutdown();

private:
    std::mutex m_socketLock; // guards m_socket against Close/Shutdown races
    int m_socket;
};

class TTcpListener {
public:
    using Executor = std::function<void(TConnection&)>;

    static constexpr int Backlog = 15;

    explicit TTcpListener(Executor executor);
    // Stops if still active and waits, without limit, for every connection
    // thread: nothing a worker uses may go away while it still runs.
    ~TTcpListener();

    // Binds and listens; throws EListenerError (port in use, ...).
    void Start(std::uint16_t port);
    // Closes the listening socket and every open connection, then waits for
    // the connection threads in steps up to the total; throws EListenerError
    // "Terminate Thread Timeout" when some are still running.
    void Stop();
    bool Active() const { return m_listenSocket >= 0; }
    std::uint16_t Port() const { return m_port; }
    int RunningConnections();

    // Tests may shorten the stop wait.
    void SetStopWait(std::chrono::milliseconds step, std::chrono::milliseconds total);

private:
    struct Worker {
        std::shared_ptr<TConnection> Connection;
        std::thread Thread;
        std::atomic<bool> Done{false};
    };

    void AcceptLoop();
    void ReapFinished();
    void JoinAll();

    Executor m_executor;
    int m_listenSocket = -1;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_workersLock; // guards m_workers
    std::list<Worker> m_workers;
    std::chrono::milliseconds m_stopStep{250};
    std::chrono::milliseconds m_stopTotal{5000};
};
