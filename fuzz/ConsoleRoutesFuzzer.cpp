// The console's request entry: whatever method, target, headers and body a
// browser or a script sends, the routes answer with a status of their own,
// a foreign Host gets 421, nothing under /api/ but the login answers without
// the session, and no change goes through without the session's CSRF token.
//
// Input: "METHOD TARGET" on the first line, "Name: value" header lines, an
// empty line, the body. "$COOKIE" and "$CSRF" in a header stand for a live
// session's cookie and token, so the inputs reach every route.

#include "console/ConsoleRoutesUnit.h"
#include "server/StartupUnit.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace {

// Which invariant broke goes to stderr before the abort.
void CheckAt(bool condition, int line)
{
    if (condition) return;
    std::fprintf(stderr, "ConsoleRoutesFuzzer.cpp:%d: invariant broken\n", line);
    std::abort();
}
#define Check(condition) CheckAt((condition), __LINE__)

// The process's objects in a temporary folder (on /dev/shm under
// scripts/fuzz.sh), no driver and no listener: the routes must cope.
struct TStage {
    QTemporaryDir Folder;
    std::unique_ptr<TKeystelProcess> Process;
    std::unique_ptr<TConsoleRoutes> Routes;
    TConsoleSettings Settings;

    TStage()
    {
        Check(Folder.isValid());
        Process = std::make_unique<TKeystelProcess>(Folder.path(), EncodeDateTime(2024, 5, 1), QStringLiteral("admin"));
        Settings.Hosts = QStringList{QStringLiteral("keystel.lan")};
        Routes = std::make_unique<TConsoleRoutes>(*Process, Settings);
    }
};

TConsoleRequest Parse(const QByteArray& input, const QByteArray& cookie, const QByteArray& csrf, bool& usesSession,
                      bool& usesCsrf)
{
    TConsoleRequest request;
    const qsizetype headEnd = input.indexOf("\n\n");
    const QByteArray head = headEnd < 0 ? input : input.left(headEnd);
    request.Body = headEnd < 0 ? QByteArray() : input.mid(headEnd + 2);
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.takeFirst().split(' ');
    request.Method = first.value(0);
    const QByteArray target = first.value(1);
    const qsizetype question = target.indexOf('?');
    request.Path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    if (question >= 0) {
        for (const auto& [name, value] : QUrlQuery(QString::fromUtf8(target.mid(question + 1))).queryItems(QUrl::FullyDecoded)) {
            if (!request.Query.contains(name)) request.Query.insert(name, value);
        }
    }
    for (QByteArray line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        usesSession = usesSession || value.contains("$COOKIE");
        usesCsrf = usesCsrf || value.contains("$CSRF");
        value.replace("$COOKIE", cookie).replace("$CSRF", csrf);
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (!request.Headers.contains(name)) request.Headers.insert(name, value);
    }
    request.Peer = QStringLiteral("127.0.0.1");
    return request;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TStage stage;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    // A live session for the placeholders, from a login the input cannot
    // disturb (another address than the input's own).
    TConsoleRequest login;
    login.Method = "POST";
    login.Path = QStringLiteral("/api/login");
    login.Headers.insert("host", "127.0.0.1:8887");
    login.Body = R"({"password": "admin"})";
    login.Peer = QStringLiteral("harness");
    const TConsoleResponse session = stage.Routes->Handle(login);
    Check(session.Status == 200);
    QByteArray cookie;
    for (const auto& [name, value] : session.Headers) {
        if (name == "Set-Cookie") cookie = value.split(';').first();
    }
    const QByteArray csrf = QJsonDocument::fromJson(session.Body).object().value(QStringLiteral("csrf")).toString().toLatin1();
    Check(!cookie.isEmpty() && csrf.size() == 64);

    bool usesSession = false;
    bool usesCsrf = false;
    const TConsoleRequest request = Parse(input, cookie, csrf, usesSession, usesCsrf);
    // A password change hashes with Argon2id (memory-hard, slow on purpose):
    // it would starve the run, and its JSON is read as the login's is.
    if (request.Path == QLatin1String("/api/password")) return 0;

    const TConsoleResponse response = stage.Routes->Handle(request);

    static const std::set<int> statuses{200, 400, 401, 403, 404, 405, 421, 429, 500, 503};
    Check(statuses.count(response.Status) == 1);
    // The console's names, with a port or none: with a port of up to four
    // digits surely served, with anything else after the colon maybe.
    static const QRegularExpression surely(QStringLiteral("^(127\\.0\\.0\\.1|localhost|keystel\\.lan)\\.?(:[0-9]{1,4})?$"));
    static const QRegularExpression maybe(QStringLiteral("^(127\\.0\\.0\\.1|localhost|keystel\\.lan)\\.?(:[0-9]*)?$"));
    const QString host = QString::fromLatin1(request.Header("host")).toLower();
    if (surely.match(host).hasMatch()) Check(response.Status != 421);
    if (response.Status != 421) Check(maybe.match(host).hasMatch());

    const bool api = request.Path.startsWith(QLatin1String("/api/"));
    const bool open = request.Path == QLatin1String("/api/login") || request.Path == QLatin1String("/api/logout");
    if (api && !open && response.Status != 421 && !usesSession) Check(response.Status == 401);
    const bool changes = request.Method != "GET" && request.Method != "HEAD";
    if (api && !open && changes && !usesCsrf && response.Status != 421) {
        Check(response.Status == 401 || response.Status == 403);
    }
    // The log is emptied now and then, so that a long run does not fill the disk.
    static int runs = 0;
    if (++runs % 1000 == 0) QFile::remove(stage.Process->Log().FileName());
    return 0;
}
