#include "console/ConsoleConnectionUnit.h"

#include "console/ConsoleMessagesUnit.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// httplib's server with the one step of its own that we drive: parse one
// request from a stream, route it, write the answer.
template <class Base>
class TRequestStep final : public Base {
public:
    using Base::Base;

    bool ServeOne(httplib::Stream& stream, bool last, bool& closed)
    {
        // Ranges are not served: many ranges of one answer would multiply it
        // in memory (httplib builds the multipart answer whole).
        return this->process_request(stream, last, closed, [](httplib::Request& request) { request.ranges.clear(); });
    }
};

// The numeric address and port of a socket's peer or own end.
void SocketAddress(int socket, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int got = peer ? ::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length)
                         : ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (got != 0 || ::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
                                  sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        ip.clear();
        port = 0;
        return;
    }
    ip = host;
    port = std::atoi(service);
}

// The stream httplib reads a connection through: what it may take of the
// current request, and until when.
class TBoundedStream final : public httplib::Stream {
public:
    TBoundedStream(int socket, SSL* tls, const TConsoleLimits& limits) : m_socket(socket), m_tls(tls), m_limits(limits)
    {
        SocketAddress(socket, true, m_peer, m_peerPort);
        SocketAddress(socket, false, m_local, m_localPort);
    }

    // A new request: it must come whole by `deadline`; its head and body
    // are counted from zero.
    void BeginRequest(Clock::time_point deadline)
    {
        m_readDeadline = deadline;
        m_answerDeadline = Clock::time_point{};
        m_inHead = true;
        m_headEndMatched = 0;
        m_headBytes = 0;
        m_bodyBytes = 0;
        m_handled = false;
    }

    // Waits until a request's first byte is there; false when the peer
    // closed, the socket failed or the deadline passed first.
    bool WaitForRequest(Clock::time_point deadline)
    {
        if (m_begin < m_end) return true;
        m_readDeadline = deadline;
        return Fill();
    }

    bool TimedOut() const { return m_timedOut; }
    TConsoleRefusal Refusal() const { return m_refusal; }
    void Refuse(TConsoleRefusal refusal)
    {
        if (m_refusal == TConsoleRefusal::None) m_refusal = refusal;
    }
    // The routes answered this request (its whole body was read).
    void SetHandled() { m_handled = true; }
    // After an answer that was not the routes' (a refusal, httplib's own
    // 400), what follows on the connection cannot be trusted to start a
    // request.
    bool CloseAfterAnswer() const { return m_refusal != TConsoleRefusal::None || !m_handled; }

    // TLS: the handshake, by the deadline.
    bool Handshake(Clock::time_point deadline)
    {
        for (;;) {
            ERR_clear_error();
            const int done = SSL_accept(m_tls);
            if (done == 1) return true;
            const short want = TlsWant(done);
            if (want == 0) return false;
            if (!WaitUntil(want, deadline)) {
                m_timedOut = true;
                return false;
            }
        }
    }

