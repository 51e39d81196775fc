#pragma once
// A small TCP server: one listening socket (all IPv4 addresses unless told
// otherwise), an accept
// thread, and one thread per accepted connection. Each connection's socket
// lives in its worker thread, which runs the executor and then hands it to
// the lingering closer. Like any server left running for years on an open
// network it bounds what one peer can hold: a deadline for the whole
// message, a cap on connections served at once, and a list of allowed peers.

#include "platform/Errors.h"
#include "platform/LingeringCloser.h"
#include "platform/PeerFilter.h"

#include <QByteArray>
#include <QString>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

// The whole message did not arrive within the receive deadline.
class EReceiveTimeout : public EKeystelError {
public:
    using EKeystelError::EKeystelError;
};

struct TListenerOptions {
    // The whole message must arrive within this time, counted from the
    // accept; the same time bounds a write that the peer does not take.
    std::chrono::milliseconds ReceiveTimeout{30000};
    // Connections served at once; one more is accepted and closed at once.
    int MaxConnections = 512;
    // Connections served at once for one peer address, so that one host
    // cannot hold every place; zero: no limit of its own.
    int MaxConnectionsPerPeer = 0;
    TPeerFilter AllowedPeers;
    // The address to listen on: blank for every IPv4 address, one IPv4 or
    // IPv6 address, or "::" for every address of both families.
    QString ListenAddress;
    // How long a closed connection may go on draining what the peer sends.
    std::chrono::milliseconds LingerTime{2000};
    // A refusal's report (cap, peer cap, peer not allowed) comes at most once
    // in this time for each kind, with the number refused since the last one.
    std::chrono::milliseconds CapReportInterval{60000};
};

// What the listener did on its own, for the log.
struct TListenerEvent {
    enum Kind { ReceiveTimedOut, ConnectionCapReached, PeerRefused, PeerCapReached };
    Kind What;
    QString Peer;   // the peer's address (of refusals: the last one)
    int Limit = 0;  // the timeout in seconds, or the cap
    int Count = 1;  // refusals of this kind since the previous report
};
// The log line for an event.
QString ListenerEventText(const TListenerEvent& event);

// Whether `text` can be a TListenerOptions::ListenAddress.
bool IsListenAddress(const QString& text);

// One accepted connection, handed to the executor on its own thread.
class TConnection {
public:
    // Reads must end by the deadline.
    explicit TConnection(int socket, std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());
    ~TConnection();
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Reads up to the first zero byte, which is consumed; nothing after it is
    // read. Throws when the peer closes first, the socket fails, or more than
    // `limit` bytes come before the zero byte; EReceiveTimeout when the
    // deadline passes first.
    QByteArray ReadMessage(std::size_t limit);
    // Writes every byte or throws.
    void Write(const QByteArray& bytes);
    // The message ReadMessage gave (empty before), for a log line of bytes
    // that are not text.
    const QByteArray& Received() const { return m_received; }
    // What has been written so far (the answer, for the server's counts).
    const QByteArray& Written() const { return m_written; }
    void Close();
    // Whether the peer has closed the connection (or it failed): a peer
    // that closed its sending side is taken to have gone, answer unread.
    bool PeerGone();
    // From another thread: ends a blocking read of the request. A connection
    // whose request has been read is left to write its answer.
    void Shutdown();
    // Gives the socket up to the caller (-1 when already closed).
    int Release();
    // The socket, for an executor that reads and writes it by itself (the
    // console's HTTP); it stays the connection's to close, and Shutdown
    // still ends its reads.
    int Socket();

private:
    std::mutex m_socketLock; // guards m_socket against Close/Shutdown races
    int m_socket;
    bool m_messageRead = false; // the whole request is in (guarded like m_socket)
    std::chrono::steady_clock::time_point m_deadline;
    QByteArray m_received; // the worker thread's only
    QByteArray m_written;  // the worker thread's only
};

