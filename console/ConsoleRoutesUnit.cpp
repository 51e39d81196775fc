/*
 * Answers the console's HTTP requests: the page files, a health probe, Prometheus metrics, and a
 * JSON API for login, status, logs, card records, settings, the password and test cards. Handle
 * checks the Host header, passes the request to Route, turns any std::exception into a logged 500,
 * and adds common headers. Route looks the path up in a static table, then for /api/ paths checks
 * Origin, content type, session cookie and CSRF token before it checks the method or admits a path
 * is unknown. Handlers read live state from the shared process object, and reach the password and
 * settings only through m_mainThread.Run. m_lock guards the start problem and the cached password
 * state.
 */
#include "console/ConsoleRoutesUnit.h"

#include "console/CardRegisterUnit.h"
#include "console/ConsoleMessagesUnit.h"
#include "console/ConsoleMetricsUnit.h"
#include "console/HostCheckUnit.h"
#include "console/LogReaderUnit.h"
#include "console/SettingsEditUnit.h"
#include "console/TestCardUnit.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "service/StartupUnit.h"
#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SettingsModelUnit.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The object is written compactly as the body; the content type is not set here, so the response's
// own default applies.
TConsoleResponse Json(int status, const QJsonObject& body)
{
    TConsoleResponse response;
    response.Status = status;
    response.Body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return response;
}

// Every plain refusal has one JSON shape, {"error": message}, with the status given by the caller.
TConsoleResponse Error(int status, const QString& message)
{
    return Json(status, QJsonObject{{QStringLiteral("error"), message}});
}

// The reply language comes from Accept-Language alone; RequestLanguage decides how the header maps
// to a language.
TConsoleLanguage LanguageOf(const TConsoleRequest& request)
{
    return RequestLanguage(request.Header("accept-language"));
}

// A refusal in the request's language.
TConsoleResponse Error(int status, TConsoleMessage message, const TConsoleRequest& request)
{
    return Error(status, ConsoleText(message, LanguageOf(request)));
}

// With no type given the body is sent as UTF-8 plain text, which the health probe and the
// error-free text answers rely on.
TConsoleResponse Text(int status, const QByteArray& body, const QByteArray& type = "text/plain; charset=utf-8")
{
    TConsoleResponse response;
    response.Status = status;
    response.ContentType = type;
    response.Body = body;
    return response;
}

// The page's files, compiled in.
TConsoleResponse PageFile(const QString& name, const QByteArray& type, const TConsoleRequest& request)
{
    // Names map under the ":/console/" resource prefix, so "i18n/en.json" is read from
    // ":/console/i18n/en.json"; a file missing from the resources gives a 404 in the request's
    // language, not an exception.
    QFile file(QStringLiteral(":/console/") + name);
    if (!file.open(QIODevice::ReadOnly)) return Error(404, TConsoleMessage::NotFound, request);
    TConsoleResponse response = Text(200, file.readAll(), type);
    // The page fetches nothing from elsewhere and is framed by nobody.
    response.AddHeader("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'self'");
    return response;
}

// The page itself, its lang attribute saying the language the browser asked
// for: the page starts in it unless its own switch says otherwise.
TConsoleResponse PageIndex(const TConsoleRequest& request)
{
    // Any non-200 answer from PageFile, such as the 404, is passed on untouched and gets neither
    // the language tag nor the Vary header.
    TConsoleResponse response = PageFile(QStringLiteral("index.html"), "text/html; charset=utf-8", request);
    if (response.Status != 200) return response;
    static const QByteArray source = "<html lang=\"zh-CN\">";
    // Only the first exact match of the tag is replaced; if the page's opening tag is written any
    // other way, the page is served unchanged.
    const qsizetype at = response.Body.indexOf(source);
    if (at >= 0) {
        response.Body.replace(at, source.size(), "<html lang=\"" + LanguageTag(LanguageOf(request)) + "\">");
    }
    // The body now depends on Accept-Language, so a cache must keep a separate copy per language.
    response.AddHeader("Vary", "Accept-Language");
    return response;
}

// The body as a JSON object; false for anything else.
bool JsonBody(const TConsoleRequest& request, QJsonObject& object)
{
    // Invalid JSON and valid JSON that is not an object (an array, a string, a number) are all
    // refused in the same way, and the out parameter is then left untouched.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.Body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return false;
    object = document.object();
    return true;
}

QByteArray CookieValue(const QByteArray& header, const QByteArray& name)
{
    // Pieces are split on ';' and trimmed, and the first whose text starts with name followed by
    // '=' wins: for "a=1; sid=xyz" and name "sid" this gives "xyz". No matching cookie gives an
    // empty value, which the session check treats like any other id.
    for (const QByteArray& part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.startsWith(name + '=')) return pair.mid(name.size() + 1);
    }
    return QByteArray();
}

