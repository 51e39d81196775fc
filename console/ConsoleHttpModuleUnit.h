#pragma once
// The console's HTTP stack (httplib with OpenSSL, and the libraries they
// bring) lives in a module of its own, libkeystel-console-http.so, loaded
// when the console first needs it: on its first connection, or when it
// starts under HTTPS (the certificate is read then). A console that listens
// but has not been used holds none of it in memory.
//
// The module is reached only through TConsoleHttpService below. It gets the
// limits and a handler that takes TConsoleRequest values to the routes; it
// links none of this program's own libraries, so there is one copy of their
// state (the routes, the sessions, the clock), the program's.

#include "console/ConsoleHttpUnit.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// What one console request may spend.
struct TConsoleLimits {
    // The request line and headers, in bytes, and the number of header lines.
    std::size_t MaxHeadBytes = 16 * 1024;
    int MaxHeaders = 64;
    // The body as it comes on the wire (a chunked body's framing counted).
    std::size_t MaxBodyBytes = 64 * 1024;
    // From a request's first byte to its last; a new connection's first
    // request (and the TLS handshake) from the accept.
    std::chrono::milliseconds RequestTime{10000};
    // A kept-alive connection waiting for its next request.
    std::chrono::milliseconds IdleTime{5000};
    // Writing one answer, from its first byte to its last.
    std::chrono::milliseconds AnswerTime{10000};
    // Requests on one connection.
    int MaxRequests = 100;
};

// Why a connection's last request was refused.
enum class TConsoleRefusal {
    None,
    HeadTooLarge,   // 431
    TooManyHeaders, // 431
    BodyTooLarge,   // 413
    Encoded,        // 415 (Content-Encoding) or 501 (Transfer-Encoding)
    TooSlow,        // 408, or closed unanswered
};
// The refusal's label in the metrics ("head", "headers", "body", "encoding",
// "time").
const char* ConsoleRefusalLabel(TConsoleRefusal refusal);

// What the module's server is made with.
struct TConsoleHttpSetup {
    TConsoleLimits Limits;
    // Answers one request (called on the connection's thread).
    std::function<TConsoleResponse(const TConsoleRequest&)> Handler;
    // HTTPS with these PEM files when both are given; plain HTTP otherwise.
    QString Certificate;
    QString Key;
};

// The console's connections as the module serves them.
class TConsoleHttpService {
public:
    virtual ~TConsoleHttpService() = default;
    // False when the certificate or key could not be read.
    virtual bool Valid() const = 0;
    // Serves the requests that come on the connected socket until the peer
    // closes, a limit is passed or the socket is shut down; the socket is
    // left open. Gives the limit that ended it, if one did, and the peer's
    // address.
    virtual TConsoleRefusal Serve(int socket, std::string& peer) const = 0;
};

// The module's one entry point, by this name.
using TConsoleHttpCreate = TConsoleHttpService* (*)(const TConsoleHttpSetup& setup);
inline constexpr const char* ConsoleHttpCreateSymbol = "KeystelConsoleHttpCreate";
inline constexpr const char* ConsoleHttpModuleName = "libkeystel-console-http.so";

// Loads the module named (a bare name is looked for in the folders the
// program's own libraries are found in, its search path) and makes a server
// with it. The module stays loaded
// for the rest of the process. Null, with `problem` saying why, when the
// module cannot be loaded.
std::unique_ptr<TConsoleHttpService> CreateConsoleHttp(const TConsoleHttpSetup& setup, QString& problem,
                                                       const QString& module = QString::fromLatin1(ConsoleHttpModuleName));
