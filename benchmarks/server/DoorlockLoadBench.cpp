// Load tool for the door-lock server: the real listener, handler, driver,
// record store and log in one process, the simulated encoder behind them,
// and client threads on loopback.
//
//   doorlock-load [readcard-requests-per-client] [max-simultaneous-issues]
//                 [idle-connections] [sequential-issues]
//
// Defaults 50 4 500 5: a run takes about 45 s. Prints
//  - "ReadCard" round trips at 1, 16 and 64 concurrent clients;
//  - the resident memory and threads an idle connection costs the server
//    (connections that send nothing, opened and held by this tool);
//  - "ReadCard" round trips at 1 and 8 clients while those idle connections
//    stay open beside them;
//  - the time N simultaneous "IssueCard" requests take against N x 2 s (they
//    queue on the one encoder, each holding it for its 2000 ms read-back);
//  - the time of one "IssueCard" beyond the 2000 ms read-back wait, over a few
//    cards issued one after the other, with the issued-card record kept and
//    without it.
// Every loop is bounded in count and time; the tool ends by itself.

#include "platform/Clock.h"
#include "service/InterfaceKindUnit.h"
#include "service/StartupUnit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock_ = std::chrono::steady_clock;

// No answer may take longer than this; a stuck server fails the request
// instead of holding the tool.
constexpr int AnswerTimeoutSeconds = 20;

double MicrosecondsSince(Clock_::time_point start)
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(Clock_::now() - start).count());
}

// A connected loopback socket with send and receive timeouts, or -1.
int Connect(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const timeval timeout{AnswerTimeoutSeconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// One request, one answer; gives the round trip in microseconds, or -1 when
// no whole answer came or it lacks `expected`.
double RoundTrip(std::uint16_t port, const QByteArray& request, const QByteArray& expected = QByteArray())
{
    const auto start = Clock_::now();
    const int s = Connect(port);
    if (s < 0) return -1;
    ::send(s, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    QByteArray answer;
    char buffer[1024];
    ssize_t n;
    while (!answer.contains('\0') && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    ::close(s);
    if (!answer.contains('\0') || !answer.contains(expected)) return -1;
    return MicrosecondsSince(start);
}

struct TStats {
    std::size_t Count = 0;
    int Failed = 0;
    double Mean = 0, P50 = 0, P99 = 0, Max = 0; // microseconds
};

TStats Summarise(const std::vector<double>& times)
{
    TStats stats;
    std::vector<double> all;
    for (double t : times) (t < 0 ? ++stats.Failed : (all.push_back(t), 0));
    std::sort(all.begin(), all.end());
    stats.Count = all.size();
    if (all.empty()) return stats;
    auto pct = [&](double p) { return all[std::min(all.size() - 1, std::size_t(p * double(all.size())))]; };
    stats.Mean = std::accumulate(all.begin(), all.end(), 0.0) / double(all.size());
    stats.P50 = pct(0.5);
    stats.P99 = pct(0.99);
    stats.Max = all.back();
    return stats;
}

void ReadCardLoad(std::uint16_t port, int clients, int perClient, const char* beside = "")
{
    const QByteArray request = QByteArray("<Request type=\"ReadCard\"/>") + '\0';
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    const auto start = Clock_::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < perClient; ++i) times[std::size_t(c)].push_back(RoundTrip(port, request, "<ResultCode>200<"));
        });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = MicrosecondsSince(start) / 1e6;
    std::vector<double> all;
    for (const auto& v : times) all.insert(all.end(), v.begin(), v.end());
    const TStats s = Summarise(all);
    std::printf("ReadCard  clients=%-3d requests=%-5zu failed=%d  mean=%.2f ms  p50=%.2f ms  p99=%.2f ms  %.0f req/s%s\n",
                clients, s.Count, s.Failed, s.Mean / 1000, s.P50 / 1000, s.P99 / 1000, double(s.Count) / seconds,
                beside);
}

QByteArray IssueCardRequest()
{
    // Register R1, building 01, floor 02, room 03: lock number 010203.
    return QStringLiteral("<Request type=\"IssueCard\"><a/><b>R1</b><c>01</c><d>02</d><e>03</e><f>Guest</f>"
                          "<g>2026-12-17</g><h>14:00</h><i>2026-12-19</i><j>12:00</j><k>0</k></Request>")
               .toUtf8()
        + '\0';
}

void IssueCardLoad(std::uint16_t port, int simultaneous)
{
    const QByteArray request = IssueCardRequest();
    std::vector<double> times(static_cast<std::size_t>(simultaneous));
    const auto start = Clock_::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < simultaneous; ++c) {
        threads.emplace_back([&, c] { times[std::size_t(c)] = RoundTrip(port, request, "<ResultCode>200<"); });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = MicrosecondsSince(start) / 1e6;
    const int failed = int(std::count(times.begin(), times.end(), -1.0));
    std::printf("IssueCard simultaneous=%-2d failed=%d  all answered after %.3f s  (N x 2 s = %d s, overhead %.1f ms per card)\n",
                simultaneous, failed, seconds, simultaneous * 2, (seconds - simultaneous * 2.0) * 1000 / simultaneous);
}

// One card at a time: each answer's time beyond the driver's 2000 ms wait.
void SequentialIssueCards(std::uint16_t port, int cards, const char* records)
{
    const QByteArray request = IssueCardRequest();
    std::vector<double> beyond;
    for (int i = 0; i < cards; ++i) {
        const double t = RoundTrip(port, request, "<ResultCode>200<");
        beyond.push_back(t < 0 ? -1 : t - 2'000'000);
    }
    const TStats s = Summarise(beyond);
    std::printf("IssueCard sequential cards=%-2zu failed=%d  beyond the 2000 ms wait: mean=%.2f ms  max=%.2f ms  (%s)\n",
                s.Count, s.Failed, s.Mean / 1000, s.Max / 1000, records);
}

struct TProcessStatus {
    long RssKiB = 0;
    int Threads = 0;
};

// VmRSS and Threads of this process, which holds the server.
TProcessStatus ReadProcessStatus()
{
    TProcessStatus status;
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return status;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "VmRSS:") status.RssKiB = parts[1].toLong();
        if (parts[0] == "Threads:") status.Threads = parts[1].toInt();
    }
    return status;
}

