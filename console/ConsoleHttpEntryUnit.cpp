// The entry point of libkeystel-console-http.so: the console's connection
// server on httplib, with requests and answers turned into the console's
// own values for the handler the program gives.

#include "console/ConsoleConnectionUnit.h"
#include "console/ConsoleHttpModuleUnit.h"

#include <httplib.h>

#include <QFileInfo>

namespace {

// The request as the routes take it.
TConsoleRequest ToConsoleRequest(const httplib::Request& request, bool secure)
{
    // Each field is copied as it stands; the request's Secure flag comes from the caller, not from
    // httplib.
    TConsoleRequest console;
    console.Method = QByteArray::fromStdString(request.method);
    console.Path = QString::fromStdString(request.path);
    for (const auto& [name, value] : request.params) {
        const QString key = QString::fromStdString(name);
        // Of repeated query names only the first one met is kept, because later ones find the key
        // already present; so "?a=1&a=2" gives a = "1" when the parameters come in that order.
        if (!console.Query.contains(key)) console.Query.insert(key, QString::fromStdString(value));
    }
    for (const auto& [name, value] : request.headers) {
        // Names are lowered before the presence check, so names that differ only in case count as
        // one and the first one met wins, which is what TConsoleRequest::Header relies on when it
        // lowers its argument.
        const QByteArray key = QByteArray::fromStdString(name).toLower();
        if (!console.Headers.contains(key)) console.Headers.insert(key, QByteArray::fromStdString(value));
    }
    console.Body = QByteArray::fromStdString(request.body);
    console.Peer = QString::fromStdString(request.remote_addr);
    console.Secure = secure;
    return console;
}

// Wraps the console's handler for httplib. `secure` is fixed when the server is made, so every
// request served by this handler is stamped with the same value.
TConsoleHttp::Handler ToHttpHandler(std::function<TConsoleResponse(const TConsoleRequest&)> handler, bool secure)
{
    return [handler = std::move(handler), secure](const httplib::Request& request, httplib::Response& response) {
        const TConsoleResponse answer = handler(ToConsoleRequest(request, secure));
        response.status = answer.Status;
        for (const auto& [name, value] : answer.Headers) {
            // The answer's extra headers go on first; set_content then gives the body and its
            // content type.
            response.set_header(name.toStdString(), value.toStdString());
        }
        response.set_content(answer.Body.toStdString(), answer.ContentType.toStdString());
    };
}

// Adapts TConsoleHttp to the interface the program loads, so the program needs nothing of httplib.
class TModuleHttpService final : public TConsoleHttpService {
public:
    explicit TModuleHttpService(const TConsoleHttpSetup& setup) : m_http(Make(setup)) {}

    bool Valid() const override { return m_http->Valid(); }
    TConsoleRefusal Serve(int socket, std::string& peer) const override { return m_http->Serve(socket, peer); }

private:
    static std::unique_ptr<TConsoleHttp> Make(const TConsoleHttpSetup& setup)
    {
        // HTTPS only when both files are named; a certificate without a key, or the reverse, gives
        // plain HTTP.
        const bool tls = !setup.Certificate.isEmpty() && !setup.Key.isEmpty();
        if (!tls) return std::make_unique<TConsoleHttp>(setup.Limits, ToHttpHandler(setup.Handler, false));
        // The paths are made absolute here, against the working directory at this moment.
        return std::make_unique<TConsoleHttp>(setup.Limits, ToHttpHandler(setup.Handler, true),
                                              QFileInfo(setup.Certificate).absoluteFilePath(),
                                              QFileInfo(setup.Key).absoluteFilePath());
    }

    const std::unique_ptr<TConsoleHttp> m_http;
};

} // namespace

// C linkage and default visibility let CreateConsoleHttp find this by ConsoleHttpCreateSymbol with
// dlsym. The caller owns the object returned.
extern "C" __attribute__((visibility("default"))) TConsoleHttpService* KeystelConsoleHttpCreate(const TConsoleHttpSetup& setup)
{
    return new TModuleHttpService(setup);
}
