// The console's connections as the wire brings them: whatever bytes a
// client sends on one connection (request lines, header lines, bodies by
// Content-Length or in chunks, several requests kept alive, bytes cut off
// anywhere) go through httplib's parser and the console's limits. The
// routes never see a request beyond the limits, every answer is an HTTP
// answer, no more requests are answered than a connection may make, and the
// connection ends when the client's bytes do.
//
// Input: the bytes a client sends, as they are. The limits are small here,
// so that short inputs reach them.

#include "console/ConsoleConnectionUnit.h"

#include <httplib.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void CheckAt(bool condition, int line)
{
    if (condition) return;
    std::fprintf(stderr, "ConsoleHttpFuzzer.cpp:%d: invariant broken\n", line);
    std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

TConsoleLimits SmallLimits()
{
    TConsoleLimits limits;
    limits.MaxHeadBytes = 1024;
    limits.MaxHeaders = 8;
    limits.MaxBodyBytes = 512;
    limits.RequestTime = std::chrono::seconds(2);
    limits.IdleTime = std::chrono::seconds(2);
    limits.AnswerTime = std::chrono::seconds(2);
    limits.MaxRequests = 4;
    return limits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TConsoleLimits limits = SmallLimits();
    static const TConsoleHttp http(limits, [](const httplib::Request& request, httplib::Response& response) {
        // httplib adds four headers of its own (the addresses and ports).
        Check(request.body.size() <= limits.MaxBodyBytes);
        Check(request.headers.size() <= std::size_t(limits.MaxHeaders) + 4);
        Check(request.ranges.empty());
        response.set_content("ok " + std::to_string(request.body.size()), "text/plain");
    });

    int ends[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    const int client = ends[0];
    const int server = ends[1];
    std::string answers;
    std::thread clientSide([&] {
        // The whole input, then the end of the client's sending.
        for (std::size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += std::size_t(n);
        }
        ::shutdown(client, SHUT_WR);
        char buffer[4096];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) answers.append(buffer, std::size_t(n));
    });
    http.Serve(server);
    ::shutdown(server, SHUT_RDWR);
    clientSide.join();
    ::close(server);
    ::close(client);

    // Answers only, each a status line, at most one per request allowed
    // (a "100 Continue" may come before one).
    Check(answers.empty() || answers.rfind("HTTP/1.1 ", 0) == 0);
    std::size_t statusLines = 0;
    for (std::size_t at = 0; (at = answers.find("HTTP/1.1 ", at)) != std::string::npos; ++at) {
        if (answers.compare(at, 12, "HTTP/1.1 100") != 0) ++statusLines;
    }
    Check(statusLines <= std::size_t(limits.MaxRequests));
    return 0;
}
