/*
 * Serves a TCP port with one accept thread and one thread per admitted connection, each handing
 * its TConnection to the executor. Peers are checked against the allow list and the overall and
 * per-peer caps before a thread exists, and refusals are grouped into rate-limited events.
 * TConnection reads one zero-terminated request against a single deadline, and its socket lock
 * lets Stop shut down only connections whose request is still unread. Every closed connection
 * socket goes through the lingering closer unless its peer was refused by the allow list. Stop
 * ends accepting, waits in steps for running connections, and throws when the total wait runs out.
 */
#include "platform/Listener.h"

#include "platform/Errors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

// The grouped count is appended only when more than one refusal was folded into the event; for a
// receive timeout, Limit holds whole seconds.
QString ListenerEventText(const TListenerEvent& event)
{
    // Refusals come grouped: the last peer, and how many since the last line.
    const QString since = event.Count > 1 ? QStringLiteral("(上条记录以来共%1个)").arg(event.Count) : QString();
    switch (event.What) {
    case TListenerEvent::ReceiveTimedOut:
        return QStringLiteral("接收超时(%1秒),连接已关闭:%2").arg(event.Limit).arg(event.Peer);
    case TListenerEvent::ConnectionCapReached:
        return QStringLiteral("连接数已达上限(%1),已拒绝连接:%2").arg(event.Limit).arg(event.Peer) + since;
    case TListenerEvent::PeerRefused:
        return QStringLiteral("拒绝非授权地址的连接:%1").arg(event.Peer) + since;
    case TListenerEvent::PeerCapReached:
        return QStringLiteral("同一地址连接数已达上限(%1),已拒绝连接:%2").arg(event.Limit).arg(event.Peer) + since;
    }
    return QString();
}

namespace {

// The socket address to bind for a ListenAddress (the port set later).
bool ListenSocketAddress(const QString& text, sockaddr_storage& address, socklen_t& length)
{
    address = {};
    const QByteArray bytes = text.trimmed().toLatin1();
    std::uint32_t v4 = 0;
    // Empty text binds every IPv4 address; otherwise dotted IPv4 is tried before IPv6, so "::" and
    // "fe80::1" reach inet_pton below.
    if (bytes.isEmpty() || ParseIPv4(text.trimmed(), v4)) {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(bytes.isEmpty() ? INADDR_ANY : v4);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET6, bytes.constData(), &in6.sin6_addr) != 1) return false;
    in6.sin6_family = AF_INET6;
    length = sizeof(sockaddr_in6);
    return true;
}

void SetPort(sockaddr_storage& address, std::uint16_t port)
{
    if (address.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(port);
    } else {
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(port);
    }
}

// An IPv4 peer (also one reaching an IPv6 socket as ::ffff:a.b.c.d) in host
// byte order; false for a true IPv6 peer.
bool PeerIPv4(const sockaddr_storage& peer, std::uint32_t& address)
{
    if (peer.ss_family == AF_INET) {
        address = ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr);
        return true;
    }
    const in6_addr& in6 = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
    if (peer.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&in6)) {
        std::memcpy(&address, &in6.s6_addr[12], 4);
        address = ntohl(address);
        return true;
    }
    return false;
}

// Made on the accept thread for every connection, so inet_ntop rather than
// a chain of QString::arg.
QString PeerText(const sockaddr_storage& peer)
{
    std::uint32_t v4 = 0;
    char text[INET6_ADDRSTRLEN] = {};
    // Mapped peers print as plain dotted IPv4, so the per-peer count compares the same text
    // whichever socket family accepted them.
    if (PeerIPv4(peer, v4)) {
        const in_addr address{htonl(v4)};
        ::inet_ntop(AF_INET, &address, text, sizeof text);
    } else {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr, text, sizeof text);
    }
    return QString::fromLatin1(text);
}

} // namespace

bool IsListenAddress(const QString& text)
{
    sockaddr_storage address;
    socklen_t length;
    return ListenSocketAddress(text, address, length);
}

TConnection::TConnection(int socket, std::chrono::steady_clock::time_point deadline)
    : m_socket(socket), m_deadline(deadline)
{
}

TConnection::~TConnection()
{
    Close();
}

