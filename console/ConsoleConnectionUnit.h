#pragma once
// The console's connections, served under limits: httplib parses every
// request and writes every answer, but it reads through a stream of ours
// that gives it no more than a request may spend. The head (request line and
// headers) and the body each have a byte limit however the body is sent
// (Content-Length or chunked, framing counted), the whole request has a time
// limit from its first byte to its last (not one per read), a kept-alive
// connection waits a short time for its next request, and an answer the
// peer does not take is given up. Requests are screened on their headers
// before any body is read. HTTPS is spoken here too (OpenSSL on the
// socket, with httplib's context for the certificate), so the same limits
// hold under TLS.
//
// Each connection is served on a thread of its own by the caller (the
// console's listener), which also closes the socket afterwards.

#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib
struct ssl_ctx_st;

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

class TConsoleHttp {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Plain HTTP; every method and path goes to the handler.
    TConsoleHttp(const TConsoleLimits& limits, Handler handler);
    // HTTPS with the PEM certificate and key files (Valid() tells whether
    // they could be read).
    TConsoleHttp(const TConsoleLimits& limits, Handler handler, const QString& certificate, const QString& key);
    ~TConsoleHttp();
    TConsoleHttp(const TConsoleHttp&) = delete;
    TConsoleHttp& operator=(const TConsoleHttp&) = delete;

    bool Valid() const;
    bool Secure() const { return m_tls != nullptr; }

    // Serves the requests that come on the connected socket, one after
    // another, until the peer closes, a limit is passed, an answer cannot be
    // written or the socket is shut down. The socket is left open for the
    // caller to close. Gives the limit that ended it, if one did.
    TConsoleRefusal Serve(int socket) const;
    // The same, with the peer's address given as well.
    TConsoleRefusal Serve(int socket, std::string& peer) const;

private:
    void Configure(Handler handler);

    TConsoleLimits m_limits;
    std::unique_ptr<httplib::Server> m_server;
    // Parses, routes and answers one request from a stream (httplib's own
    // step, reached through a subclass).
    std::function<bool(void* stream, bool last, bool& closed)> m_serveOne;
    ssl_ctx_st* m_tls = nullptr; // httplib's context, under HTTPS
};