// The soft open-file limit raised to the hard one: each idle connection
// costs two descriptors here, the tool's end and the server's.
rlim_t RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

// Sockets connected to the server that send nothing, held until destroyed.
class TIdleConnections {
public:
    TIdleConnections(std::uint16_t port, int count, int threadsBefore)
    {
        const auto start = Clock_::now();
        const auto deadline = start + std::chrono::seconds(10);
        // Every held connection has its server thread once the count of
        // threads has grown by as many (bounded wait).
        auto awaitThreads = [&] {
            while (ReadProcessStatus().Threads < threadsBefore + Count() && Clock_::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        // In small batches, each taken up by the server before the next: the
        // listener's accept queue is short, and a connection beyond it waits
        // a whole second for the retransmitted SYN.
        constexpr int Batch = 8;
        while (Count() < count && Clock_::now() < deadline) {
            for (int i = 0; i < Batch && Count() < count; ++i) {
                const int s = Connect(port);
                if (s < 0) break;
                m_sockets.push_back(s);
            }
            awaitThreads();
        }
        OpenSeconds = MicrosecondsSince(start) / 1e6;
    }
    ~TIdleConnections()
    {
        for (int s : m_sockets) ::close(s);
    }
    TIdleConnections(const TIdleConnections&) = delete;
    TIdleConnections& operator=(const TIdleConnections&) = delete;

    int Count() const { return int(m_sockets.size()); }

    // How many are still open from the server's side (not closed by it).
    int StillOpen() const
    {
        int open = 0;
        for (int s : m_sockets) {
            char byte;
            const ssize_t n = ::recv(s, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++open;
        }
        return open;
    }

    double OpenSeconds = 0;

private:
    std::vector<int> m_sockets;
};

} // namespace

int main(int argc, char** argv)
{
    Clock::PinLocalTimeZone(); // as the programs do
    const int perClient = std::clamp(argc > 1 ? std::atoi(argv[1]) : 50, 1, 10000);
    const int maxIssues = std::clamp(argc > 2 ? std::atoi(argv[2]) : 4, 0, 16);
    int idleWanted = std::clamp(argc > 3 ? std::atoi(argv[3]) : 500, 0, 5000);
    const int sequentialIssues = std::clamp(argc > 4 ? std::atoi(argv[4]) : 5, 0, 50);

    // Two descriptors per idle connection, and room for the clients, the
    // files and the database beside them.
    const rlim_t openFiles = RaiseOpenFileLimit();
    const int idleFit = std::max(0, (int(openFiles) - 200) / 2);
    if (idleWanted > idleFit) {
        std::printf("Open-file limit %llu: idle connections cut to %d.\n", static_cast<unsigned long long>(openFiles),
                    idleFit);
        idleWanted = idleFit;
    }

    QTemporaryDir dir;
    const QString bin = QStringLiteral(KEYSTEL_BIN_DIR);
    ::setenv("ENCODER_SIM_STATE", QDir(dir.path()).filePath(QStringLiteral("encoder.state")).toLocal8Bit().constData(), 1);
    QFile::copy(QDir(bin).filePath(QStringLiteral("Client.mdb")), QDir(dir.path()).filePath(QStringLiteral("Client.mdb")));
    QProcess::execute(QDir(bin).filePath(QStringLiteral("keystel-encoder-sim")), {QStringLiteral("place"), QStringLiteral("0001E240")});

    // The program's own wiring, with no application object and no window.
    TKeystelProcess process(dir.path(), Clock::Now());
    process.Settings().DoorlockPortNo = 0; // any free port
    process.Settings().SetInForce({.SaveDoorlockRecord = true});
    TKeystel& driver = process.OpenDriver();
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), &driver);
    if (!server.Start()) {
        std::fprintf(stderr, "The listener did not start.\n");
        return 1;
    }
    const std::uint16_t port = server.Port();