QByteArray TConnection::ReadMessage(std::size_t limit)
{
    QByteArray message;
    char buffer[4096];
    for (;;) {
        // Peek first so that nothing beyond the zero byte is taken off the socket.
        const std::size_t want = std::min(sizeof buffer, limit + 1 - std::size_t(message.size()));
        if (m_deadline != std::chrono::steady_clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
            pollfd waiting{m_socket, POLLIN, 0};
            // The deadline covers the whole message, not each read; time already spent makes the
            // wait shorter, and none left counts as a timeout.
            const int ready = left.count() > 0 ? ::poll(&waiting, 1, int(std::min<long long>(left.count(), 1 << 30))) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) throw EReceiveTimeout(QStringLiteral("Read timed out."));
        }
        const ssize_t peeked = ::recv(m_socket, buffer, want, MSG_PEEK);
        if (peeked < 0 && errno == EINTR) continue;
        if (peeked <= 0) {
            throw EKeystelError(QStringLiteral("Connection Closed Gracefully."));
        }
        const void* zero = std::memchr(buffer, 0, std::size_t(peeked));
        // Takes up to and including the zero byte, leaving anything after it on the socket for
        // PeerGone to see.
        const std::size_t take = zero ? std::size_t(static_cast<const char*>(zero) - buffer) + 1 : std::size_t(peeked);
        ssize_t got;
        do {
            got = ::recv(m_socket, buffer, take, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) {
            throw EKeystelError(QStringLiteral("Connection Closed Gracefully."));
        }
        if (zero) {
            // The zero byte itself is not kept in the message.
            message.append(buffer, got - 1);
            if (std::size_t(message.size()) > limit) break;
            m_received = message;
            // Set under the socket lock so that Shutdown, which checks it under the same lock,
            // either sees it or runs before the read is done.
            std::lock_guard lock(m_socketLock);
            m_messageRead = true;
            return message;
        }
        message.append(buffer, got);
        if (std::size_t(message.size()) > limit) break;
    }
    throw EKeystelError(QStringLiteral("Max line length exceeded."));
}