    bool is_readable() const override
    {
        return m_begin < m_end || (m_tls && SSL_pending(m_tls) > 0) || Ready(POLLIN);
    }
    bool is_writable() const override { return Ready(POLLOUT); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_refusal != TConsoleRefusal::None) return -1;
        if (size == 0) return 0;
        if (m_begin == m_end && !Fill()) {
            if (m_timedOut) Refuse(TConsoleRefusal::TooSlow);
            return -1;
        }
        std::size_t n = std::min(size, m_end - m_begin);
        if (m_inHead) {
            // httplib reads the head a byte at a time: the CR LF CR LF that
            // ends it is seen as it is taken.
            std::size_t taken = 0;
            while (taken < n && m_inHead) {
                const char c = m_buffer[m_begin + taken++];
                const char expected = m_headEndMatched % 2 == 0 ? '\r' : '\n';
                m_headEndMatched = c == expected ? m_headEndMatched + 1 : (c == '\r' ? 1 : 0);
                m_inHead = m_headEndMatched < 4;
            }
            m_headBytes += taken;
            if (m_headBytes > m_limits.MaxHeadBytes) {
                Refuse(TConsoleRefusal::HeadTooLarge);
                return -1;
            }
            n = taken;
        } else {
            if (m_bodyBytes >= m_limits.MaxBodyBytes) {
                Refuse(TConsoleRefusal::BodyTooLarge);
                return -1;
            }
            n = std::min(n, m_limits.MaxBodyBytes - m_bodyBytes);
            m_bodyBytes += n;
        }
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return ssize_t(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (m_answerDeadline == Clock::time_point{}) m_answerDeadline = Clock::now() + m_limits.AnswerTime;
        std::size_t done = 0;
        while (done < size) {
            short want = 0;
            const ssize_t sent = Send(ptr + done, size - done, want);
            if (sent > 0) {
                done += std::size_t(sent);
            } else if (want == 0 || !WaitUntil(want, m_answerDeadline)) {
                return -1;
            }
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_peer;
        port = m_peerPort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        ip = m_local;
        port = m_localPort;
    }
    int socket() const override { return m_socket; }

private:
    // Reads what has come into the buffer, waiting until the read deadline.
    bool Fill()
    {
        for (;;) {
            short want = 0;
            const ssize_t got = Receive(m_buffer, sizeof m_buffer, want);
            if (got > 0) {
                m_begin = 0;
                m_end = std::size_t(got);
                return true;
            }
            if (got == 0 || want == 0) return false;
            if (!WaitUntil(want, m_readDeadline)) {
                m_timedOut = true;
                return false;
            }
        }
    }

    // Bytes read, 0 at the peer's end, -1 with `want` set to what to wait
    // for before trying again (0: failed for good).
    ssize_t Receive(char* to, std::size_t size, short& want)
    {
        if (m_tls) {
            ERR_clear_error();
            const int got = SSL_read(m_tls, to, int(std::min<std::size_t>(size, INT_MAX)));
            if (got > 0) return got;
            if (SSL_get_error(m_tls, got) == SSL_ERROR_ZERO_RETURN) return 0;
            want = TlsWant(got);
            return -1;
        }
        const ssize_t got = ::recv(m_socket, to, size, 0);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) want = POLLIN;
        return got;
    }

    ssize_t Send(const char* from, std::size_t size, short& want)
    {
        if (m_tls) {
            ERR_clear_error();
            const int sent = SSL_write(m_tls, from, int(std::min<std::size_t>(size, INT_MAX)));
            if (sent > 0) return sent;
            want = TlsWant(sent);
            return -1;
        }
        const ssize_t sent = ::send(m_socket, from, size, MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) want = POLLOUT;
        return sent;
    }

    // What a TLS call that did not complete waits for (0: it failed).
    short TlsWant(int result) const
    {
        switch (SSL_get_error(m_tls, result)) {
        case SSL_ERROR_WANT_READ: return POLLIN;
        case SSL_ERROR_WANT_WRITE: return POLLOUT;
        default: return 0;
        }
    }

    // False only when the deadline passed first; an error or a hang-up
    // counts as ready (the next call says what it was).
    bool WaitUntil(short events, Clock::time_point deadline) const
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd waiting{m_socket, events, 0};
            const int ready = ::poll(&waiting, 1, int(std::min<long long>(left, 1 << 30)));
            if (ready != 0 && !(ready < 0 && errno == EINTR)) return true;
        }
    }

    bool Ready(short events) const
    {
        pollfd waiting{m_socket, events, 0};
        return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & events);
    }

    const int m_socket;
    SSL* const m_tls;
    const TConsoleLimits& m_limits;
    std::string m_peer;
    std::string m_local;
    int m_peerPort = 0;
    int m_localPort = 0;

    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;

    Clock::time_point m_readDeadline{};
    Clock::time_point m_answerDeadline{};
    bool m_inHead = true;
    int m_headEndMatched = 0; // of CR LF CR LF
    std::size_t m_headBytes = 0;
    std::size_t m_bodyBytes = 0;
    bool m_timedOut = false;
    bool m_handled = false;
    TConsoleRefusal m_refusal = TConsoleRefusal::None;
};