// "application/json", in any letter case, with parameters or none.
bool IsJsonType(const QByteArray& contentType)
{
    // Parameters after the first ';' are dropped before the compare, so "Application/JSON;
    // charset=utf-8" passes while "text/plain" does not.
    const qsizetype semicolon = contentType.indexOf(';');
    return (semicolon < 0 ? contentType : contentType.left(semicolon)).trimmed().toLower() == "application/json";
}

bool IsDay(const QString& text)
{
    // An empty text means no bound. Otherwise the day must be exactly ten characters and a real
    // calendar date in yyyy-MM-dd, so a day such as 30 February is refused.
    return text.isEmpty() || (text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid());
}

QJsonObject AnswerJson(const TTestCardAnswer& answer)
{
    // The card number is sent as text, not as a JSON number.
    return QJsonObject{{QStringLiteral("code"), answer.Code},
                       {QStringLiteral("message"), answer.Message},
                       {QStringLiteral("card_no"), QString::number(answer.CardNo)}};
}

} // namespace

// The page's resources live in this static library: registered by name,
// or the linker would leave them out.
static void InitPageResources()
{
    Q_INIT_RESOURCE(console);
}

// The process and settings are held by reference and must outlive the routes. The uptime clock
// starts here, and Status reports its elapsed time.
TConsoleRoutes::TConsoleRoutes(TKeystelProcess& process, const TConsoleSettings& settings)
    : m_process(process), m_settings(settings)
{
    InitPageResources();
    m_uptime.start();
}

void TConsoleRoutes::SetStartProblem(const QString& problem)
{
    // Taken under m_lock because Health reads m_startProblem under the same lock.
    std::lock_guard guard(m_lock);
    m_startProblem = problem;
}

TConsoleResponse TConsoleRoutes::Handle(const TConsoleRequest& request)
{
    // The Host check comes first, ahead of routing and of the exception handler, so a request
    // naming an unknown host reaches no handler at all.
    if (!HostAllowed(request.Header("host"), m_settings.Address, m_settings.Hosts)) {
        return Error(421, TConsoleMessage::UnknownHost, request);
    }
    TConsoleResponse response;
    try {
        // Any std::exception a handler throws becomes a 500 carrying its message, and the message
        // is also written to the log; other exception types are not caught here.
        response = Route(request);
    } catch (const std::exception& e) {
        WriteLog(&m_process.Log(), QStringLiteral("控制台: ") + QString::fromUtf8(e.what()));
        response = Error(500, QString::fromUtf8(e.what()));
    }
    // These are added to every routed answer, refusals and 500s included.
    response.AddHeader("X-Content-Type-Options", "nosniff");
    response.AddHeader("Referrer-Policy", "no-referrer");
    // API answers carry session and server data, so they are kept out of every cache; pages and
    // metrics are left cacheable.
    if (request.Path.startsWith(QLatin1String("/api/"))) response.AddHeader("Cache-Control", "no-store");
    return response;
}

std::span<const TConsoleRoutes::TRoute> TConsoleRoutes::RouteTable()
{
    using R = TConsoleRoutes;
    using Q = TConsoleRequest;
    // Each entry holds the method, the path, whether a session is needed, whether the CSRF token
    // is needed, and the handler. Several entries may share a path, as GET and PUT /api/settings
    // do, and Route gathers all of them. The table is built once on first use.
    static const TRoute table[] = {
        // The page, the probe and the metrics: no login.
        {"GET", "/", false, false, [](R&, const Q& q) { return PageIndex(q); }},
        {"GET", "/index.html", false, false, [](R&, const Q& q) { return PageIndex(q); }},
        {"GET", "/console.css", false, false,
         [](R&, const Q& q) { return PageFile(QStringLiteral("console.css"), "text/css; charset=utf-8", q); }},
        {"GET", "/console.js", false, false,
         [](R&, const Q& q) { return PageFile(QStringLiteral("console.js"), "text/javascript; charset=utf-8", q); }},
        // The page's texts, one catalogue per language.
        {"GET", "/i18n/zh-CN.json", false, false,
         [](R&, const Q& q) { return PageFile(QStringLiteral("i18n/zh-CN.json"), "application/json; charset=utf-8", q); }},
        {"GET", "/i18n/en.json", false, false,
         [](R&, const Q& q) { return PageFile(QStringLiteral("i18n/en.json"), "application/json; charset=utf-8", q); }},
        {"GET", "/healthz", false, false, [](R& r, const Q&) { return r.Health(); }},
        {"GET", "/metrics", false, false, [](R& r, const Q&) { return r.Metrics(); }},
        // Logging in and out: the login makes the session; the logout ends
        // the one it is given, if any, and checks that one's token itself.
        {"POST", "/api/login", false, false, [](R& r, const Q& q) { return r.Login(q); }},
        {"POST", "/api/logout", false, false, [](R& r, const Q& q) { return r.Logout(q); }},
        // Everything else, reads as changes: the session's cookie and its token.
        {"GET", "/api/status", true, true, [](R& r, const Q& q) { return r.Status(q); }},
        {"GET", "/api/activity", true, true, [](R& r, const Q& q) { return r.Activity(q); }},
        {"GET", "/api/log", true, true, [](R& r, const Q& q) { return r.Log(q); }},
        {"GET", "/api/cards", true, true, [](R& r, const Q& q) { return r.Cards(q, false); }},
        {"GET", "/api/cards.csv", true, true, [](R& r, const Q& q) { return r.Cards(q, true); }},
        {"GET", "/api/settings", true, true, [](R& r, const Q& q) { return r.GetSettings(q); }},
        {"PUT", "/api/settings", true, true, [](R& r, const Q& q) { return r.PutSettings(q); }},
        {"POST", "/api/password", true, true, [](R& r, const Q& q) { return r.ChangePassword(q); }},
        {"POST", "/api/test/issue", true, true, [](R& r, const Q& q) { return r.TestCard(q, QStringLiteral("issue")); }},
        {"POST", "/api/test/read", true, true, [](R& r, const Q& q) { return r.TestCard(q, QStringLiteral("read")); }},
        {"POST", "/api/test/erase", true, true, [](R& r, const Q& q) { return r.TestCard(q, QStringLiteral("erase")); }},
        {"POST", "/api/test/open", true, true, [](R& r, const Q& q) { return r.TestCard(q, QStringLiteral("open")); }},
    };
    return table;
}

