/*
 * Client-side helpers for tests of a TCP server on loopback. FreePort picks a port that can be
 * bound, and Framed adds the trailing zero byte. Exchange does a whole request with a Qt socket
 * and reports trouble as GoogleTest failures. ConnectLoopback, SendAll and ReceiveUntilEnd do the
 * same through raw POSIX calls and return -1, false or a TConnectionEnd, so tests can check how
 * the server ended a connection.
 */
#include "TcpClient.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Generous: only a broken server ever makes a test wait this long.
constexpr int PatienceMs = 30000;

} // namespace

std::uint16_t FreePort()
{
    // Below the kernel's range of ports for outgoing connections: a port the
    // kernel hands out for port 0 comes from that range, and the many
    // connections of tests running beside this one could take it before the
    // server under test binds it. A random pick keeps two tests apart.
    int low = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        // A file that cannot be parsed falls back to the usual lower bound of 32768.
        if (std::fscanf(range, "%d", &low) != 1) low = 32768;
        std::fclose(range);
    }
    const int first = 10000;
    // With the common range starting at 32768, ports are drawn from 10000 to 32767. A range
    // starting at or below 11000 leaves too few ports below it, so any port from 10000 to 65534 is
    // allowed.
    if (low <= first + 1000) low = 65535; // an unusual range: pick from any
    thread_local std::mt19937 pick{std::random_device{}()};
    std::uniform_int_distribution<int> ports(first, low - 1);
    for (;;) {
        const std::uint16_t port = std::uint16_t(ports(pick));
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(port);
        // The probe socket is closed at once, so the port is known to be free only at the moment
        // of this check.
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(s);
        if (free) return port;
    }
}

QByteArray Framed(const QString& text)
{
    // For example, "hello" becomes the 6 bytes "hello\0".
    return text.toUtf8() + QByteArray(1, '\0');
}

QByteArray Exchange(std::uint16_t port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(PatienceMs)) {
        ADD_FAILURE() << "no connection to port " << port << ": " << socket.errorString().toStdString();
        return {};
    }
    EXPECT_EQ(socket.write(bytes), bytes.size());
    // Keeps flushing until everything is written or a wait fails or times out.
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(PatienceMs)) {
    }
    // A server may close before it took all of a request it refuses.
    EXPECT_TRUE(socket.bytesToWrite() == 0 || socket.state() != QAbstractSocket::ConnectedState)
        << socket.bytesToWrite() << " bytes not sent to port " << port;
    QByteArray answer;
    // Reads until the server closes or 30 s pass with no data. The readAll on return collects
    // bytes that arrived together with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(PatienceMs)) {
        answer += socket.readAll();
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "port " << port << " kept the connection open";
    return answer + socket.readAll();
}

int ConnectLoopback(std::uint16_t port, std::uint32_t source)
{
    // SOCK_CLOEXEC keeps the socket out of any program a test starts.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (source != 0) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // The source is in host order, so 0x7F000002 binds to 127.0.0.2. A source of 0 leaves the
        // choice to the kernel.
        from.sin_addr.s_addr = htonl(source);
        if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0) {
            ::close(s);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int connected;
    do {
        connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (connected < 0 && errno == EINTR);
    if (connected < 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool SendAll(int socket, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would kill the test process.
        const ssize_t sent = ::send(socket, data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        // A send that reports 0 bytes is treated as a refusal too, so the loop cannot spin without
        // progress.
        if (sent <= 0) return false;
        data += sent;
        left -= std::size_t(sent);
    }
    return true;
}

void PrintTo(TConnectionEnd end, std::ostream* out)
{
    switch (end) {
    case TConnectionEnd::EndOfFile: *out << "end of file"; return;
    case TConnectionEnd::Reset: *out << "connection reset"; return;
    case TConnectionEnd::OtherError: *out << "error"; return;
    case TConnectionEnd::StillOpen: *out << "still open"; return;
    }
}

TReceived ReceiveUntilEnd(int socket, int patienceMs)
{
    TReceived received;
    for (;;) {
        pollfd waiting{socket, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, patienceMs);
        if (ready < 0 && errno == EINTR) continue;
        // A timeout (0) and a poll error both report the connection as StillOpen.
        if (ready <= 0) {
            received.End = TConnectionEnd::StillOpen;
            return received;
        }
        char buffer[4096];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got > 0) {
            received.Bytes.append(buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // recv returning 0 is an orderly close; ECONNRESET is a reset; any other error is
        // OtherError.
        received.End = got == 0 ? TConnectionEnd::EndOfFile
                     : errno == ECONNRESET ? TConnectionEnd::Reset
                                           : TConnectionEnd::OtherError;
        return received;
    }
}