// The connection this thread serves: httplib's handlers (screen, error,
// routes, post-routing) get only the request and the answer, and they run
// on the thread that called Serve.
thread_local TBoundedStream* t_stream = nullptr;

// Refuses with the status and a JSON error, as the routes answer errors, in
// the language the request asks for (when its headers were read).
void Refuse(const httplib::Request& request, httplib::Response& response, TConsoleRefusal refusal, int status,
            TConsoleMessage error)
{
    if (t_stream) t_stream->Refuse(refusal);
    response.status = status;
    const TConsoleLanguage language =
        RequestLanguage(QByteArray::fromStdString(request.get_header_value("Accept-Language")));
    const QJsonObject body{{QStringLiteral("error"), ConsoleText(error, language)}};
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=utf-8");
}

// Checks a request on its headers, before any body is read.
httplib::Server::HandlerResponse Screen(const TConsoleLimits& limits, const httplib::Request& request,
                                        httplib::Response& response)
{
    // httplib adds REMOTE_ADDR, REMOTE_PORT, LOCAL_ADDR and LOCAL_PORT.
    constexpr std::size_t Added = 4;
    if (request.headers.size() > std::size_t(limits.MaxHeaders) + Added) {
        Refuse(request, response, TConsoleRefusal::TooManyHeaders, 431, TConsoleMessage::TooManyHeaderLines);
        return httplib::Server::HandlerResponse::Handled;
    }
    const std::string encoding = request.get_header_value("Content-Encoding");
    if (!encoding.empty() && encoding != "identity") {
        // A compressed body would be inflated past the body limit.
        Refuse(request, response, TConsoleRefusal::Encoded, 415, TConsoleMessage::NoContentEncoding);
        return httplib::Server::HandlerResponse::Handled;
    }
    const std::string transfer = request.get_header_value("Transfer-Encoding");
    if (!transfer.empty() && strcasecmp(transfer.c_str(), "chunked") != 0) {
        Refuse(request, response, TConsoleRefusal::Encoded, 501, TConsoleMessage::OnlyChunked);
        return httplib::Server::HandlerResponse::Handled;
    }
    const std::string length = request.get_header_value("Content-Length");
    if (!length.empty() && length.find_first_not_of("0123456789") == std::string::npos) {
        if (length.size() > 18 || std::stoull(length) > limits.MaxBodyBytes) {
            Refuse(request, response, TConsoleRefusal::BodyTooLarge, 413, TConsoleMessage::BodyTooLarge);
            return httplib::Server::HandlerResponse::Handled;
        }
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

} // namespace

TConsoleHttp::TConsoleHttp(const TConsoleLimits& limits, Handler handler) : m_limits(limits)
{
    auto server = std::make_unique<TRequestStep<httplib::Server>>();
    TRequestStep<httplib::Server>* step = server.get();
    m_serveOne = [step](void* stream, bool last, bool& closed) {
        return step->ServeOne(*static_cast<httplib::Stream*>(stream), last, closed);
    };
    m_server = std::move(server);
    Configure(std::move(handler));
}

TConsoleHttp::TConsoleHttp(const TConsoleLimits& limits, Handler handler, const QString& certificate, const QString& key)
    : m_limits(limits)
{
    const QByteArray certificateFile = certificate.toLocal8Bit();
    const QByteArray keyFile = key.toLocal8Bit();
    auto server = std::make_unique<TRequestStep<httplib::SSLServer>>(certificateFile.constData(), keyFile.constData());
    TRequestStep<httplib::SSLServer>* step = server.get();
    m_serveOne = [step](void* stream, bool last, bool& closed) {
        return step->ServeOne(*static_cast<httplib::Stream*>(stream), last, closed);
    };
    m_tls = server->ssl_context();
    m_server = std::move(server);
    Configure(std::move(handler));
}

TConsoleHttp::~TConsoleHttp() = default;

bool TConsoleHttp::Valid() const
{
    return m_server->is_valid();
}

void TConsoleHttp::Configure(Handler handler)
{
    // httplib refuses a Content-Length above this itself; the screen has
    // already refused it, without reading the body.
    m_server->set_payload_max_length(m_limits.MaxBodyBytes);
    // What the Keep-Alive header says.
    m_server->set_keep_alive_max_count(std::size_t(m_limits.MaxRequests));
    m_server->set_keep_alive_timeout(std::max<time_t>(1, time_t(m_limits.IdleTime.count() / 1000)));

    const TConsoleLimits limits = m_limits;
    m_server->set_pre_routing_handler(
        [limits](const httplib::Request& request, httplib::Response& response) { return Screen(limits, request, response); });
    // A read that a limit cut short fails httplib's parse (400): the answer
    // says which limit it was.
    m_server->set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& request, httplib::Response& response) {
            if (!t_stream) return httplib::Server::HandlerResponse::Unhandled;
            switch (t_stream->Refusal()) {
            case TConsoleRefusal::HeadTooLarge:
                Refuse(request, response, TConsoleRefusal::HeadTooLarge, 431, TConsoleMessage::HeadTooLarge);
                return httplib::Server::HandlerResponse::Handled;
            case TConsoleRefusal::BodyTooLarge:
                Refuse(request, response, TConsoleRefusal::BodyTooLarge, 413, TConsoleMessage::BodyTooLarge);
                return httplib::Server::HandlerResponse::Handled;
            case TConsoleRefusal::TooSlow:
                Refuse(request, response, TConsoleRefusal::TooSlow, 408, TConsoleMessage::NotInTime);
                return httplib::Server::HandlerResponse::Handled;
            default:
                return httplib::Server::HandlerResponse::Unhandled;
            }
        }));
    m_server->set_post_routing_handler([](const httplib::Request&, httplib::Response& response) {
        if (t_stream && t_stream->CloseAfterAnswer()) {
            response.headers.erase("Keep-Alive");
            response.set_header("Connection", "close");
        }
    });

    const httplib::Server::Handler routes = [handler = std::move(handler)](const httplib::Request& request,
                                                                           httplib::Response& response) {
        if (t_stream) t_stream->SetHandled();
        handler(request, response);
    };
    const std::string everything = ".*";
    m_server->Get(everything, routes);
    m_server->Post(everything, routes);
    m_server->Put(everything, routes);
    m_server->Patch(everything, routes);
    m_server->Delete(everything, routes);
    m_server->Options(everything, routes);
}