TConsoleResponse TConsoleRoutes::Route(const TConsoleRequest& request)
{
    // Each entry whose path matches exactly is kept, so that the method can be chosen after the
    // session checks.
    QList<const TRoute*> ofPath;
    for (const TRoute& route : RouteTable()) {
        if (request.Path == QLatin1String(route.Path)) ofPath.append(&route);
    }
    const bool api = request.Path.startsWith(QLatin1String("/api/"));
    // Unknown paths outside /api/ get a 404 at once; unknown API paths go on to the session check
    // so their absence is hidden.
    if (ofPath.isEmpty() && !api) return Error(404, TConsoleMessage::NotFound, request);

    if (api) {
        // A browser names the page a request comes from: only the console's
        // own pages reach the API, the login included. Without Origin the
        // request is no page's POST or PUT (browsers always name it there):
        // a script's, or a GET, which gets nothing without the token below.
        if (request.Headers.contains("origin")
            && !OriginAllowed(request.Header("origin"), request.Secure, m_settings.Port, m_settings.Address,
                              m_settings.Hosts)) {
            return Error(403, TConsoleMessage::OriginNotAllowed, request);
        }
        // A body is JSON, said so: the types a form or a no-cors fetch may
        // send without asking are all refused. (A declared type counts as a
        // body: the HTTP library takes a multipart body apart and leaves none
        // here.)
        const bool body = !request.Body.isEmpty() || request.Headers.contains("content-type");
        if (body && !IsJsonType(request.Header("content-type"))) {
            return Error(415, TConsoleMessage::JsonTypeExpected, request);
        }
    }

    // The session before the method, and before saying a path is unknown:
    // without a login nobody learns which API paths there are. Browsers send
    // the cookie to every port of the host; the token only the console's
    // page has, from the login.
    bool needsSession = ofPath.isEmpty(); // an unknown API path
    // An unknown API path demands both the session and the token, so only a fully logged-in page
    // learns that it does not exist.
    bool needsToken = ofPath.isEmpty();
    for (const TRoute* route : ofPath) {
        needsSession = needsSession || route->NeedsSession;
        needsToken = needsToken || route->NeedsToken;
    }
    if (needsSession || needsToken) {
        // A request with no cookie is checked with an empty id, which does not name a session.
        const QByteArray id = CookieValue(request.Header("cookie"), SessionCookie);
        const TSessionCheck session = m_sessions.Check(id, request.Header("x-csrf-token"), TConsoleClock::now());
        // A missing or expired session gives 401 only where a session is needed; a known session
        // with a wrong or missing token gives 403 where the token is needed. A route that needed
        // only the token would answer 403 even to an unknown session.
        if (session == TSessionCheck::Unknown && needsSession) return Error(401, TConsoleMessage::LoginFirst, request);
        if (session != TSessionCheck::Valid && needsToken) return Error(403, TConsoleMessage::TokenWrong, request);
    }
    // Reached only after the session checks have passed, so only a logged-in caller sees a 404 for
    // an API path.
    if (ofPath.isEmpty()) return Error(404, TConsoleMessage::NotFound, request);

    // HEAD is served by the GET handler for the same path.
    const QByteArray method = request.Method == "HEAD" ? QByteArray("GET") : request.Method;
    QList<QByteArray> allowed;
    for (const TRoute* route : ofPath) {
        // The first entry with the method wins.
        if (method == route->Method) return route->Handler(*this, request);
        allowed.append(route->Method);
        // The Allow list is built in table order, with HEAD added after each GET: POST
        // /api/settings yields "GET, HEAD, PUT".
        if (allowed.last() == "GET") allowed.append("HEAD");
    }
    TConsoleResponse response = Error(405, TConsoleMessage::MethodNotAllowed, request);
    response.AddHeader("Allow", allowed.join(", "));
    return response;
}