    for (int clients : {1, 16, 64}) ReadCardLoad(port, clients, perClient);

    if (idleWanted > 0) {
        // Connection threads of the loads above have ended and their memory
        // has been handed back to the allocator: this is the resting state.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const TProcessStatus before = ReadProcessStatus();
        TIdleConnections idle(port, idleWanted, before.Threads);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const TProcessStatus after = ReadProcessStatus();
        std::printf("Idle      connections=%d (opened in %.2f s)  VmRSS %ld -> %ld KiB  threads %d -> %d  "
                    "%.1f KiB per idle connection\n",
                    idle.Count(), idle.OpenSeconds, before.RssKiB, after.RssKiB, before.Threads, after.Threads,
                    idle.Count() ? double(after.RssKiB - before.RssKiB) / idle.Count() : 0.0);
        char beside[64];
        std::snprintf(beside, sizeof beside, "  beside %d idle", idle.Count());
        // Few clients: the idle connections and these stay within the
        // server's connection cap (512 by default). The idle ones are held
        // for a few seconds only, well inside the receive deadline; the line
        // after the loads tells whether the server closed any.
        for (int clients : {1, 8}) ReadCardLoad(port, clients, perClient, beside);
        std::printf("Idle      still open from the server's side afterwards: %d of %d\n", idle.StillOpen(),
                    idle.Count());
    }

    for (int n = 1; n <= maxIssues; n *= 2) IssueCardLoad(port, n);
    // With and without the issued-card record, whose database commit is
    // part of the answer time (the switch is read at each request).
    if (sequentialIssues > 0) {
        SequentialIssueCards(port, sequentialIssues, "records on");
        process.Settings().SetInForce({.SaveDoorlockRecord = false});
        SequentialIssueCards(port, sequentialIssues, "records off");
    }
    return 0;
}