TConsoleRefusal TConsoleHttp::Serve(int socket) const
{
    std::string peer;
    return Serve(socket, peer);
}

TConsoleRefusal TConsoleHttp::Serve(int socket, std::string& peer) const
{
    const Clock::time_point start = Clock::now();
    // Every wait is a poll with its deadline.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return TConsoleRefusal::None;

    std::unique_ptr<SSL, decltype(&SSL_free)> tls(nullptr, &SSL_free);
    if (m_tls) {
        tls.reset(SSL_new(m_tls));
        if (!tls || SSL_set_fd(tls.get(), socket) != 1) return TConsoleRefusal::None;
    }
    TBoundedStream stream(socket, tls.get(), m_limits);
    int peerPort = 0;
    stream.get_remote_ip_and_port(peer, peerPort);
    t_stream = &stream;
    struct TClear {
        ~TClear() { t_stream = nullptr; }
    } clear;

    if (tls && !stream.Handshake(start + m_limits.RequestTime)) {
        return stream.TimedOut() ? TConsoleRefusal::TooSlow : TConsoleRefusal::None;
    }
    for (int served = 0; served < m_limits.MaxRequests; ++served) {
        // The first request has its time from the accept; later ones wait
        // for their first byte while the connection idles.
        if (served > 0 && !stream.WaitForRequest(Clock::now() + m_limits.IdleTime)) break;
        stream.BeginRequest((served == 0 ? start : Clock::now()) + m_limits.RequestTime);
        bool closed = false;
        const bool answered = m_serveOne(&stream, served + 1 == m_limits.MaxRequests, closed);
        if (stream.TimedOut()) stream.Refuse(TConsoleRefusal::TooSlow);
        if (!answered || closed || stream.CloseAfterAnswer()) break;
    }
    if (tls && stream.Refusal() == TConsoleRefusal::None) SSL_shutdown(tls.get());
    return stream.Refusal();
}