TConsoleResponse TConsoleRoutes::Health()
{
    // Each problem found becomes one line of the 503 body; none found gives 200.
    QStringList problems;
    {
        std::lock_guard guard(m_lock);
        if (!m_startProblem.isEmpty()) problems.append(m_startProblem);
    }
    TKeystelServer* server = m_process.Server();
    // A missing server object and a server that is not listening are reported the same way.
    if (!server || !server->Active()) problems.append(QStringLiteral("the listener is not listening"));
    const TEncoderHealth& encoder = m_process.EncoderHealth();
    // A missing driver is reported on its own. With a driver, a closed encoder adds its last error
    // when there is one, for example "the encoder is not open: " followed by the error.
    if (!m_process.Driver()) {
        problems.append(QStringLiteral("no encoder driver"));
    } else if (!encoder.Open()) {
        const QString error = encoder.LastError();
        problems.append(QStringLiteral("the encoder is not open") + (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
    }
    if (problems.isEmpty()) {
        // Healthy, but anyone who reaches the console can log in.
        if (PasswordState().Empty) return Text(200, "ok\nwarning: " + ConsoleText(TConsoleMessage::EmptyPasswordWarning, TConsoleLanguage::Chinese).toUtf8() + '\n');
        return Text(200, "ok\n");
    }
    return Text(503, problems.join(QLatin1Char('\n')).toUtf8() + '\n');
}

TConsoleResponse TConsoleRoutes::Metrics()
{
    // The encoder counts as up only when a driver exists and its encoder is open; with no driver
    // the abandoned count is 0.
    TMetricsGauges gauges;
    gauges.EncoderUp = m_process.Driver() && m_process.EncoderHealth().Open();
    gauges.CardCounter = CardCounter();
    gauges.CardsAbandoned = m_process.Driver() ? m_process.Driver()->AbandonedCards() : 0;
    // The content type with version=0.0.4 marks the body as Prometheus text format.
    return Text(200, MetricsText(m_process.Stats().Snapshot(), gauges), "text/plain; version=0.0.4; charset=utf-8");
}

qint64 TConsoleRoutes::CardCounter() const
{
    // As saved at the last card: the driver's own field is its lock's.
    return ReadIntegerSetting(TProfileText::FromFile(m_process.DoorlockSettings().FileName), TSettingId::CurrentCardNo);
}

QByteArray TConsoleRoutes::SessionCookieFor(const QByteArray& id, bool secure) const
{
    // HttpOnly keeps the id out of page scripts, and SameSite=Strict keeps browsers from sending
    // it with requests that start on other sites.
    QByteArray cookie = QByteArray(SessionCookie) + '=' + id + "; Path=/; HttpOnly; SameSite=Strict";
    // An empty id gives Max-Age=0, which tells the browser to drop the cookie; Logout uses this.
    if (id.isEmpty()) cookie += "; Max-Age=0";
    // Secure is added only when the request itself came over a secure connection, so a plain-HTTP
    // console still gets its cookie.
    if (secure) cookie += "; Secure";
    return cookie;
}

TConsoleResponse TConsoleRoutes::Login(const TConsoleRequest& request)
{
    const auto now = TConsoleClock::now();
    // A blocked peer is refused before its body is even parsed. Retry-After and the message both
    // give the seconds left, which go into the message through arg.
    const std::chrono::seconds refusedFor = m_throttle.RefusedFor(request.Peer, now);
    if (refusedFor.count() > 0) {
        TConsoleResponse response =
            Error(429, ConsoleText(TConsoleMessage::TooManyFailedLogins, LanguageOf(request)).arg(refusedFor.count()));
        response.AddHeader("Retry-After", QByteArray::number(qint64(refusedFor.count())));
        return response;
    }
    QJsonObject body;
    if (!JsonBody(request, body) || !body.value(QStringLiteral("password")).isString()) {
        return Error(400, TConsoleMessage::PasswordExpected, request);
    }
    // Trimmed as the prompt trims it; checked where the prompt checks it.
    const QString candidate = TrimControl(body.value(QStringLiteral("password")).toString());
    bool matches = false;
    // The check runs on the main thread because the settings object belongs to it. A false return
    // means the lambda did not run, and that is answered as 503 Stopping, not as a wrong password.
    if (!m_mainThread.Run([&] { matches = m_process.Settings().CheckPassword(candidate); })) {
        return Error(503, TConsoleMessage::Stopping, request);
    }
    if (!matches) {
        // Every failure is counted against the peer and against all addresses together; a log line
        // is written only when a block starts.
        const TLoginThrottle::TFailure failure = m_throttle.Failed(request.Peer, now);
        if (failure.AddressBlocked) {
            WriteLog(&m_process.Log(), QStringLiteral("控制台: 来自%1的登录%2次失败,%3秒内不再受理")
                                           .arg(request.Peer)
                                           .arg(TLoginThrottle::MaxFailures)
                                           .arg(TLoginThrottle::Block.count()));
        }
        if (failure.EveryoneBlocked) {
            WriteLog(&m_process.Log(), QStringLiteral("控制台: 所有地址共%1次登录失败,%2秒内不受理任何登录")
                                           .arg(TLoginThrottle::MaxFailuresOfAll)
                                           .arg(TLoginThrottle::BlockOfAll.count()));
        }
        return Error(401, TConsoleMessage::WrongPassword, request);
    }
    // A success clears the peer's failure record. The CSRF token goes back in the body, since the
    // page must send it as x-csrf-token; the session id goes only into the cookie.
    m_throttle.Succeeded(request.Peer);
    const TConsoleSession session = m_sessions.Create(now);
    TConsoleResponse response = Json(200, QJsonObject{{QStringLiteral("csrf"), QString::fromLatin1(session.Csrf)}});
    response.AddHeader("Set-Cookie", SessionCookieFor(session.Id, request.Secure));
    return response;
}

TConsoleResponse TConsoleRoutes::Logout(const TConsoleRequest& request)
{
    const QByteArray id = CookieValue(request.Header("cookie"), SessionCookie);
    // The route table asks nothing of logout, so the check is made here. A known session with a
    // wrong token is refused, so a request without the token cannot end someone's session.
    switch (m_sessions.Check(id, request.Header("x-csrf-token"), TConsoleClock::now())) {
    case TSessionCheck::TokenWrong: return Error(403, TConsoleMessage::TokenWrong, request);
    case TSessionCheck::Valid: m_sessions.Remove(id); break;
    // An unknown or missing session still gets 200, and its cookie is cleared all the same.
    case TSessionCheck::Unknown: break;
    }
    TConsoleResponse response = Json(200, QJsonObject{});
    response.AddHeader("Set-Cookie", SessionCookieFor(QByteArray(), request.Secure));
    return response;
}

bool StoredPasswordEmpty(const QString& stored)
{
    // A plain value of blanks is no password either: no trimmed entry matches it.
    return IsPasswordRecord(stored) ? MatchesStoredPassword(stored, QString()) : TrimControl(stored).isEmpty();
}

TConsoleRoutes::TPasswordState TConsoleRoutes::PasswordState()
{
    QString stored;
    // The stored password is read on the main thread. If that read cannot run, a
    // default-constructed state is returned and nothing is cached.
    if (!m_mainThread.Run([&] { stored = m_process.Settings().Password; })) return {};
    std::lock_guard guard(m_lock);
    // The cached state is reused while the stored value is unchanged. After a password change the
    // new value differs, and both flags are worked out again on the next call.
    if (!m_passwordChecked || stored != m_checkedPassword) {
        // A hash check is slow: done once per stored value.
        m_passwordState.Default = MatchesStoredPassword(stored, TSysOption::DefaultAdministratorPassword());
        m_passwordState.Empty = StoredPasswordEmpty(stored);
        m_checkedPassword = stored;
        m_passwordChecked = true;
    }
    return m_passwordState;
}

TConsoleResponse TConsoleRoutes::Status(const TConsoleRequest& request)
{
    // One snapshot of the counters is taken, so the "today" figures agree with each other.
    const TServerStats::TSnapshot stats = m_process.Stats().Snapshot();
    TKeystelServer* server = m_process.Server();
    TKeystel* driver = m_process.Driver();
    QJsonObject status{
        {QStringLiteral("version"), QStringLiteral(KEYSTEL_VERSION)},
        {QStringLiteral("kind"), server ? KindLabel(server->Kind().Mode) : QStringLiteral("none")},
        {QStringLiteral("title"), server ? server->Kind().Title : QString()},
        // Not listening: the port the settings file names (the settings
        // object belongs to the main thread).
        {QStringLiteral("port"), server && server->Active()
                                     ? int(server->Port())
                                     : ReadIntegerSetting(TProfileText::FromFile(m_process.Settings().FileName),
                                                          TSettingId::DoorlockPortNo)},
        {QStringLiteral("listening"), server && server->Active()},
        {QStringLiteral("encoder_open"), driver && m_process.EncoderHealth().Open()},
        {QStringLiteral("encoder_error"), driver ? m_process.EncoderHealth().LastError()
                                                   : ConsoleText(TConsoleMessage::NoEncoderDriver, LanguageOf(request))},
        {QStringLiteral("connections_open"), qint64(stats.ConnectionsOpen)},
        {QStringLiteral("uptime_seconds"), m_uptime.elapsed() / 1000},
        {QStringLiteral("today"), QJsonObject{{QStringLiteral("day"), stats.Day},
                                              {QStringLiteral("requests"), qint64(stats.TodayRequests)},
                                              {QStringLiteral("succeeded"), qint64(stats.TodaySucceeded)},
                                              {QStringLiteral("failed"), qint64(stats.TodayFailed)}}},
        {QStringLiteral("card_counter"), CardCounter()},
    };
    // What the service last reported as a problem (log, stderr and here).
    const TReportedProblem problem = m_process.Log().LastProblem();
    // The last_problem entry is left out entirely when nothing has been reported.
    if (!problem.Message.isEmpty()) {
        status[QStringLiteral("last_problem")] = QJsonObject{
            {QStringLiteral("message"), problem.Message},
            {QStringLiteral("error"), problem.Priority == TLinePriority::Error},
            {QStringLiteral("at"), FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), problem.At)}};
    }
    const TPasswordState password = PasswordState();
    status[QStringLiteral("default_password")] = password.Default;
    status[QStringLiteral("empty_password")] = password.Empty;
    // The default-password warning takes precedence; a stored value that is both default and empty
    // shows only that warning.
    if (password.Default) {
        status[QStringLiteral("warning")] = ConsoleText(TConsoleMessage::DefaultPasswordWarning, LanguageOf(request));
    } else if (password.Empty) {
        status[QStringLiteral("warning")] = ConsoleText(TConsoleMessage::EmptyPasswordWarning, LanguageOf(request));
    }
    return Json(200, status);
}

