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
// console's listener), which also closes the socket afterwards. This unit is
// built into the console's HTTP module (see ConsoleHttpModuleUnit.h) and
// into the programs that drive it directly (the fuzzer).

#include "console/ConsoleHttpModuleUnit.h"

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
