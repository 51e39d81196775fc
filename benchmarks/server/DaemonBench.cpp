// Figures for keystel-server, the daemon, as it runs: the built program is
// started in a folder of its own with the simulated encoder.
//
//   keystel-server-bench [requests] [starts]
//
// Defaults 2000 10. BENCH_SERVER, when set, is the program measured instead
// of the build's keystel-server (another build of it, to compare two
// builds on the same machine at the same time). BENCH_EXTRA_SETTINGS, when set, is added to the
// [SysOption] section of the server's Option.ini (e.g. "ConsolePort=0\r\n").
// Prints
//  - the time from starting the program to its port accepting, over a few
//    starts (median and worst);
//  - its resident memory when idle, before and after the console's first
//    request;
//  - the protocol floor: the round trip of a request of no known type
//    (connect, send, the server reads, logs and closes) against a minimal
//    thread-per-connection responder in this process that reads up to the
//    zero byte and closes, one request at a time on loopback, the two in
//    turns of 50; p50, p90 and p99 of each and the ratio of the medians.
//  - the same round trip, one every 5 ms, quiet and while a client spends
//    all it can on the operator console (eight at once: a day's log of 96 MB
//    read from its start and from its end, chunked bodies of 16 MB, 100000
//    header lines, slow senders and idle connections): p50, p90 and p99 of
//    each, their ratios, and how far the server's memory rose. The console
//    gets a free port and a password of the tool's own unless
//    BENCH_EXTRA_SETTINGS names ConsolePort (then this part is left out).
// Every loop is bounded; the tool ends by itself.

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int Connect(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// One request of no known type; the time until the server's close.
double RoundTripMs(std::uint16_t port)
{
    static const char request[] = "<Request type=\"Nothing\"/>";
    const Clock::time_point start = Clock::now();
    const int s = Connect(port);
    if (s < 0) return -1;
    ::send(s, request, sizeof request, MSG_NOSIGNAL); // the zero byte included
    char buffer[256];
    while (::recv(s, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(s);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The reference: a listener whose threads read up to the zero byte and close.
class TReferenceResponder {
public:
    explicit TReferenceResponder(std::uint16_t port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 15);
        m_accepter = std::thread([this] {
            for (;;) {
                const int c = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::thread([c] {
                    char byte;
                    std::size_t read = 0;
                    while (::recv(c, &byte, 1, 0) == 1 && byte != '\0' && ++read < 16384) {
                    }
                    ::shutdown(c, SHUT_WR);
                    ::close(c);
                }).detach();
            }
        });
    }
    ~TReferenceResponder()
    {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_accepter.join();
    }

private:
    int m_socket = -1;
    std::thread m_accepter;
};

struct TPercentiles {
    double P50, P90, P99;
};

TPercentiles Percentiles(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[std::size_t(q * double(values.size() - 1))]; };
    return {at(0.5), at(0.9), at(0.99)};
}

// Round trips to two ports in turns, 50 requests at a time, so that whatever
// else runs on the machine weighs on both alike.
std::pair<TPercentiles, TPercentiles> MeasureInTurns(std::uint16_t first, std::uint16_t second, int requests)
{
    for (int i = 0; i < 50; ++i) { // warm up
        RoundTripMs(first);
        RoundTripMs(second);
    }
    std::vector<double> firstTimes, secondTimes;
    while (int(firstTimes.size()) < requests) {
        for (int i = 0; i < 50; ++i) firstTimes.push_back(RoundTripMs(first));
        for (int i = 0; i < 50; ++i) secondTimes.push_back(RoundTripMs(second));
    }
    return {Percentiles(firstTimes), Percentiles(secondTimes)};
}

// Round trips one every 5 ms, so that they spread over a while (what
// runs beside them has time to run).
TPercentiles MeasurePaced(std::uint16_t port, int requests)
{
    std::vector<double> times;
    for (int i = 0; i < requests; ++i) {
        times.push_back(RoundTripMs(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Percentiles(times);
}

bool WaitAccepting(std::uint16_t port, Clock::time_point deadline)
{
    while (Clock::now() < deadline) {
        const int s = Connect(port);
        if (s >= 0) {
            ::close(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

long StatusKiB(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) return std::atol(line.mid(field.size() + 1).trimmed().constData());
    }
    return -1;
}

long ResidentKiB(qint64 pid)
{
    return StatusKiB(pid, "VmRSS");
}

// Sends the bytes to the console and reads until it closes (or 30 s pass).
QByteArray ConsoleExchange(std::uint16_t port, const QByteArray& head, const QByteArray& piece = {}, qint64 total = 0)
{
    const int s = Connect(port);
    if (s < 0) return {};
    const timeval patience{30, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    ::send(s, head.constData(), std::size_t(head.size()), MSG_NOSIGNAL);
    for (qint64 sent = 0; sent < total;) {
        const ssize_t n = ::send(s, piece.constData(), std::size_t(piece.size()), MSG_NOSIGNAL);
        if (n <= 0) break; // the console refused the rest
        sent += n;
    }
    QByteArray answer;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(s, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
    ::close(s);
    return answer;
}

// Eight clients that spend what they can on the console until stopped.
class TConsoleAttack {
public:
    TConsoleAttack(std::uint16_t port, const QByteArray& password) : m_port(port)
    {
        const QByteArray body = "{\"password\": \"" + password + "\"}";
        const QByteArray answer = ConsoleExchange(port, Head("POST", "/api/login") + "Content-Type: application/json\r\n"
                                                             "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        const QString text = QString::fromLatin1(answer);
        m_session = "Cookie: " + QRegularExpression(QStringLiteral("Set-Cookie: ([^;\\r]+)")).match(text).captured(1).toLatin1()
            + "\r\nX-CSRF-Token: " + QRegularExpression(QStringLiteral("\"csrf\": *\"([0-9a-f]+)\"")).match(text).captured(1).toLatin1()
            + "\r\n";
        if (!answer.startsWith("HTTP/1.1 200")) std::fprintf(stderr, "console login failed: %s\n", answer.left(200).constData());
        for (int i = 0; i < 8; ++i) m_clients.emplace_back([this, i] { Run(i); });
    }
    ~TConsoleAttack()
    {
        m_stop = true;
        for (std::thread& client : m_clients) client.join();
    }
    int Requests() const { return m_requests; }

private:
    QByteArray Head(const char* method, const QByteArray& target) const
    {
        return QByteArray(method) + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(m_port)
            + "\r\nConnection: close\r\n";
    }

    void Run(int client)
    {
        const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
        QByteArray lines;
        for (int i = 0; i < 1000; ++i) lines += "X-Line-" + QByteArray::number(i) + ": x\r\n";
        for (int round = 0; !m_stop; ++round) {
            switch ((client + round) % 6) {
            case 0: ConsoleExchange(m_port, Head("GET", "/api/log?day=20240501&from=0") + m_session + "\r\n"); break;
            case 1: ConsoleExchange(m_port, Head("GET", "/api/log?day=20240501") + m_session + "\r\n"); break;
            case 2:
                ConsoleExchange(m_port, Head("POST", "/api/login") + "Transfer-Encoding: chunked\r\n\r\n", chunk, 16 << 20);
                break;
            case 3: ConsoleExchange(m_port, Head("GET", "/healthz"), lines, 100 * lines.size()); break;
            case 4: {
                // A slow sender: a byte every 100 ms until the console cuts it off.
                const int s = Connect(m_port);
                const QByteArray head = Head("GET", "/healthz") + QByteArray(1000, 'x');
                for (int at = 0; s >= 0 && !m_stop && at < head.size(); ++at) {
                    if (::send(s, head.constData() + at, 1, MSG_NOSIGNAL) != 1) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (s >= 0) ::close(s);
                break;
            }
            default: {
                // Idle connections, held for two seconds.
                std::vector<int> idle;
                for (int i = 0; i < 10; ++i) idle.push_back(Connect(m_port));
                for (int tenth = 0; tenth < 20 && !m_stop; ++tenth) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (int s : idle) if (s >= 0) ::close(s);
                break;
            }
            }
            ++m_requests;
        }
    }

    std::uint16_t m_port;
    QByteArray m_session;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::vector<std::thread> m_clients;
};

} // namespace

int main(int argc, char** argv)
{
    const int requests = argc > 1 ? std::max(100, std::atoi(argv[1])) : 2000;
    const int starts = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;

    QTemporaryDir folder;
    const QString bin = QStringLiteral(KEYSTEL_BIN_DIR);
    QFile::copy(bin + QStringLiteral("/Client.mdb"), folder.filePath(QStringLiteral("Client.mdb")));
    const std::uint16_t port = FreePort();
    const std::uint16_t consolePort = FreePort();
    QFile ini(folder.filePath(QStringLiteral("Option.ini")));
    ini.open(QIODevice::WriteOnly);
    const QString extra = QString::fromLocal8Bit(qgetenv("BENCH_EXTRA_SETTINGS"));
    const QByteArray password = "Bench-7";
    const bool attackConsole = !extra.contains(QLatin1String("ConsolePort"), Qt::CaseInsensitive);
    const QString console = attackConsole ? QStringLiteral("ConsolePort=%1\r\nPassword=%2\r\n").arg(consolePort).arg(QLatin1String(password))
                                          : QString();
    ini.write(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n%2%3").arg(port).arg(console, extra).toLatin1());
    ini.close();
    // A day's log of 96 MB for the console's readers.
    {
        QFile log(folder.filePath(QStringLiteral("20240501.LOG")));
        log.open(QIODevice::WriteOnly);
        QByteArray lines;
        for (int i = 0; i < 10000; ++i) lines += "2024-05-01 10:00:00 a line of the log, numbered " + QByteArray::number(i) + "\r\n";
        while (log.size() < 96 << 20) log.write(lines);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KEYSTEL_DATA_DIR"), folder.path());
    environment.insert(QStringLiteral("ENCODER_SIM_STATE"), folder.filePath(QStringLiteral("encoder.state")));

    auto startServer = [&](QProcess& server) {
        server.setProcessEnvironment(environment);
        server.setStandardErrorFile(QProcess::nullDevice());
        const QString program = QString::fromLocal8Bit(qgetenv("BENCH_SERVER"));
        server.start(program.isEmpty() ? bin + QStringLiteral("/keystel-server") : program, {});
        return server.waitForStarted(10000);
    };
    auto stopServer = [](QProcess& server) {
        ::kill(pid_t(server.processId()), SIGTERM);
        server.waitForFinished(15000);
    };

    std::vector<double> startTimes;
    for (int i = 0; i < starts; ++i) {
        QProcess server;
        const Clock::time_point begin = Clock::now();
        if (!startServer(server) || !WaitAccepting(port, begin + std::chrono::seconds(10))) {
            std::fprintf(stderr, "keystel-server did not start\n");
            return 1;
        }
        startTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        stopServer(server);
    }
    std::sort(startTimes.begin(), startTimes.end());
    std::printf("start to listening: median %.1f ms, worst %.1f ms (%d starts)\n", startTimes[startTimes.size() / 2],
                startTimes.back(), starts);

    QProcess server;
    if (!startServer(server) || !WaitAccepting(port, Clock::now() + std::chrono::seconds(10))) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("idle resident memory: %ld KiB\n", ResidentKiB(server.processId()));
    if (attackConsole) {
        // The console's HTTP stack is loaded by its first connection: the
        // same, once the console has served a request.
        const QByteArray answer = ConsoleExchange(consolePort, "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1:"
                                                                   + QByteArray::number(consolePort) + "\r\nConnection: close\r\n\r\n");
        if (!answer.startsWith("HTTP/1.1 200")) std::fprintf(stderr, "console /healthz failed: %s\n", answer.left(200).constData());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::printf("idle resident memory after one console request: %ld KiB\n", ResidentKiB(server.processId()));
    }

    const std::uint16_t referencePort = FreePort();
    TPercentiles daemon{}, reference{};
    {
        TReferenceResponder responder(referencePort);
        std::tie(daemon, reference) = MeasureInTurns(port, referencePort, requests);
    }
    const TPercentiles quiet = attackConsole ? MeasurePaced(port, requests) : TPercentiles{};
    const long residentBefore = ResidentKiB(server.processId());
    TPercentiles attacked{};
    int attackRequests = 0;
    if (attackConsole) {
        TConsoleAttack attack(consolePort, password);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        attacked = MeasurePaced(port, requests);
        attackRequests = attack.Requests();
    }
    const long peakGrowth = StatusKiB(server.processId(), "VmHWM") - residentBefore;
    stopServer(server);
    std::printf("protocol floor, %d requests one at a time (ms): p50 p90 p99\n", requests);
    std::printf("  keystel-server       %.3f %.3f %.3f\n", daemon.P50, daemon.P90, daemon.P99);
    std::printf("  reference responder  %.3f %.3f %.3f\n", reference.P50, reference.P90, reference.P99);
    std::printf("  ratio of the medians %.2f\n", daemon.P50 / reference.P50);
    if (!attackConsole) return 0;
    std::printf("PMS round trip, one every 5 ms, while the console is spent on (%d console requests, ms): p50 p90 p99\n",
                attackRequests);
    std::printf("  quiet                %.3f %.3f %.3f\n", quiet.P50, quiet.P90, quiet.P99);
    std::printf("  console attacked     %.3f %.3f %.3f\n", attacked.P50, attacked.P90, attacked.P99);
    std::printf("  ratio of the medians %.2f, of the p99 %.2f\n", attacked.P50 / quiet.P50, attacked.P99 / quiet.P99);
    std::printf("  peak memory rose by %ld KiB\n", peakGrowth);
    return 0;
}