QString TConsoleRoutes::EncoderProblem(TConsoleLanguage language) const
{
    // An empty result means the encoder is open. Activity relies on this to set its "open" flag
    // from the same text.
    if (!m_process.Driver()) return ConsoleText(TConsoleMessage::NoEncoderDriver, language);
    const TEncoderHealth& encoder = m_process.EncoderHealth();
    return encoder.Open() ? QString() : encoder.LastError();
}

TConsoleResponse TConsoleRoutes::Activity(const TConsoleRequest& request)
{
    const TServerActivity::TToday today = m_process.Stats().Activity();
    QJsonArray hours;
    // Every hour index from 0 up to TServerActivity::Hours appears, in order, zero counts
    // included.
    for (int hour = 0; hour < TServerActivity::Hours; ++hour) {
        const TServerActivity::THourCounts& counts = today.ByHour[std::size_t(hour)];
        hours.append(QJsonObject{{QStringLiteral("hour"), hour},
                                 {QStringLiteral("issued"), qint64(counts.Issued)},
                                 {QStringLiteral("read"), qint64(counts.Read)},
                                 {QStringLiteral("cancelled"), qint64(counts.Cancelled)},
                                 {QStringLiteral("failed"), qint64(counts.Failed)}});
    }
    QJsonArray recent;
    for (const TServerActivity::TRequestSeen& seen : today.Recent) {
        recent.append(QJsonObject{{QStringLiteral("time"), seen.At.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
                                  {QStringLiteral("kind"), seen.Kind},
                                  {QStringLiteral("type"), seen.Type},
                                  {QStringLiteral("result"), seen.Result},
                                  {QStringLiteral("ok"), seen.Ok},
                                  {QStringLiteral("ms"), seen.Milliseconds}});
    }
    const QString problem = EncoderProblem(LanguageOf(request));
    return Json(200, QJsonObject{{QStringLiteral("date"), today.Date.toString(QStringLiteral("yyyy-MM-dd"))},
                                 {QStringLiteral("hours"), hours},
                                 {QStringLiteral("recent"), recent},
                                 {QStringLiteral("encoder"), QJsonObject{{QStringLiteral("open"), problem.isEmpty()},
                                                                         {QStringLiteral("problem"), problem}}}});
}

TConsoleResponse TConsoleRoutes::Log(const TConsoleRequest& request)
{
    // The default day is today's date in yyyyMMdd form, the same form IsLogDay checks for any day
    // the caller gives.
    const QString day = request.Query.value(QStringLiteral("day"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    if (!IsLogDay(day)) return Error(400, TConsoleMessage::LogDayExpected, request);
    // Without `from`: the end of the log.
    qint64 from = -1;
    // A from that is not a whole number, or is below zero (such as "abc" or "-5"), is refused; -1
    // is kept for the case where from is absent.
    if (request.Query.contains(QStringLiteral("from"))) {
        bool number = false;
        from = request.Query.value(QStringLiteral("from")).toLongLong(&number);
        if (!number || from < 0) return Error(400, TConsoleMessage::LogOffsetExpected, request);
    }

    const QString folder = m_process.Folder();
    // The day, whether the log exists, its lines, and chunk.Next are passed through as they come
    // from ReadLogPage.
    const TLogChunk chunk = ReadLogPage(folder, day, from);
    return Json(200, QJsonObject{{QStringLiteral("day"), day},
                                 {QStringLiteral("exists"), chunk.Exists},
                                 {QStringLiteral("lines"), QJsonArray::fromStringList(chunk.Lines)},
                                 {QStringLiteral("next"), chunk.Next}});
}

TConsoleResponse TConsoleRoutes::Cards(const TConsoleRequest& request, bool csv)
{
    TCardFilter filter;
    filter.Room = request.Query.value(QStringLiteral("room"));
    filter.CardNo = request.Query.value(QStringLiteral("card"));
    filter.From = request.Query.value(QStringLiteral("from"));
    filter.To = request.Query.value(QStringLiteral("to"));
    // Either bound may be left empty; a bound that is present must be a valid yyyy-MM-dd day.
    if (!IsDay(filter.From) || !IsDay(filter.To)) return Error(400, TConsoleMessage::CardDaysExpected, request);
    // A limit, when given, must parse and lie from 1 to MaxLimit, so limit=0 or limit=abc is
    // refused; MaxLimit goes into the message. Without one, the filter's own default stays in
    // place.
    if (request.Query.contains(QStringLiteral("limit"))
        && (!TryStrToInt(request.Query.value(QStringLiteral("limit")), filter.Limit) || filter.Limit < 1
            || filter.Limit > TCardFilter::MaxLimit)) {
        return Error(400, ConsoleText(TConsoleMessage::CardLimitExpected, LanguageOf(request)).arg(TCardFilter::MaxLimit));
    }
    if (request.Query.contains(QStringLiteral("offset"))
        && (!TryStrToInt(request.Query.value(QStringLiteral("offset")), filter.Offset) || filter.Offset < 0)) {
        return Error(400, TConsoleMessage::CardOffsetExpected, request);
    }

    // A failed query is logged and its message is returned as a 500.
    const TResultOf<TCardPage> found = QueryCards(m_process.Store().FileName, filter);
    if (!found) {
        WriteLog(&m_process.Log(), QStringLiteral("控制台: ") + found.Message());
        return Error(500, found.Message());
    }
    const QList<TCardRow>& rows = found.Value().Rows;
    if (csv) {
        // The CSV holds the same page of rows as the JSON answer, but not the total; the browser
        // is told to save it as cards.csv.
        TConsoleResponse response = Text(200, CardsCsv(rows), "text/csv; charset=utf-8");
        response.AddHeader("Content-Disposition", "attachment; filename=\"cards.csv\"");
        return response;
    }
    QJsonArray list;
    for (const TCardRow& row : rows) {
        list.append(QJsonObject{{QStringLiteral("RegisterId"), row.RegisterId},
                                {QStringLiteral("CardNo"), row.CardNo},
                                {QStringLiteral("RoomNo"), row.RoomNo},
                                {QStringLiteral("CardType"), row.CardType},
                                {QStringLiteral("LastCheckInTime"), row.LastCheckInTime},
                                {QStringLiteral("CheckInTime"), row.CheckInTime},
                                {QStringLiteral("CheckOutTime"), row.CheckOutTime},
                                {QStringLiteral("IsCopy"), row.IsCopy},
                                {QStringLiteral("GuestName"), row.GuestName},
                                {QStringLiteral("OpratingTime"), row.OpratingTime}});
    }
    // The limit and offset sent back are the ones used, defaults included, so the page can move on
    // from them.
    return Json(200, QJsonObject{{QStringLiteral("cards"), list},
                                 {QStringLiteral("total"), found.Value().Total},
                                 {QStringLiteral("limit"), filter.Limit},
                                 {QStringLiteral("offset"), filter.Offset}});
}

TConsoleResponse TConsoleRoutes::GetSettings(const TConsoleRequest& request)
{
    // Settings are read from the settings file itself, with the texts in the request's language.
    return Json(200, ReadSettings(m_process.Settings().FileName, LanguageOf(request)));
}

TConsoleResponse TConsoleRoutes::PutSettings(const TConsoleRequest& request)
{
    QJsonObject change;
    if (!JsonBody(request, change)) return Error(400, TConsoleMessage::JsonObjectExpected, request);
    TKeystel* driver = m_process.Driver();
    // The card lock is handed over only when a driver exists, and null otherwise. The main-thread
    // runner goes along so that ChangeSettings can reach the settings object on the main thread.
    const TSettingsTarget target{m_process.DoorlockSettings(), m_process.Settings(),
                                 driver ? &driver->CardLock() : nullptr, m_mainThread};
    const TSettingsChange result = ChangeSettings(target, change, LanguageOf(request));
    if (!result.Ok) {
        // Only server-side failures, with status 500 or above, are logged; refusals of bad input
        // are simply returned.
        if (result.Status >= 500) WriteLog(&m_process.Log(), QStringLiteral("控制台: 设置未保存: ") + result.Error);
        QJsonObject refusal{{QStringLiteral("error"), result.Error}};
        // The field at fault, for the page to show the error beside it.
        if (!result.Key.isEmpty()) refusal[QStringLiteral("key")] = result.Key;
        return Json(result.Status, refusal);
    }
    WriteLog(&m_process.Log(), QStringLiteral("控制台: 设置已保存: ") + result.Saved.join(QStringLiteral(", ")));
    // The saved, now and restart lists are passed to the page exactly as ChangeSettings filled
    // them.
    return Json(200, QJsonObject{{QStringLiteral("saved"), QJsonArray::fromStringList(result.Saved)},
                                 {QStringLiteral("now"), QJsonArray::fromStringList(result.Now)},
                                 {QStringLiteral("restart"), QJsonArray::fromStringList(result.Restart)}});
}

TConsoleResponse TConsoleRoutes::ChangePassword(const TConsoleRequest& request)
{
    QJsonObject body;
    if (!JsonBody(request, body) || !body.value(QStringLiteral("password")).isString()
        || !body.value(QStringLiteral("confirm")).isString()) {
        return Error(400, TConsoleMessage::PasswordAndConfirmExpected, request);
    }
    // Both fields are trimmed in the same way as the login trims a password, so a password set
    // here can be typed at the login.
    const QString password = TrimControl(body.value(QStringLiteral("password")).toString());
    if (password != TrimControl(body.value(QStringLiteral("confirm")).toString())) {
        return Error(400, TConsoleMessage::PasswordsDiffer, request);
    }
    QString failure;
    // SetPassword runs on the main thread. Its EKeystelError is caught inside the lambda and
    // carried out as text, so a save that fails is reported as a logged 500 rather than passed to
    // the general handler.
    const bool ran = m_mainThread.Run([&] {
        try {
            m_process.Settings().SetPassword(password);
        } catch (const EKeystelError& e) {
            failure = e.Message();
        }
    });
    if (!ran) return Error(503, TConsoleMessage::Stopping, request);
    if (!failure.isEmpty()) {
        WriteLog(&m_process.Log(), QStringLiteral("控制台: 管理员密码未能保存: ") + failure);
        return Error(500, failure);
    }
    WriteLog(&m_process.Log(), QStringLiteral("控制台: 管理员密码已更改"));
    // Every other session ends with the old password; this one goes on
    // under a fresh id.
    m_sessions.Clear();
    const TConsoleSession session = m_sessions.Create(TConsoleClock::now());
    TConsoleResponse response = Json(200, QJsonObject{{QStringLiteral("message"), ConsoleText(TConsoleMessage::PasswordChanged, LanguageOf(request))},
                                                      {QStringLiteral("csrf"), QString::fromLatin1(session.Csrf)}});
    response.AddHeader("Set-Cookie", SessionCookieFor(session.Id, request.Secure));
    return response;
}

TConsoleResponse TConsoleRoutes::TestCard(const TConsoleRequest& request, const QString& operation)
{
    // The operation comes from the route table. Read, erase and open ignore any body; only issue
    // reads one.
    const TDoorlockContext context = m_process.DoorlockContext();
    if (operation == QLatin1String("read")) return Json(200, AnswerJson(ReadTestCard(context)));
    if (operation == QLatin1String("erase")) return Json(200, AnswerJson(EraseTestCard(context)));
    if (operation == QLatin1String("open")) {
        // The answer is false when there is no driver as well as when the open fails.
        const bool opened = m_process.Driver() && m_process.Driver()->Open().Ok();
        return Json(200, QJsonObject{{QStringLiteral("open"), opened}});
    }

    QJsonObject body;
    if (!JsonBody(request, body)) return Error(400, TConsoleMessage::JsonObjectExpected, request);
    TCardRequest card;
    // A JSON string is used as given and a JSON number as its integer text, so a room sent as 305
    // becomes "305"; missing fields and other types take the fallback.
    const auto text = [&](const char* name, const QString& fallback) {
        const QJsonValue value = body.value(QLatin1String(name));
        return value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toInteger()) : fallback;
    };
    card.BuildingCode = text("building", QString());
    card.FloorCode = text("floor", QString());
    card.RoomNo = text("room", QString());
    card.GuestName = text("guest", QStringLiteral("Test"));
    card.IsCopy = body.value(QStringLiteral("copy")).toBool(false);
    // Only the room is required; the building and floor may stay empty.
    if (card.RoomNo.isEmpty()) return Error(400, TConsoleMessage::RoomExpected, request);
    // Converted before anything is done: a mistyped time changes nothing.
    for (const auto& [name, field] : {std::pair{"checkin", &card.CheckIn}, std::pair{"checkout", &card.CheckOut}}) {
        const QString value = text(name, QString());
        if (!TryStrToDateTime(value, *field)) {
            return Error(400, ConsoleText(TConsoleMessage::NotADateTime, LanguageOf(request)).arg(value));
        }
    }
    return Json(200, AnswerJson(IssueTestCard(context, card)));
}
