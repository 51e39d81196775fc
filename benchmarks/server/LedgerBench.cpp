// Figures for the card ledger of keystel-server as built, started in a
// folder of its own with the simulated encoder:
//
//   keystel-ledger-bench [slow-peers] [reads]
//
// Defaults 1000 20. Prints
//  - the PMS host's "ReadCard" round trip (from 127.0.0.2) while one other
//    address (127.0.0.1) holds `slow-peers` connections that send one byte
//    and then nothing: median and worst of `reads` requests (goal: within
//    1 s, MaxConnectionsPerPeer keeping places for other hosts);
//  - what a database held by another writer adds to an "IssueCard" answer
//    (records on): the answer's time with Client.mdb free and with another
//    connection holding its write lock (goal: about 1 s more at most).
// Every wait is bounded; the tool ends by itself.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A connection from the source address (host order) within a second, or -1.
int Connect(std::uint16_t port, std::uint32_t source)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    ::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        ::close(s);
        return -1;
    }
    pollfd waiting{s, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    if (::poll(&waiting, 1, 1000) != 1 || ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0
        || error != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// One request; the time until the server closed, or -1 without an answer.
double RoundTripMs(std::uint16_t port, std::uint32_t source, const QByteArray& request)
{
    const Clock::time_point start = Clock::now();
    const int s = Connect(port, source);
    if (s < 0) return -1;
    ::send(s, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    QByteArray answer;
    char buffer[512];
    for (;;) {
        pollfd readable{s, POLLIN, 0};
        if (::poll(&readable, 1, 30000) != 1) break;
        const ssize_t got = ::recv(s, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        answer.append(buffer, got);
    }
    ::close(s);
    if (!answer.contains("<ResultCode>200</ResultCode>")) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool WaitAccepting(std::uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        const int s = Connect(port, INADDR_LOOPBACK);
        if (s >= 0) {
            ::close(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

QByteArray IssueCardRequest()
{
    QByteArray request("<Request type=\"IssueCard\"><RequestID/><RegisterId>B</RegisterId><Building>01</Building>"
                       "<Floor>02</Floor><Room>03</Room><Guest>Li</Guest><InDate>2026-12-17</InDate><InTime>14:00</InTime>"
                       "<OutDate>2026-12-19</OutDate><OutTime>12:00</OutTime><IsCopy>0</IsCopy></Request>");
    request.append('\0');
    return request;
}

} // namespace

int main(int argc, char** argv)
{
    const int slowPeers = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int reads = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    // Room for the slow peers' sockets in this process too.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);

    QTemporaryDir folder;
    const QString bin = QStringLiteral(KEYSTEL_BIN_DIR);
    const QString database = folder.filePath(QStringLiteral("Client.mdb"));
    QFile::copy(bin + QStringLiteral("/Client.mdb"), database);
    const std::uint16_t port = FreePort();
    QFile ini(folder.filePath(QStringLiteral("Option.ini")));
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n").arg(port).toLatin1());
    ini.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KEYSTEL_DATA_DIR"), folder.path());
    environment.insert(QStringLiteral("ENCODER_SIM_STATE"), folder.filePath(QStringLiteral("encoder.state")));

    QProcess place;
    place.setProcessEnvironment(environment);
    place.start(bin + QStringLiteral("/keystel-encoder-sim"), {QStringLiteral("place"), QStringLiteral("0001E240")});
    place.waitForFinished(10000);

    QProcess server;
    server.setProcessEnvironment(environment);
    server.setStandardErrorFile(QProcess::nullDevice());
    server.start(bin + QStringLiteral("/keystel-server"), {});
    if (!server.waitForStarted(10000) || !WaitAccepting(port)) {
        std::fprintf(stderr, "keystel-server did not start\n");
        return 1;
    }

    // Slow peers of one address: one byte, then nothing.
    std::vector<int> slow;
    for (int i = 0; i < slowPeers; ++i) {
        const int s = Connect(port, INADDR_LOOPBACK);
        if (s < 0) continue;
        ::send(s, "<", 1, MSG_NOSIGNAL);
        slow.push_back(s);
    }
    QByteArray readCard("<Request type=\"ReadCard\"/>");
    readCard.append('\0');
    std::vector<double> times;
    int unanswered = 0;
    for (int i = 0; i < reads; ++i) {
        const double ms = RoundTripMs(port, 0x7F000002, readCard);
        if (ms < 0) ++unanswered;
        else times.push_back(ms);
    }
    for (int s : slow) ::close(s);
    std::sort(times.begin(), times.end());
    std::printf("ReadCard from 127.0.0.2 beside %zu slow connections of 127.0.0.1: median %.1f ms, worst %.1f ms, "
                "%d of %d unanswered\n",
                slow.size(), times.empty() ? -1.0 : times[times.size() / 2], times.empty() ? -1.0 : times.back(),
                unanswered, reads);

    // An IssueCard with the database free, then with its write lock held.
    const double unlocked = RoundTripMs(port, INADDR_LOOPBACK, IssueCardRequest());
    sqlite3* other = nullptr;
    sqlite3_open_v2(QFile::encodeName(database).constData(), &other, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const double locked = RoundTripMs(port, INADDR_LOOPBACK, IssueCardRequest());
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    const double after = RoundTripMs(port, INADDR_LOOPBACK, IssueCardRequest());
    std::printf("IssueCard (2 s read-back included): database free %.0f ms, held by another writer %.0f ms "
                "(+%.0f ms), free again (pending record added) %.0f ms\n",
                unlocked, locked, locked - unlocked, after);

    ::kill(pid_t(server.processId()), SIGTERM);
    server.waitForFinished(15000);
    return 0;
}