void TConnection::Write(const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error thrown here instead of a
        // SIGPIPE.
        const ssize_t sent = ::send(m_socket, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) {
            throw EKeystelError(QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Every byte sent is also kept in m_written.
        m_written.append(data, sent);
        data += sent;
        left -= std::size_t(sent);
    }
}

bool TConnection::PeerGone()
{
    std::lock_guard lock(m_socketLock);
    if (m_socket < 0) return true;
    pollfd state{m_socket, POLLIN | POLLRDHUP, 0};
    int ready;
    do {
        ready = ::poll(&state, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // No event at all with a zero timeout means the peer is still connected.
    if (ready <= 0) return false;
    if (state.revents & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) return true;
    // Bytes after the request's zero byte are allowed (never read); only an
    // end of file or an error means the peer went.
    char next;
    const ssize_t peeked = ::recv(m_socket, &next, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void TConnection::Close()
{
    std::lock_guard lock(m_socketLock);
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
}

// Hands the descriptor to the caller and forgets it, so the destructor's Close no longer touches a
// socket that now belongs elsewhere.
int TConnection::Release()
{
    std::lock_guard lock(m_socketLock);
    const int socket = m_socket;
    m_socket = -1;
    return socket;
}

int TConnection::Socket()
{
    std::lock_guard lock(m_socketLock);
    return m_socket;
}

// SHUT_RDWR makes a read blocked in ReadMessage end with an error, which ends that connection's
// executor.
void TConnection::Shutdown()
{
    std::lock_guard lock(m_socketLock);
    // A request already read is being answered: its answer still goes out
    // (the card in progress finishes, and the PMS must learn of it).
    if (m_socket >= 0 && !m_messageRead) {
        ::shutdown(m_socket, SHUT_RDWR);
    }
}

// The closer holds at most as many lingering sockets as there are connections, and at least one.
TTcpListener::TTcpListener(Executor executor, TListenerOptions options, EventSink events)
    : m_executor(std::move(executor)),
      m_options(std::move(options)),
      m_events(std::move(events)),
      m_closer(m_options.LingerTime, std::size_t(std::max(m_options.MaxConnections, 1)))
{
}

void TTcpListener::SetOptions(TListenerOptions options)
{
    // Options, heartbeat and event sink change only while stopped, since the accept and worker
    // threads read them without a lock.
    if (Active()) return;
    m_options = std::move(options);
    m_closer.SetLingerTime(m_options.LingerTime, std::size_t(std::max(m_options.MaxConnections, 1)));
}

void TTcpListener::SetHeartbeat(std::function<void()> beat, std::chrono::milliseconds interval)
{
    if (Active()) return;
    m_beat = std::move(beat);
    m_beatInterval = interval;
}

void TTcpListener::Beat()
{
    const auto now = std::chrono::steady_clock::now();
    // Runs at most once per interval, however often the accept loop comes round.
    if (!m_beat || now - m_lastBeat < m_beatInterval) return;
    m_lastBeat = now;
    try {
        m_beat();
    } catch (...) {
        // A heartbeat that fails must not end the listener.
    }
}

void TTcpListener::SetEventSink(EventSink events)
{
    if (Active()) return;
    m_events = std::move(events);
}

void TTcpListener::Report(const TListenerEvent& event)
{
    if (!m_events) return;
    try {
        m_events(event);
    } catch (...) {
        // A report that fails must not end the listener.
    }
}

TTcpListener::~TTcpListener()
{
    // Stop may throw on its wait limit; JoinAll below then waits for every connection thread
    // without limit.
    try {
        Stop();
    } catch (...) {
        // The timeout was reported by whoever stopped us; we still wait below.
    }
    JoinAll();
}

void TTcpListener::Start(std::uint16_t port)
{
    if (Active()) return;
    sockaddr_storage address;
    socklen_t addressLength;
    if (!ListenSocketAddress(m_options.ListenAddress, address, addressLength)) {
        throw EListenerError(QStringLiteral("'%1' is not a valid listen address").arg(m_options.ListenAddress));
    }
    SetPort(address, port);
    const int s = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        throw EListenerError(QStringLiteral("Socket Error # %1\n%2").arg(errno).arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    const int yes = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (address.ss_family == AF_INET6) {
        // "::" takes IPv4 peers too; any other IPv6 address only its own.
        const int v6only = IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr) ? 0 : 1;
        ::setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), addressLength) < 0) {
        const int error = errno;
        ::close(s);
        if (error == EADDRINUSE) {
            throw EListenerError(QStringLiteral("Could not bind socket. Address and port are already in use."));
        }
        throw EListenerError(QStringLiteral("Socket Error # %1\n%2").arg(error).arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    if (::listen(s, Backlog) < 0) {
        const int error = errno;
        ::close(s);
        throw EListenerError(QStringLiteral("Socket Error # %1\n%2").arg(error).arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    // Reads back the bound port, which differs from the requested one when port 0 lets the kernel
    // choose.
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t bound = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                                                   : reinterpret_cast<sockaddr_in&>(address).sin_port);
    m_listenSocket = s;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    // The state turns active only once the accept thread runs.
    std::lock_guard lock(m_stateLock);
    m_state = {true, bound};
}

TListenerState TTcpListener::State() const
{
    std::lock_guard lock(m_stateLock);
    return m_state;
}

void TTcpListener::AcceptLoop()
{
    for (;;) {
        if (m_beat) {
            // Waits in steps, so that the heartbeat shows this loop still runs.
            Beat();
            pollfd waiting{m_listenSocket, POLLIN, 0};
            // Waits one heartbeat interval at most, so Beat runs again even when no peer connects.
            const int ready = ::poll(&waiting, 1, int(std::min<long long>(m_beatInterval.count(), 1 << 30)));
            if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        }
        sockaddr_storage peerAddress{};
        socklen_t peerLength = sizeof peerAddress;
        const int client = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peerAddress), &peerLength, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the pending connection stays queued, and the short sleep
                // keeps the loop from spinning until one is freed.
                if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            return; // the listening socket was shut down
        }
        const QString peer = PeerText(peerAddress);
        if (!Admit(client, peerAddress, peer)) {
            ReapFinished();
            continue;
        }

        // A peer that takes no answer must not hold a thread forever either.
        const timeval sendTimeout{long(m_options.ReceiveTimeout.count() / 1000), long(m_options.ReceiveTimeout.count() % 1000) * 1000};
        ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        // The receive deadline runs from the accept, covering the whole request.
        const auto deadline = std::chrono::steady_clock::now() + m_options.ReceiveTimeout;

        StartWorker(client, peer, deadline);
        // Finished threads are joined only now, this connection's thread
        // already running: one that has just set Done may still be on its
        // way out, and the join waits for that.
        ReapFinished();
    }
}

void TTcpListener::StartWorker(int client, const QString& peer, std::chrono::steady_clock::time_point deadline)
{
    std::lock_guard lock(m_workersLock);
    // Workers live in a list, so the reference the thread keeps stays valid while others are added
    // and erased.
    Worker& worker = m_workers.emplace_back();
    worker.Peer = peer;
    worker.Connection = std::make_shared<TConnection>(client, deadline);
    try {
        worker.Thread = std::thread([this, &worker, peer] {
            try {
                m_executor(*worker.Connection);
            } catch (const EReceiveTimeout&) {
                Report({TListenerEvent::ReceiveTimedOut, peer,
                        int(std::chrono::ceil<std::chrono::seconds>(m_options.ReceiveTimeout).count())});
            } catch (...) {
                // An error ends this connection only.
            }
            // Release leaves the TConnection without a socket, so its destruction closes nothing
            // the closer now holds.
            m_closer.Close(worker.Connection->Release());
            // Done is set last: once set, the thread touches the worker no more and ReapFinished
            // may join and erase it.
            worker.Done = true;
        });
    } catch (const std::system_error&) {
        // No thread for this connection: close it and go on listening.
        m_closer.Close(worker.Connection->Release());
        // The lock is still held, so the worker removed is the one just added.
        m_workers.pop_back();
    }
}

bool TTcpListener::Admit(int client, const sockaddr_storage& peerAddress, const QString& peer)
{
    // The list holds IPv4 entries: an IPv6 peer is in only when all are.
    std::uint32_t v4 = 0;
    // IPv4 and mapped peers are checked entry by entry; a true IPv6 peer passes only when the list
    // allows everyone.
    const bool allowed = PeerIPv4(peerAddress, v4) ? m_options.AllowedPeers.Allows(v4) : m_options.AllowedPeers.AllowsEveryone();
    if (!allowed) {
        // Not one byte is read from or written to a peer that is not allowed.
        ::close(client);
        Refused(TListenerEvent::PeerRefused, peer, 0);
        return false;
    }
    // Counts only connections whose thread has not set Done.
    if (RunningConnections() >= m_options.MaxConnections) {
        // Accepted and closed at once, so that the peer learns quickly.
        m_closer.Close(client);
        Refused(TListenerEvent::ConnectionCapReached, peer, m_options.MaxConnections);
        return false;
    }
    // A per-peer cap of zero or less means no per-peer limit; peers are matched by their text.
    if (m_options.MaxConnectionsPerPeer > 0 && RunningConnections(peer) >= m_options.MaxConnectionsPerPeer) {
        m_closer.Close(client);
        Refused(TListenerEvent::PeerCapReached, peer, m_options.MaxConnectionsPerPeer);
        return false;
    }
    return true;
}

void TTcpListener::Refused(TListenerEvent::Kind kind, const QString& peer, int limit)
{
    // Only the counter of the refusal's own kind grows, keeping the latest peer and limit for the
    // grouped report.
    for (Refusals& r : m_refusals) {
        if (r.What != kind) continue;
        ++r.Count;
        r.Limit = limit;
        r.LastPeer = peer;
    }
    ReportRefusals(false);
}

void TTcpListener::ReportRefusals(bool flush)
{
    const auto now = std::chrono::steady_clock::now();
    for (Refusals& r : m_refusals) {
        if (r.Count == 0) continue;
        // A kind never reported goes out at once; otherwise it waits one CapReportInterval. With
        // 60 s: refusals at 0 s (reported, count 1), 10, 20, 30 and 70 s give a report at 70 s
        // with count 4.
        if (!flush && r.LastReport != std::chrono::steady_clock::time_point{}
            && now - r.LastReport < m_options.CapReportInterval) {
            continue;
        }
        Report({r.What, r.LastPeer, r.Limit, r.Count});
        r.Count = 0;
        r.LastReport = now;
    }
}

void TTcpListener::ReapFinished()
{
    std::lock_guard lock(m_workersLock);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (it->Done) {
            // Done may be set while the thread is still returning; the join waits out that last
            // step.
            it->Thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

int TTcpListener::RunningConnections(const QString& peer)
{
    std::lock_guard lock(m_workersLock);
    int running = 0;
    for (const Worker& w : m_workers) {
        if (!w.Done && w.Peer == peer) ++running;
    }
    return running;
}

int TTcpListener::RunningConnections()
{
    std::lock_guard lock(m_workersLock);
    int running = 0;
    for (const Worker& w : m_workers) {
        if (!w.Done) ++running;
    }
    return running;
}

void TTcpListener::SetStopWait(std::chrono::milliseconds step, std::chrono::milliseconds total)
{
    m_stopStep = step;
    m_stopTotal = total;
}

void TTcpListener::Stop()
{
    if (!Active()) return;
    ::shutdown(m_listenSocket, SHUT_RDWR);
    if (m_acceptThread.joinable()) m_acceptThread.join();
    ::close(m_listenSocket);
    m_listenSocket = -1;
    {
        std::lock_guard lock(m_stateLock);
        m_state.Active = false;
    }
    // The accept thread is joined by now, so the refusal counters are no longer being changed.
    ReportRefusals(true); // the refusals not yet reported

    {
        std::lock_guard lock(m_workersLock);
        // Connections already answering a read request are left to finish; only those still
        // waiting for their request are cut.
        for (Worker& w : m_workers) w.Connection->Shutdown();
    }
    // With a step of 100 ms and a total of 5000 ms, Stop sleeps about 50 times before giving up.
    for (auto waited = std::chrono::milliseconds(0); RunningConnections() > 0; waited += m_stopStep) {
        if (waited >= m_stopTotal) {
            // The workers stay listed; the destructor's JoinAll still waits for them.
            throw EListenerError(QStringLiteral("Terminate Thread Timeout"));
        }
        std::this_thread::sleep_for(m_stopStep);
    }
    ReapFinished();
}

void TTcpListener::JoinAll()
{
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workersLock);
        // The workers are taken out under the lock and joined outside it, so the lock is not held
        // for the length of a connection.
        workers.splice(workers.end(), m_workers);
    }
    for (Worker& w : workers) {
        if (w.Thread.joinable()) w.Thread.join();
    }
}
