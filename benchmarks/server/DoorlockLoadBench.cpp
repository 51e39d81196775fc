// Load tool for the door-lock server: the real listener, handler, driver,
// record store and log in one process, the simulated encoder behind them,
// and client threads on loopback.
//
//   doorlock-load [readcard-requests-per-client] [max-simultaneous-issues]
//
// Prints "ReadCard" round trips at 1, 16 and 64 concurrent clients, and the
// time N simultaneous "IssueCard" requests take against N x 2 s (they queue
// on the one encoder, each holding it for its 2000 ms read-back).

#include "platform/Clock.h"
#include "server/InterfaceKindUnit.h"
#include "server/StartupUnit.h"
#include "settings/InterfaceModeUnit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Clock_ = std::chrono::steady_clock;

// One request, one answer; gives the round trip in microseconds, or -1.
double RoundTrip(std::uint16_t port, const QByteArray& request)
{
    const auto start = Clock_::now();
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    ::send(s, request.constData(), std::size_t(request.size()), MSG_NOSIGNAL);
    char buffer[1024];
    bool zero = false;
    ssize_t n;
    while (!zero && (n = ::recv(s, buffer, sizeof buffer, 0)) > 0) {
        zero = std::memchr(buffer, 0, std::size_t(n)) != nullptr;
    }
    ::close(s);
    if (!zero) return -1;
    return double(std::chrono::duration_cast<std::chrono::microseconds>(Clock_::now() - start).count());
}

void ReadCardLoad(std::uint16_t port, int clients, int perClient)
{
    const QByteArray request("<Request type=\"ReadCard\"/>", 26);
    std::vector<std::vector<double>> times(static_cast<std::size_t>(clients));
    const auto start = Clock_::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < perClient; ++i) times[std::size_t(c)].push_back(RoundTrip(port, request + '\0'));
        });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock_::now() - start).count();
    std::vector<double> all;
    int failed = 0;
    for (const auto& v : times) {
        for (double t : v) (t < 0 ? ++failed : (all.push_back(t), 0));
    }
    std::sort(all.begin(), all.end());
    const double mean = all.empty() ? 0 : std::accumulate(all.begin(), all.end(), 0.0) / double(all.size());
    auto pct = [&](double p) { return all.empty() ? 0 : all[std::min(all.size() - 1, std::size_t(p * double(all.size())))]; };
    std::printf("ReadCard  clients=%-3d requests=%-5zu failed=%d  mean=%.2f ms  p50=%.2f ms  p99=%.2f ms  %.0f req/s\n",
                clients, all.size(), failed, mean / 1000, pct(0.5) / 1000, pct(0.99) / 1000, double(all.size()) / seconds);
}

void IssueCardLoad(std::uint16_t port, int simultaneous)
{
    const QByteArray request =
        QStringLiteral("<Request type=\"IssueCard\"><a/><b>R1</b><c>01</c><d>02</d><e>03</e><f>Guest</f>"
                       "<g>2026-12-17</g><h>14:00</h><i>2026-12-19</i><j>12:00</j><k>0</k></Request>")
            .toUtf8()
        + '\0';
    std::vector<double> times(static_cast<std::size_t>(simultaneous));
    const auto start = Clock_::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < simultaneous; ++c) {
        threads.emplace_back([&, c] { times[std::size_t(c)] = RoundTrip(port, request); });
    }
    for (std::thread& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(Clock_::now() - start).count();
    const int failed = int(std::count(times.begin(), times.end(), -1.0));
    std::printf("IssueCard simultaneous=%-2d failed=%d  all answered after %.3f s  (N x 2 s = %d s, overhead %.1f ms per card)\n",
                simultaneous, failed, seconds, simultaneous * 2, (seconds - simultaneous * 2.0) * 1000 / simultaneous);
}

} // namespace

int main(int argc, char** argv)
{
    const int perClient = argc > 1 ? std::atoi(argv[1]) : 50;
    const int maxIssues = argc > 2 ? std::atoi(argv[2]) : 4;

    QTemporaryDir dir;
    const QString bin = QStringLiteral(KEYSTEL_BIN_DIR);
    ::setenv("ENCODER_SIM_STATE", QDir(dir.path()).filePath(QStringLiteral("encoder.state")).toLocal8Bit().constData(), 1);
    QFile::copy(QDir(bin).filePath(QStringLiteral("Client.mdb")), QDir(dir.path()).filePath(QStringLiteral("Client.mdb")));
    QProcess::execute(QDir(bin).filePath(QStringLiteral("encoder-sim")), {QStringLiteral("place"), QStringLiteral("0001E240")});

    // The program's own wiring, with no application object and no window.
    TKeystelProcess process(dir.path(), Clock::Now());
    process.Settings().DoorlockPortNo = 0; // any free port
    process.Settings().SaveDoorlockRecord = true;
    TKeystel& driver = process.OpenDriver();
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), &driver);
    if (!server.Start()) {
        std::fprintf(stderr, "The listener did not start.\n");
        return 1;
    }
    const std::uint16_t port = server.Port();

    for (int clients : {1, 16, 64}) ReadCardLoad(port, clients, perClient);
    for (int n = 1; n <= maxIssues; n *= 2) IssueCardLoad(port, n);
    return 0;
}