// Whether the listener listens, and on which port: one copy, taken whole.
struct TListenerState {
    bool Active = false;
    std::uint16_t Port = 0; // the last port listened on (0 before the first start)
};

class TTcpListener {
public:
    using Executor = std::function<void(TConnection&)>;
    // Called on the accept or a connection thread.
    using EventSink = std::function<void(const TListenerEvent&)>;

    static constexpr int Backlog = 15;

    explicit TTcpListener(Executor executor, TListenerOptions options = {}, EventSink events = {});
    // Stops if still active and waits, without limit, for every connection
    // thread: nothing a worker uses may go away while it still runs.
    ~TTcpListener();

    // Binds and listens; throws EListenerError (port in use, ...).
    void Start(std::uint16_t port);
    // Closes the listening socket and every open connection, then waits for
    // the connection threads in steps up to the total; throws EListenerError
    // "Terminate Thread Timeout" when some are still running.
    void Stop();
    // Any thread may ask (the console's status while the daemon stops):
    // the state is written only under its own lock, by Start and Stop.
    TListenerState State() const;
    bool Active() const { return State().Active; }
    std::uint16_t Port() const { return State().Port; }
    int RunningConnections();

    // Tests may shorten the stop wait.
    void SetStopWait(std::chrono::milliseconds step, std::chrono::milliseconds total);
    // Only while inactive.
    void SetOptions(TListenerOptions options);
    // Only while inactive: the accept loop calls `beat` on its own thread at
    // least once per `interval` while it runs, to show that it does (the
    // service manager's watchdog).
    void SetHeartbeat(std::function<void()> beat, std::chrono::milliseconds interval);
    void SetEventSink(EventSink events);

private:
    struct Worker {
        QString Peer; // the address as text: IPv4 and IPv6 alike
        std::shared_ptr<TConnection> Connection;
        std::thread Thread;
        std::atomic<bool> Done{false};
    };

    void AcceptLoop();
    // A thread of its own for the accepted connection.
    void StartWorker(int client, const QString& peer, std::chrono::steady_clock::time_point deadline);
    // The peer is refused or over a cap: it gets no answer.
    bool Admit(int client, const sockaddr_storage& peerAddress, const QString& peer);
    // Counts a refusal and reports those counted, at most once an interval
    // for each kind.
    void Refused(TListenerEvent::Kind kind, const QString& peer, int limit);
    void ReportRefusals(bool flush);
    int RunningConnections(const QString& peer);
    void Beat();
    void Report(const TListenerEvent& event);
    void ReapFinished();
    void JoinAll();

    Executor m_executor;
    TListenerOptions m_options;
    EventSink m_events;
    TLingeringCloser m_closer; // declared before the workers: outlives them
    // Refusals of one kind not yet reported. Accept thread only (and Stop,
    // once it has ended).
    struct Refusals {
        TListenerEvent::Kind What;
        int Count = 0;
        int Limit = 0;
        QString LastPeer;
        std::chrono::steady_clock::time_point LastReport{};
    };
    Refusals m_refusals[3]{{TListenerEvent::ConnectionCapReached, 0, 0, {}, {}},
                           {TListenerEvent::PeerRefused, 0, 0, {}, {}},
                           {TListenerEvent::PeerCapReached, 0, 0, {}, {}}};
    // The owner's thread and the accept thread only; others read m_state.
    int m_listenSocket = -1;
    mutable std::mutex m_stateLock; // guards m_state
    TListenerState m_state;
    std::thread m_acceptThread;
    std::mutex m_workersLock; // guards m_workers
    std::list<Worker> m_workers;
    std::chrono::milliseconds m_stopStep{250};
    std::chrono::milliseconds m_stopTotal{5000};
    std::function<void()> m_beat;
    std::chrono::milliseconds m_beatInterval{5000};
    std::chrono::steady_clock::time_point m_lastBeat{}; // accept thread only
};
