// The console's request entry: whatever method, target, headers and body a
// browser or a script sends, the routes answer with a status of their own,
// a foreign Host gets 421, a foreign Origin gets nothing under /api/, a body
// that is not said to be JSON is refused there, and nothing under /api/ but
// the login answers without both the session's cookie and its token.
//
// Input: "METHOD TARGET" on the first line, "Name: value" header lines, an
// empty line, the body. "$COOKIE" and "$CSRF" in a header stand for a live
// session's cookie and token, so the inputs reach every route.

#include "console/ConsoleRoutesUnit.h"
#include "service/StartupUnit.h"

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
// scripts/fuzz.sh), no driver and no listener: the routes must cope. The
// routes are made afresh for each input: sessions and the login throttle
// (which the inputs' wrong passwords would close for everyone, the
// harness's own login included) start empty every time.
struct TStage {
    QTemporaryDir Folder;
    std::unique_ptr<TKeystelProcess> Process;
    TConsoleSettings Settings;

    TStage()
    {
        Check(Folder.isValid());
        Process = std::make_unique<TKeystelProcess>(Folder.path(), EncodeDateTime(2024, 5, 1), QStringLiteral("admin"));
        Settings.Hosts = QStringList{QStringLiteral("keystel.lan")};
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
    TConsoleRoutes routes(*stage.Process, stage.Settings);

    // A live session for the placeholders, from a login the input cannot
    // disturb (another address than the input's own).
    TConsoleRequest login;
    login.Method = "POST";
    login.Path = QStringLiteral("/api/login");
    login.Headers.insert("host", "127.0.0.1:8887");
    login.Headers.insert("content-type", "application/json");
    login.Body = R"({"password": "admin"})";
    login.Peer = QStringLiteral("harness");
    const TConsoleResponse session = routes.Handle(login);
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

    const TConsoleResponse response = routes.Handle(request);

    static const std::set<int> statuses{200, 400, 401, 403, 404, 405, 415, 421, 429, 500, 503};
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
    const bool refused = response.Status == 401 || response.Status == 403 || response.Status == 415;
    // Reads as changes: the cookie alone, or the token alone, is refused.
    if (api && !open && response.Status != 421 && (!usesSession || !usesCsrf)) Check(refused);
    // An origin other than the console's (a superset of what it takes: any
    // letter case) reaches nothing under /api/.
    static const QRegularExpression ownOrigin(QStringLiteral("^http://(127\\.0\\.0\\.1|localhost|keystel\\.lan)\\.?:8887$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (api && request.Headers.contains("origin") && !ownOrigin.match(QString::fromLatin1(request.Header("origin"))).hasMatch()) {
        Check(response.Status == 403 || response.Status == 421);
    }
    // Nor does a body not said to be JSON.
    static const QRegularExpression jsonType(QStringLiteral("^\\s*application/json\\s*(;.*)?$"),
                                             QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    if (api && !request.Body.isEmpty() && !jsonType.match(QString::fromLatin1(request.Header("content-type"))).hasMatch()) {
        Check(response.Status == 403 || response.Status == 415 || response.Status == 421);
    }
    // The log is emptied now and then, so that a long run does not fill the disk.
    static int runs = 0;
    if (++runs % 1000 == 0) QFile::remove(stage.Process->Log().FileName());
    return 0;
}
