// The console's API over HTTP against a running console: the program's
// process objects in a test folder, the driver on the simulated encoder,
// the door-lock listener and the console each on a free port.

#include "console/ConsoleUnit.h"
#include "service/InterfaceKindUnit.h"
#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SettingsModelUnit.h"
#include "settings/SysOptionUnit.h"

#include "EncoderSim.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "TcpClient.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One HTTP answer as the tests use it. When no answer came at all, the status is 0 and the body is
// empty.
struct TAnswer {
    int Status = 0;
    QByteArray Body;
    httplib::Headers Headers;
    // A body that is not a JSON object gives an empty object, so Error() is then empty too.
    QJsonObject Json() const { return QJsonDocument::fromJson(Body).object(); }
    QString Error() const { return Json().value(QStringLiteral("error")).toString(); }
    QByteArray Header(const char* name) const
    {
        // Takes the first header of that name. A missing header gives an empty array, which the
        // tests compare against.
        const auto found = Headers.find(name);
        return found == Headers.end() ? QByteArray() : QByteArray::fromStdString(found->second);
    }
};

// A self-signed certificate for CN=localhost and its key, as PEM files.
void MakeCertificate(const QString& certificateFile, const QString& keyFile)
{
    // A P-256 EC key. The certificate below is valid from a minute before now until an hour after,
    // which covers any one test.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    ASSERT_NE(key, nullptr);
    X509* certificate = X509_new();
    // Serial 1, and an issuer equal to the subject: the certificate signs itself, which is why the
    // clients turn verification off.
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    ASSERT_GT(X509_sign(certificate, key, EVP_sha256()), 0);
    FILE* out = std::fopen(certificateFile.toLocal8Bit().constData(), "w");
    ASSERT_NE(out, nullptr);
    PEM_write_X509(out, certificate);
    std::fclose(out);
    out = std::fopen(keyFile.toLocal8Bit().constData(), "w");
    ASSERT_NE(out, nullptr);
    // The key is written with no cipher and no passphrase, so the console can load it unattended.
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    // Both objects are freed once the files are written.
    X509_free(certificate);
    EVP_PKEY_free(key);
}

// Each test builds the process, the driver, the door-lock listener and the console through Start.
// Settings and HttpModule are set first, where a test needs them.
class ConsoleApi : public ::testing::Test {
protected:
    TestFolder Folder;
    std::unique_ptr<TTestProcess> Process;
    std::unique_ptr<TConsole> Console;
    TConsoleSettings Settings;
    QString HttpModule; // another than the built one, when set
    QByteArray Cookie; // the session cookie's "name=value"
    QByteArray Csrf;

    // The settings file the process reads. Start writes it, and tests compare its bytes to see
    // whether a request wrote anything.
    QString Ini() const { return Folder.File(QStringLiteral("Option.ini")); }

    // The process as the program makes it, with the settings file's text
    // given (the listener's port is added), and the console started.
    void Start(const QByteArray& optionIni = QByteArray())
    {
        // The listener's port comes first in [SysOption]. Text given without its own section
        // header lands in [SysOption] after it, which is where the Password= and Unread= cases put
        // their keys.
        SetFileBytes(Ini(), "[SysOption]\r\nDoorlockPortNo=" + QByteArray::number(FreePort()) + "\r\n" + optionIni);
        Process = std::make_unique<TTestProcess>(Folder);
        // The driver is opened on the simulated encoder and handed to the door-lock server, which
        // must start before the console is made.
        TKeystel& driver = Process->OpenDriver({}, 20ms);
        ASSERT_TRUE(Process->MakeServer(*FindInterfaceKind(DoorlockMode), &driver).Start());
        // The console is built on the process. Its settings and module are set before Start, which
        // must succeed.
        Console = std::make_unique<TConsole>(*Process);
        // A free port is chosen at each start, so the loop that restarts the console in one test
        // does not reuse a port in use.
        Settings.Port = FreePort();
        Console->SetSettings(Settings);
        if (!HttpModule.isEmpty()) Console->SetHttpModule(HttpModule);
        ASSERT_TRUE(Console->Start());
    }

    // Torn down in reverse order of creation: the console goes before the process it was built on.
    void TearDown() override
    {
        Console.reset();
        Process.reset();
    }

    // A request as a script sends it: no Origin, the session's cookie (when
    // there is one and none is given) but no token, a JSON body.
    TAnswer Send(const std::string& method, const std::string& path, const QByteArray& body = QByteArray(),
                 httplib::Headers headers = {}, const std::string& contentType = "application/json")
    {
        // A new client for each request, so no connection is shared between requests with
        // different headers.
        httplib::Client client(OwnOrigin());
        client.enable_server_certificate_verification(false); // our own, self-signed
        // A long read timeout, so that a slow answer still counts as an answer and does not show
        // up as a missing one.
        client.set_read_timeout(30, 0);
        // An explicit Cookie header wins over the session's, even an empty one; tests pass
        // {"Cookie", ""} to send as someone without a session.
        if (!Cookie.isEmpty() && !headers.count("Cookie")) headers.emplace("Cookie", Cookie.toStdString());
        // Any method other than GET, HEAD, PUT and POST is sent as DELETE.
        httplib::Result result = method == "GET"    ? client.Get(path, headers)
                                 : method == "HEAD" ? client.Head(path, headers)
                                 : method == "PUT"  ? client.Put(path, headers, body.toStdString(), contentType)
                                 : method == "POST" ? client.Post(path, headers, body.toStdString(), contentType)
                                                    : client.Delete(path, headers);
        EXPECT_TRUE(result) << "no answer to " << method << ' ' << path;
        // No answer gives status 0, which fails every status check the caller makes.
        if (!result) return {};
        return {result->status, QByteArray::fromStdString(result->body), result->headers};
    }
    // An API request as the page sends it: cookie and the session's token.
    TAnswer Api(const std::string& method, const std::string& path, const QByteArray& body = "{}")
    {
        // Only the token is added here; Send adds the session cookie.
        return Send(method, path, body, {{"X-CSRF-Token", Csrf.toStdString()}});
    }
    std::string OwnOrigin() const
    {
        return std::string(Console->Secure() ? "https" : "http") + "://127.0.0.1:" + std::to_string(Console->Port());
    }

    // Cookie and token from an answer that starts a session.
    void TakeSession(const TAnswer& answer)
    {
        // Set-Cookie is "name=value; attributes", and the part before the first semicolon is what
        // a browser sends back.
        Cookie = answer.Header("Set-Cookie").split(';').first();
        // The token comes in the login answer's body, not in a cookie, so only code that read the
        // answer holds it.
        Csrf = answer.Json().value(QStringLiteral("csrf")).toString().toLatin1();
    }

    TAnswer Login(const QString& password, httplib::Headers headers = {}, const std::string& contentType = "application/json")
    {
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("password"), password}}).toJson();
        TAnswer answer = Send("POST", "/api/login", body, std::move(headers), contentType);
        // Only a successful login replaces the session; a failed one leaves the previous cookie
        // and token in place.
        if (answer.Status == 200) TakeSession(answer);
        return answer;
    }

    // A login over a connection from another loopback address (127.0.0.x):
    // the answer's status and its Retry-After.
    std::pair<int, QByteArray> LoginFrom(std::uint32_t source, const QByteArray& password)
    {
        const QByteArray body = R"({"password": ")" + password + R"("})";
        // A raw socket, because the HTTP client cannot choose its source address. ConnectLoopback
        // connects from the 127.0.0.x given, so the console sees a different peer.
        const int socket = ConnectLoopback(Console->Port(), source);
        EXPECT_GE(socket, 0) << "no connection from " << std::hex << source;
        if (socket < 0) return {0, {}};
        // With Connection: close, the console closes the stream after its answer, which lets
        // ReceiveUntilEnd read to the end.
        EXPECT_TRUE(SendAll(socket, "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/json\r\nContent-Length: "
                                        + QByteArray::number(body.size()) + "\r\n\r\n" + body));
        // The whole answer, status line and headers included, is kept as raw bytes.
        const QByteArray answer = ReceiveUntilEnd(socket).Bytes;
        ::close(socket);
        QByteArray retryAfter;
        for (const QByteArray& line : answer.split('\n')) {
            // Header names are matched lower-cased; 12 is the length of "retry-after:".
            if (line.toLower().startsWith("retry-after:")) retryAfter = line.mid(12).trimmed();
        }
        // The status is the three characters after "HTTP/1.1 ", at offset 9.
        return {answer.mid(9, 3).toInt(), retryAfter};
    }

    // The message lines of the log file the process is writing, which tests search for what the
    // console reported.
    QStringList LogLines() const { return LogMessageLines(Process->Log().FileName()); }
};

TEST_F(ConsoleApi, PageHealthAndMetricsNeedNoLogin)
{
    Start();
    const TAnswer page = Send("GET", "/");
    EXPECT_EQ(page.Status, 200);
    EXPECT_TRUE(page.Header("Content-Type").startsWith("text/html"));
    EXPECT_TRUE(page.Body.contains("<script src=\"/console.js\""));
    EXPECT_TRUE(page.Header("Content-Security-Policy").contains("default-src 'self'"));
    EXPECT_EQ(Send("GET", "/console.js").Status, 200);
    EXPECT_EQ(Send("GET", "/console.css").Status, 200);

    const TAnswer health = Send("GET", "/healthz");
    EXPECT_EQ(health.Status, 200);
    EXPECT_EQ(health.Body, "ok\n");

    const TAnswer metrics = Send("GET", "/metrics");
    EXPECT_EQ(metrics.Status, 200);
    // The encoder was opened at start, so the gauge reads 1.
    EXPECT_TRUE(metrics.Body.contains("\nkeystel_encoder_up 1\n"));

    // Every API read needs a session; without one the answer is 401.
    for (const char* path : {"/api/status", "/api/log", "/api/cards", "/api/cards.csv", "/api/settings"}) {
        EXPECT_EQ(Send("GET", path).Status, 401) << path;
    }
    EXPECT_EQ(Send("GET", "/nothing").Status, 404);
    // The page, its script, health and metrics take GET only, so POST to them is 405.
    for (const char* path : {"/", "/console.js", "/healthz", "/metrics"}) {
        EXPECT_EQ(Send("POST", path, "{}").Status, 405) << path;
    }
}

// What no route takes: 405 names the methods the path has; an API path is
// unknown only to a session, so nobody learns the API's paths without one.
TEST_F(ConsoleApi, UnknownPathsAndMethodsAreAnsweredFromTheRoutes)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // A 405 names the path's methods in Allow. Without a session, an unknown API path and DELETE
    // on /api/settings give 401; only with a session do they give 404 or 405. HEAD is answered
    // wherever GET is.
    const struct {
        const char* Method;
        const char* Path;
        bool LoggedIn;
        int Status;
        const char* Allow;
    } cases[] = {
        {"POST", "/", false, 405, "GET, HEAD"},
        {"DELETE", "/healthz", false, 405, "GET, HEAD"},
        {"GET", "/api/login", false, 405, "POST"},
        {"GET", "/nothing", false, 404, ""},
        {"GET", "/api/nothing", false, 401, ""},
        {"DELETE", "/api/settings", false, 401, ""},
        {"GET", "/api/nothing", true, 404, ""},
        {"DELETE", "/api/settings", true, 405, "GET, HEAD, PUT"},
        {"GET", "/api/test/read", true, 405, "POST"},
        {"HEAD", "/api/status", true, 200, ""},
        {"HEAD", "/healthz", false, 200, ""},
    };
    for (const auto& c : cases) {
        // The session from the login is used only by the cases marked logged in; the others send
        // an empty Cookie.
        const TAnswer answer = c.LoggedIn ? Api(c.Method, c.Path) : Send(c.Method, c.Path, {}, {{"Cookie", ""}});
        const std::string what = std::string(c.Method) + ' ' + c.Path + (c.LoggedIn ? " logged in" : "");
        EXPECT_EQ(answer.Status, c.Status) << what;
        EXPECT_EQ(answer.Header("Allow"), QByteArray(c.Allow)) << what;
    }
    // No case reached the encoder, not even a GET on /api/test/read.
    EXPECT_TRUE(SimCalls(QStringLiteral("ReadCard")).isEmpty());
}

TEST_F(ConsoleApi, LoginChecksThePasswordAsThePromptDoes)
{
    Start();
    // Four: the fifth would start the throttle.
    for (const char* wrong : {"Admin", "", "admi n", "admin2"}) {
        // Each of these fails: case, inner blanks and extra characters all count.
        const TAnswer answer = Login(QString::fromUtf8(wrong));
        EXPECT_EQ(answer.Status, 401) << wrong;
        EXPECT_EQ(answer.Error(), QStringLiteral("密码错误 ！")) << wrong;
        EXPECT_TRUE(answer.Header("Set-Cookie").isEmpty());
    }
    // Blanks around the password are trimmed before it is compared, so this login succeeds.
    const TAnswer good = Login(QStringLiteral(" \tadmin  "));
    ASSERT_EQ(good.Status, 200);
    const QByteArray cookie = good.Header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("keystel_session="));
    // The session cookie's value and the token are each 64 characters.
    EXPECT_EQ(Cookie.size(), QByteArray("keystel_session=").size() + 64);
    EXPECT_TRUE(cookie.contains("; HttpOnly"));
    EXPECT_TRUE(cookie.contains("; SameSite=Strict"));
    EXPECT_FALSE(cookie.contains("Secure")) << "plain HTTP on loopback";
    EXPECT_EQ(Csrf.size(), 64);
    // The answer carries no part of the password.
    EXPECT_FALSE(good.Body.contains("admin"));

    EXPECT_EQ(Api("GET", "/api/status").Status, 200);
    // A body that is not JSON is 400 even with a valid session cookie.
    EXPECT_EQ(Send("POST", "/api/login", "not json").Status, 400);

    // No password in the log.
    for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(QStringLiteral("admin"))) << line.toStdString();

    // Logout ends the session, so the same cookie and token are then refused with 401.
    EXPECT_EQ(Api("POST", "/api/logout").Status, 200);
    EXPECT_EQ(Api("GET", "/api/status").Status, 401);
}

TEST_F(ConsoleApi, EveryApiRouteNeedsTheSessionsTokenBesideItsCookie)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // Two logins. The first session is kept as the test's own; the second's token is kept as a
    // token of another live session.
    const QByteArray mine = Csrf;
    const QByteArray myCookie = Cookie;
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    const QByteArray othersToken = Csrf;
    Cookie = myCookie;
    Csrf = mine;
    const QByteArray before = FileBytes(Ini());
    // The real token with only its first character changed.
    const QByteArray altered = (mine[0] == '0' ? "1" : "0") + mine.mid(1);

    // Reads as changes: the cookie a browser sends to any port of the host
    // is of no use without the token only the console's page holds.
    const struct {
        // Every API route, reads and changes alike, with a body it would accept.
        const char* Method;
        const char* Path;
        const char* Body;
    } routes[] = {
        {"GET", "/api/status", ""},
        {"GET", "/api/log", ""},
        {"GET", "/api/cards", ""},
        {"GET", "/api/cards.csv", ""},
        {"GET", "/api/settings", ""},
        {"PUT", "/api/settings", R"({"doorlock": {"HotelId": "00000007"}})"},
        {"POST", "/api/password", R"({"password":"x","confirm":"x"})"},
        {"POST", "/api/test/issue", R"({"room":"03","checkin":"2026-12-17 14:00:00","checkout":"2026-12-19 12:00:00"})"},
        {"POST", "/api/test/read", "{}"},
        {"POST", "/api/test/erase", "{}"},
        {"POST", "/api/test/open", "{}"},
        {"POST", "/api/logout", ""},
    };
    for (const auto& route : routes) {
        const std::string what = std::string(route.Method) + ' ' + route.Path;
        EXPECT_EQ(Send(route.Method, route.Path, route.Body).Status, 403) << what << ": cookie alone";
        // Four wrong tokens: none, the altered one, another live session's, and the session
        // cookie's own value. Each is refused with 403 although the cookie is valid.
        for (const QByteArray& token : {QByteArray(), altered, othersToken, myCookie.mid(myCookie.indexOf('=') + 1)}) {
            EXPECT_EQ(Send(route.Method, route.Path, route.Body, {{"X-CSRF-Token", token.toStdString()}}).Status, 403)
                << what << " with token '" << token.constData() << "'";
        }
        // Without a cookie the token is worth nothing: 401 for every route except logout, which
        // answers 200.
        EXPECT_EQ(Send(route.Method, route.Path, route.Body, {{"Cookie", ""}, {"X-CSRF-Token", mine.toStdString()}}).Status,
                  route.Path == std::string("/api/logout") ? 200 : 401)
            << what << ": the token alone";
    }
    // None of the refused requests wrote the settings file or reached the encoder.
    EXPECT_EQ(FileBytes(Ini()), before);
    EXPECT_TRUE(SimCalls(QStringLiteral("ReadCard")).isEmpty());
    EXPECT_TRUE(SimCalls(QStringLiteral("RoomCard")).isEmpty());

    // The session lived through all of it; with its token it works.
    EXPECT_EQ(Api("GET", "/api/status").Status, 200);
    // With both cookie and token, the same change goes through and lands in [DoorlockOption].
    EXPECT_EQ(Api("PUT", "/api/settings", R"({"doorlock": {"HotelId": "00000007"}})").Status, 200);
    EXPECT_EQ(ReadProfileString(Ini(), QStringLiteral("DoorlockOption"), QStringLiteral("HotelId"), QString()),
              QStringLiteral("00000007"));
}

TEST_F(ConsoleApi, NoPageOfAnotherOriginReachesTheApiNotEvenTheLogin)
{
    Start();
    const std::string port = std::to_string(Console->Port());
    // Another site, another port of this host (another local web server's
    // page), the other scheme, an opaque origin.
    const std::vector<std::string> foreign{"http://evil.example", "http://127.0.0.1:1", "http://localhost", "null",
                                           "https://127.0.0.1:" + port, "http://127.0.0.1:" + port + ".evil.example"};
    // The last origin begins like the console's own but names another host; "null" is the opaque
    // origin.
    for (const std::string& origin : foreign) {
        // Refused with 403, and no session cookie is set.
        const TAnswer refused = Login(QStringLiteral("admin"), {{"Origin", origin}});
        EXPECT_EQ(refused.Status, 403) << origin;
        EXPECT_TRUE(refused.Header("Set-Cookie").isEmpty()) << origin;
    }
    // Six wrong passwords sent by another site's page count for nothing: the
    // operator's own login goes through.
    for (int i = 0; i < 6; ++i) {
        // Twelve refused attempts, six with a foreign origin and six with the wrong content type.
        // The operator's login right after still succeeds, so refused requests do not count toward
        // the five-failure limit.
        EXPECT_EQ(Login(QStringLiteral("guess"), {{"Origin", "http://evil.example"}}).Status, 403);
        EXPECT_EQ(Login(QStringLiteral("guess"), {}, "text/plain").Status, 415);
    }
    ASSERT_EQ(Login(QStringLiteral("admin"), {{"Origin", OwnOrigin()}}).Status, 200);
    // localhost with the console's port is accepted as the console's own origin as well.
    EXPECT_EQ(Login(QStringLiteral("admin"), {{"Origin", "http://localhost:" + port}}).Status, 200);

    // Under a session, the token does not let another page in either.
    EXPECT_EQ(Send("GET", "/api/status", {}, {{"X-CSRF-Token", Csrf.toStdString()}, {"Origin", "http://127.0.0.1:1"}}).Status,
              403);
    // Origin is checked under a session too: a valid token with a foreign or opaque origin is 403,
    // and the read never reaches the encoder.
    EXPECT_EQ(Send("POST", "/api/test/read", "{}", {{"X-CSRF-Token", Csrf.toStdString()}, {"Origin", "null"}}).Status, 403);
    EXPECT_TRUE(SimCalls(QStringLiteral("ReadCard")).isEmpty());
    // The same request from the console's own origin is answered.
    EXPECT_EQ(Send("GET", "/api/status", {}, {{"X-CSRF-Token", Csrf.toStdString()}, {"Origin", OwnOrigin()}}).Status, 200);
}

TEST_F(ConsoleApi, ABodyMustBeJsonAndSaySo)
{
    Start();
    // Types close to JSON, and no type at all, are refused with 415 and start no session.
    for (const char* type : {"text/plain", "text/plain; charset=utf-8", "application/x-www-form-urlencoded",
                             "application/jsonp", "text/json", ""}) {
        const TAnswer refused = Login(QStringLiteral("admin"), {}, type);
        EXPECT_EQ(refused.Status, 415) << '[' << type << ']';
        EXPECT_TRUE(refused.Header("Set-Cookie").isEmpty()) << type;
    }
    // A form's multipart body (the HTTP library takes it apart before the routes see it).
    EXPECT_EQ(Send("POST", "/api/login", "--x\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nadmin\r\n--x--\r\n",
                   {}, "multipart/form-data; boundary=x")
                  .Status,
              415);
    // The media type is matched whatever its case, with parameters and blanks around the semicolon
    // allowed.
    for (const char* type : {"application/json", "application/json; charset=utf-8", "Application/JSON ;charset=UTF-8"}) {
        EXPECT_EQ(Login(QStringLiteral("admin"), {}, type).Status, 200) << type;
    }
    const QByteArray before = FileBytes(Ini());
    // A settings write sent with the wrong type is refused and writes nothing.
    EXPECT_EQ(Send("PUT", "/api/settings", R"({"doorlock": {"HotelId": "00000007"}})",
                   {{"X-CSRF-Token", Csrf.toStdString()}}, "text/plain")
                  .Status,
              415);
    EXPECT_EQ(FileBytes(Ini()), before);
    // No body, no type needed (the page's reads and test card buttons).
    EXPECT_EQ(Send("POST", "/api/test/open", {}, {{"X-CSRF-Token", Csrf.toStdString()}}, "").Status, 200);
}

TEST_F(ConsoleApi, AForeignHostIsMisdirected)
{
    // One extra host name; the cases below show that localhost is accepted beside it.
    Settings.Hosts = QStringList{QStringLiteral("keystel.hotel.lan")};
    Start();
    const std::string port = std::to_string(Console->Port());
    for (const char* path : {"/", "/healthz", "/metrics", "/api/status"}) {
        // A foreign Host is 421 on every path, public or API. So is a name that only starts with
        // 127.0.0.1.
        EXPECT_EQ(Send("GET", path, {}, {{"Host", "evil.example:" + port}}).Status, 421) << path;
        EXPECT_EQ(Send("GET", path, {}, {{"Host", "127.0.0.1.evil.example"}}).Status, 421) << path;
    }
    const QByteArray body = R"({"password": "admin"})";
    // The login is misdirected as well.
    EXPECT_EQ(Send("POST", "/api/login", body, {{"Host", "evil.example"}}).Status, 421);
    // localhost and the configured name are served, each with the console's port.
    EXPECT_EQ(Send("GET", "/", {}, {{"Host", "localhost:" + port}}).Status, 200);
    EXPECT_EQ(Send("GET", "/", {}, {{"Host", "keystel.hotel.lan:" + port}}).Status, 200);
}

TEST_F(ConsoleApi, FiveWrongPasswordsRefuseTheAddressForAMinute)
{
    Start();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Login(QStringLiteral("wrong")).Status, 401) << i;
    // After the limit even the right password is refused, and Retry-After gives the 60-second
    // wait.
    const TAnswer refused = Login(QStringLiteral("admin"));
    EXPECT_EQ(refused.Status, 429);
    EXPECT_EQ(refused.Header("Retry-After"), "60");
    EXPECT_TRUE(LogLines().contains(QStringLiteral("控制台: 来自127.0.0.1的登录5次失败,60秒内不再受理")));
}

TEST_F(ConsoleApi, GuessesFromManyLoopbackAddressesAreThrottledTogether)
{
    Start();
    // Four wrong passwords from each of five addresses: no address reaches
    // its own limit, together they refuse every login for five minutes.
    for (std::uint32_t i = 0; i < 20; ++i) {
        const std::uint32_t source = 0x7f000002 + i / 4;
        EXPECT_EQ(LoginFrom(source, "guess").first, 401) << i;
    }
    for (const std::uint32_t source : {0x7f000001u, 0x7f000002u, 0x7f000063u}) {
        const auto [status, retryAfter] = LoginFrom(source, "admin");
        EXPECT_EQ(status, 429) << std::hex << source;
        // The shared wait is 300 seconds, so more than 290 left shows it began with the last
        // failure.
        EXPECT_GT(retryAfter.toInt(), 290) << std::hex << source;
    }
    EXPECT_EQ(Login(QStringLiteral("admin")).Status, 429);
    // The shared refusal is logged once, not once for every refused login.
    EXPECT_EQ(LogLines().count(QStringLiteral("控制台: 所有地址共20次登录失败,300秒内不受理任何登录")), 1);
}

TEST_F(ConsoleApi, StatusSaysWhatTheServiceIsDoing)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // One ReadCard through the listener with no card on the encoder, so today's counts hold a
    // single failed request.
    Exchange(Process->Server()->Port(), Framed(QStringLiteral("<Request type=\"ReadCard\"/>")));

    const QJsonObject status = Api("GET", "/api/status").Json();
    EXPECT_EQ(status.value(QStringLiteral("kind")).toString(), QStringLiteral("doorlock"));
    EXPECT_EQ(status.value(QStringLiteral("port")).toInt(), Process->Server()->Port());
    EXPECT_TRUE(status.value(QStringLiteral("listening")).toBool());
    EXPECT_TRUE(status.value(QStringLiteral("encoder_open")).toBool());
    EXPECT_FALSE(status.value(QStringLiteral("version")).toString().isEmpty());
    EXPECT_EQ(status.value(QStringLiteral("card_counter")).toInt(), 1);
    const QJsonObject today = status.value(QStringLiteral("today")).toObject();
    EXPECT_EQ(today.value(QStringLiteral("requests")).toInt(), 1);
    EXPECT_EQ(today.value(QStringLiteral("failed")).toInt(), 1) << "no card on the encoder";
    // The file holds no Password key, so the deployment's default is in force and the status
    // carries a warning.
    EXPECT_TRUE(status.value(QStringLiteral("default_password")).toBool());
    EXPECT_FALSE(status.value(QStringLiteral("warning")).toString().isEmpty());
    // The last operation's failure, as the driver answered it.
    EXPECT_TRUE(status.value(QStringLiteral("encoder_error")).toString().startsWith(QStringLiteral("读卡失败")))
        << status.value(QStringLiteral("encoder_error")).toString().toStdString();

    // A problem reported anywhere in the service is the status's last one.
    ReportProblem(&Process->Log(), TLinePriority::Error, QStringLiteral("磁盘空间不足"));
    // A problem reported to the process's log shows up in the status without any request being
    // involved.
    const QJsonObject problem = Api("GET", "/api/status").Json().value(QStringLiteral("last_problem")).toObject();
    EXPECT_EQ(problem.value(QStringLiteral("message")).toString(), QStringLiteral("磁盘空间不足"));
    EXPECT_TRUE(problem.value(QStringLiteral("error")).toBool());

    const QByteArray metrics = Send("GET", "/metrics").Body;
    // The PMS request is counted by kind, type and result code, and timed by type.
    EXPECT_TRUE(metrics.contains("keystel_requests_total{kind=\"doorlock\",type=\"ReadCard\",result=\"500\"} 1\n"))
        << metrics.constData();
    EXPECT_TRUE(metrics.contains("keystel_request_duration_seconds_count{type=\"ReadCard\"} 1\n"));

    // The password change answers with a new session, which is taken here because the change ends
    // the old sessions.
    const TAnswer changed = Api("POST", "/api/password", R"({"password":"s3cret","confirm":"s3cret"})");
    ASSERT_EQ(changed.Status, 200);
    TakeSession(changed);
    const QJsonObject after = Api("GET", "/api/status").Json();
    EXPECT_FALSE(after.value(QStringLiteral("default_password")).toBool());
    // Once the password is not the default, the warning key is absent rather than empty.
    EXPECT_FALSE(after.contains(QStringLiteral("warning")));
}

// The metrics label each request by the type the handler parsed: text that
// is not XML, a type that is no plain word and a known type.
TEST_F(ConsoleApi, MetricsLabelRequestsByTheHandlersParse)
{
    Start();
    const std::uint16_t port = Process->Server()->Port();
    // Each request is framed and exchanged once. The third is counted as ReadCard although its
    // attribute name is upper-case and its value padded with blanks.
    for (const char* request : {"not xml", "<Request type=\"a b\"/>", "<Request TYPE=' ReadCard '/>"}) {
        Exchange(port, Framed(QString::fromUtf8(request)));
    }
    const QByteArray metrics = Send("GET", "/metrics").Body;
    // The first two got no answer ("none"); the third answered 500, as no card is on the encoder.
    for (const char* line : {"keystel_requests_total{kind=\"doorlock\",type=\"invalid\",result=\"none\"} 1\n",
                             "keystel_requests_total{kind=\"doorlock\",type=\"unknown\",result=\"none\"} 1\n",
                             "keystel_requests_total{kind=\"doorlock\",type=\"ReadCard\",result=\"500\"} 1\n"}) {
        EXPECT_TRUE(metrics.contains(line)) << line << "in:\n" << metrics.constData();
    }
}

// The register's page and, beside it, how many rows the filter matches.
TEST_F(ConsoleApi, CardsSayTheFiltersTotalBesideThePage)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // Three records on 15, 16 and 17 December 2026 at 10:00, with card numbers 500 to 502 and
    // rooms 01020 to 01022.
    for (int i = 0; i < 3; ++i) {
        const TDateTime at = EncodeDateTime(2026, 12, 15 + i, 10, 0, 0, 0);
        ASSERT_TRUE(Process->Store().InsertIssueCardRecord(QStringLiteral("R%1").arg(i), QString::number(500 + i),
                                                           QStringLiteral("0102%1").arg(i), 1, at, at, at + 1, false,
                                                           QStringLiteral("Guest"), at));
    }
    // Rows come newest first (502, 501, 500), so offset 1 with limit 2 gives 501 and 500. An
    // offset past the end gives an empty page while the total stays 3, and from and to on the same
    // day take that whole day.
    const struct {
        const char* Query;
        int Total;
        QStringList Cards;
    } cases[] = {
        {"/api/cards?room=0102&limit=2&offset=1", 3, {"501", "500"}},
        {"/api/cards?room=0102&limit=2&offset=5", 3, {}},
        {"/api/cards?from=2026-12-16&to=2026-12-16", 1, {"501"}},
        {"/api/cards?room=9", 0, {}},
    };
    for (const auto& c : cases) {
        const QJsonObject answer = Api("GET", c.Query).Json();
        QStringList cards;
        for (const QJsonValue& card : answer.value(QStringLiteral("cards")).toArray()) {
            cards << card.toObject().value(QStringLiteral("CardNo")).toString();
        }
        // total defaults to -1 here, so a missing field cannot pass for 0.
        EXPECT_EQ(answer.value(QStringLiteral("total")).toInt(-1), c.Total) << c.Query;
        EXPECT_EQ(cards, c.Cards) << c.Query;
    }
}

// How today went: the PMS's requests through the listener, counted by the
// hour by what they did, and the last twenty newest first, each with the
// result the PMS got. Read all along by another thread as the console reads
// them (under ThreadSanitizer this shows the counts are shared safely; read
// in the process rather than over HTTP, whose connections would only add
// sockets opened and closed beside the listener's).
TEST_F(ConsoleApi, ActivityCountsTodaysRequestsAndKeepsTheLastTwenty)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    const std::uint16_t port = Process->Server()->Port();

    std::atomic<bool> done{false};
    // Polls the recent list every millisecond while requests arrive and returns the largest size
    // seen, which must never pass MaxRecent.
    auto reader = std::async(std::launch::async, [&] {
        std::size_t seen = 0;
        while (!done) {
            seen = std::max(seen, std::size_t(Process->Stats().Activity().Recent.size()));
            std::this_thread::sleep_for(1ms);
        }
        return seen;
    });

    // A well-formed issue for building 01, floor 02, room 03, with check-in and check-out on later
    // days of December 2026.
    const QString issue = QStringLiteral(
        "<Request type=\"IssueCard\"><RequestID/><RegisterId/><B>01</B><F>02</F><R>03</R><G/><D>2026-12-17</D>"
        "<T>14:00:00</T><D>2026-12-18</D><T>12:00:00</T><C>0</C></Request>");
    // What the PMS got: the result code, or "none" for no answer.
    const auto send = [&](const QString& request) {
        // Each call opens its own exchange with the listener.
        const QByteArray answer = Exchange(port, Framed(request));
        const qsizetype at = answer.indexOf("<ResultCode>");
        // 12 is the length of "<ResultCode>", and the code is the three characters after it.
        return at < 0 ? QStringLiteral("none") : QString::fromLatin1(answer.mid(at + 12, 3));
    };
    // Nineteen requests that are not XML come first. With the five after them there are 24, so the
    // oldest four drop out of the last twenty.
    for (int i = 0; i < 19; ++i) EXPECT_EQ(send(QStringLiteral("not xml")), QStringLiteral("none"));
    // A card is placed only now, so the issue below has a card to write.
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    ASSERT_EQ(send(issue), QStringLiteral("200"));
    // The read and the erase may succeed or fail on the simulator, so their results are kept and
    // the counts below follow them.
    const QString read = send(QStringLiteral("<Request type=\"ReadCard\"/>"));
    const QString erased = send(QStringLiteral("<Request type=\"EraseCard\"/>"));
    // An IssueCard without the fields the handler expects answers 500.
    ASSERT_EQ(send(QStringLiteral("<Request type=\"IssueCard\"><a/><b/></Request>")), QStringLiteral("500"));
    // An unknown type gets no answer at all.
    ASSERT_EQ(send(QStringLiteral("<Request type=\"Nothing\"/>")), QStringLiteral("none"));
    done = true;
    // The poller stops only after every request has been answered, so it watched the list across
    // all 24.
    EXPECT_LE(reader.get(), std::size_t(TServerActivity::MaxRecent));

    const TAnswer answer = Api("GET", "/api/activity");
    ASSERT_EQ(answer.Status, 200);
    const QJsonObject activity = answer.Json();
    // The day being counted is the local date.
    EXPECT_EQ(activity.value(QStringLiteral("date")).toString(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    const QJsonArray hours = activity.value(QStringLiteral("hours")).toArray();
    // One entry for each hour, 0 to 23; the counts are summed over all hours, since the hour of
    // the run varies.
    ASSERT_EQ(hours.size(), 24);
    QMap<QString, int> counted;
    for (int hour = 0; hour < 24; ++hour) {
        const QJsonObject counts = hours.at(hour).toObject();
        EXPECT_EQ(counts.value(QStringLiteral("hour")).toInt(), hour);
        // Each hour counts issued, read, cancelled and failed requests separately.
        for (const char* name : {"issued", "read", "cancelled", "failed"}) {
            counted[QLatin1String(name)] += counts.value(QLatin1String(name)).toInt();
        }
    }
    // 1 if the read succeeded, 0 if not; the same for the erase below.
    const int readOk = read == QLatin1String("200");
    const int erasedOk = erased == QLatin1String("200");
    EXPECT_EQ(counted.value(QStringLiteral("issued")), 1);
    EXPECT_EQ(counted.value(QStringLiteral("read")), readOk);
    EXPECT_EQ(counted.value(QStringLiteral("cancelled")), erasedOk);
    // 19 not XML, the bad card, the unknown type, and the read and erase if
    // they failed.
    EXPECT_EQ(counted.value(QStringLiteral("failed")), 21 + (1 - readOk) + (1 - erasedOk));

    const QJsonArray recent = activity.value(QStringLiteral("recent")).toArray();
    ASSERT_EQ(recent.size(), 20);
    // The last six requests in reverse order. The sixth is one of the nineteen non-XML requests,
    // typed "invalid".
    const struct {
        const char* Type;
        QString Result;
    } newest[] = {{"Nothing", QStringLiteral("none")}, {"IssueCard", QStringLiteral("500")},
                  {"EraseCard", erased}, {"ReadCard", read}, {"IssueCard", QStringLiteral("200")},
                  {"invalid", QStringLiteral("none")}};
    for (std::size_t i = 0; i < std::size(newest); ++i) {
        const QJsonObject seen = recent.at(qsizetype(i)).toObject();
        EXPECT_EQ(seen.value(QStringLiteral("type")).toString(), QLatin1String(newest[i].Type)) << i;
        EXPECT_EQ(seen.value(QStringLiteral("result")).toString(), newest[i].Result) << i;
        // ok is true exactly when the result is 200.
        EXPECT_EQ(seen.value(QStringLiteral("ok")).toBool(), newest[i].Result == QLatin1String("200")) << i;
    }
    // Starts above any real time, so the first entry passes; after that each time may not be later
    // than the one before it.
    QString later = QStringLiteral("9999");
    for (const QJsonValue& value : recent) {
        const QJsonObject seen = value.toObject();
        EXPECT_EQ(seen.value(QStringLiteral("kind")).toString(), QStringLiteral("doorlock"));
        EXPECT_GE(seen.value(QStringLiteral("ms")).toInt(-1), 0);
        const QString time = seen.value(QStringLiteral("time")).toString();
        EXPECT_TRUE(QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid()) << time.toStdString();
        // Times in yyyy-MM-dd hh:mm:ss compare as text in time order.
        EXPECT_LE(time, later) << "newest first";
        later = time;
    }
    // The encoder part of the answer: open, with no problem reported.
    const QJsonObject encoder = activity.value(QStringLiteral("encoder")).toObject();
    EXPECT_TRUE(encoder.value(QStringLiteral("open")).toBool());
    EXPECT_EQ(encoder.value(QStringLiteral("problem")).toString(), QString());
}

// The console's threads read the listener's state while the daemon's own
// thread stops it: every answer is whole, and the last one says stopped
// with the port the settings file names. (Under ThreadSanitizer this also
// shows that the state is read safely.)
TEST_F(ConsoleApi, StatusIsReadWhileTheListenerStops)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    const int port = Process->Server()->Port();

    std::atomic<bool> stopped{false};
    std::promise<void> firstRead;
    // The reader thread sends status requests until two answers have come after the stop, and
    // gives up at the first request that fails.
    auto reader = std::async(std::launch::async, [&] {
        std::vector<QJsonObject> seen;
        bool stoppedBefore = false;
        // Reads on until two answers have come after the stop.
        for (int after = 0; after < 2; after += stoppedBefore ? 1 : 0) {
            // after grows only for answers to requests sent once stopped was already true, so both
            // counted answers come from after the stop.
            stoppedBefore = stopped;
            const TAnswer answer = Api("GET", "/api/status");
            if (answer.Status != 200) break;
            seen.push_back(answer.Json());
            // Lets the main thread go on after the first answer, so the stop happens while the
            // console is serving.
            if (seen.size() == 1) firstRead.set_value();
        }
        // Also set when no answer came at all, so the main thread's wait cannot hang.
        if (seen.empty()) firstRead.set_value();
        return seen;
    });
    firstRead.get_future().wait();
    // The listener is stopped from the test's thread while the reader is still requesting.
    Process->Server()->Stop();
    stopped = true;

    const std::vector<QJsonObject> seen = reader.get();
    // At least one answer before the stop and two after it.
    ASSERT_GE(seen.size(), 3u) << "a status request failed";
    for (const QJsonObject& status : seen) {
        EXPECT_EQ(status.value(QStringLiteral("port")).toInt(), port) << "listening or not, the same port";
    }
    // The first answer is from before the stop, the last from after it.
    EXPECT_TRUE(seen.front().value(QStringLiteral("listening")).toBool());
    EXPECT_FALSE(seen.back().value(QStringLiteral("listening")).toBool());
}

TEST_F(ConsoleApi, TestCardIsIssuedKeptAndLoggedAsARequestsCard)
{
    // SaveDoorlockRecord=1 under [DoorlockOption] makes the issued card go into the register that
    // the cards queries below search.
    Start("[DoorlockOption]\r\nSaveDoorlockRecord=1\r\n");
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});

    const TAnswer issued = Api("POST", "/api/test/issue",
                                  R"({"building":"01","floor":"02","room":"03","guest":"Li Si",)"
                                  R"("checkin":"2026-12-17 14:00:00","checkout":"2026-12-19 12:00:00","copy":false})");
    ASSERT_EQ(issued.Status, 200);
    EXPECT_EQ(issued.Json(), (QJsonObject{{QStringLiteral("code"), QStringLiteral("200")},
                                          {QStringLiteral("message"), QStringLiteral("发卡成功")},
                                          {QStringLiteral("card_no"), QStringLiteral("123456")}}));
    // Exactly one RoomCard call for the console's test card.
    EXPECT_EQ(SimCalls(QStringLiteral("RoomCard")).size(), 1);
    const QStringList lines = LogLines();
    // The console's card is logged with the same lines as a card the PMS asks for.
    for (const char* line : {"执行操作->", "房间(03)发卡成功", "完成一次操作"}) {
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line;
    }

    // The room filter 0102 finds the card stored as room 010203, made from building 01, floor 02
    // and room 03.
    const QJsonArray cards = Api("GET", "/api/cards?room=0102").Json().value(QStringLiteral("cards")).toArray();
    ASSERT_EQ(cards.size(), 1);
    const QJsonObject card = cards.first().toObject();
    EXPECT_EQ(card.value(QStringLiteral("CardNo")).toString(), QStringLiteral("123456"));
    EXPECT_EQ(card.value(QStringLiteral("RoomNo")).toString(), QStringLiteral("010203"));
    EXPECT_EQ(card.value(QStringLiteral("GuestName")).toString(), QStringLiteral("Li Si"));
    // Times come back in ISO form with milliseconds.
    EXPECT_EQ(card.value(QStringLiteral("CheckInTime")).toString(), QStringLiteral("2026-12-17T14:00:00.000"));
    EXPECT_TRUE(Api("GET", "/api/cards?room=9999").Json().value(QStringLiteral("cards")).toArray().isEmpty());
    EXPECT_TRUE(Api("GET", "/api/cards?card=123456").Body.contains("Li Si"));
    EXPECT_TRUE(Api("GET", "/api/cards?from=2000-01-01&to=2000-01-02").Json()
                    .value(QStringLiteral("cards")).toArray().isEmpty());
    const TAnswer csv = Api("GET", "/api/cards.csv?room=0102");
    EXPECT_TRUE(csv.Header("Content-Type").startsWith("text/csv"));
    // In the CSV the card number is followed by its room and then 1.
    EXPECT_TRUE(csv.Body.contains(",123456,010203,1,"));
    // Each query answers 400: a thirteenth month, limit 0 or above 1000, a negative offset, and a
    // date that is no date.
    for (const char* bad : {"/api/cards?from=2024-13-01", "/api/cards?limit=0", "/api/cards?limit=1001",
                            "/api/cards?offset=-1", "/api/cards?to=x';drop"}) {
        EXPECT_EQ(Api("GET", bad).Status, 400) << bad;
    }

    // Read and erase answer as the PMS gets them.
    EXPECT_EQ(Api("POST", "/api/test/read").Json().value(QStringLiteral("card_no")).toString(), QStringLiteral("123456"));
    // The erase's message is compared exactly, trailing blank included.
    EXPECT_EQ(Api("POST", "/api/test/erase").Json().value(QStringLiteral("message")).toString(), QStringLiteral("注销卡成功 "));

    // A mistyped time changes nothing.
    const TAnswer mistyped = Send("POST", "/api/test/issue",
                                  R"({"room":"03","checkin":"2026-12-32 00:00:00","checkout":"2026-12-19 12:00:00"})",
                                  {{"X-CSRF-Token", Csrf.toStdString()}, {"Accept-Language", "en"}});
    // Asked in English, the error quotes the rejected text, and no second RoomCard was made.
    EXPECT_EQ(mistyped.Status, 400);
    EXPECT_EQ(mistyped.Error(), QStringLiteral("'2026-12-32 00:00:00' is not a valid date and time"));
    EXPECT_EQ(SimCalls(QStringLiteral("RoomCard")).size(), 1);
}

TEST_F(ConsoleApi, TestCardWaitsItsTurnOnTheEncoder)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // A card in progress holds the encoder (here: the test holds its lock).
    TFifoLock& cardLock = Process->Driver()->CardLock();
    // Holding the driver's card lock stands in for a card in progress; the console's read queues
    // behind it.
    cardLock.lock();
    auto read = std::async(std::launch::async, [this] { return Api("POST", "/api/test/read"); });
    // Half a second later the read has still not answered, and the simulator has logged no
    // ReadCard.
    EXPECT_EQ(read.wait_for(500ms), std::future_status::timeout) << "the console's card went ahead";
    EXPECT_TRUE(SimCalls(QStringLiteral("ReadCard")).isEmpty());
    cardLock.unlock();
    // Once the lock is released, the waiting read goes ahead and answers 200.
    EXPECT_EQ(read.get().Status, 200);
    EXPECT_EQ(SimCalls(QStringLiteral("ReadCard")).size(), 1);
}

TEST_F(ConsoleApi, SettingsAreCheckedWholeThenWrittenAndApplied)
{
    // Unread=keep lands in [SysOption] as a key the program does not read, and it must survive the
    // settings write.
    Start("Unread=keep\r\n");
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    const QByteArray before = FileBytes(Ini());
    // Each body has one fault: out of range, the wrong type, an unknown key or group, a key that
    // is not editable, a value with a line break, a key under the wrong group (DelayMinutes under
    // doorlock), a valid key beside a bad one, or a body that is no object.
    for (const char* bad : {
             R"({"system": {"ReceiveTimeout": 0}})",
             R"({"system": {"ReceiveTimeout": "abc"}})",
             R"({"system": {"MaxConnections": 100001}})",
             R"({"system": {"DoorlockPortNo": 70000}})",
             R"({"system": {"AllowedPeers": "1.2.3"}})",
             R"({"system": {"ConsoleAddress": "keystel.lan"}})",
             R"({"system": {"ConsoleHosts": "a b/c"}})",
             R"({"system": {"ConsoleCertificate": "/no/such/file.pem"}})",
             R"({"system": {"Password": "x"}})",
             R"({"system": {"UseNativeDoorlockDb": "yes"}})",
             R"({"doorlock": {"HotelId": "abc"}})",
             R"({"doorlock": {"HotelId": "1\r\nPassword=x"}})",
             R"({"doorlock": {"PortName": "COM9"}})",
             R"({"doorlock": {"CurrentCardNo": 5}})",
             R"({"doorlock": {"DelayMinutes": 5}})",
             R"({"elsewhere": {}})",
             R"({"doorlock": {"LLock": true}, "system": {"ReceiveTimeout": 0}})",
             R"([1])",
         }) {
        const TAnswer answer = Api("PUT", "/api/settings", bad);
        EXPECT_EQ(answer.Status, 400) << bad;
        EXPECT_FALSE(answer.Error().isEmpty()) << bad;
    }
    EXPECT_EQ(FileBytes(Ini()), before);
    // LLock came in a refused body beside a bad key and is still false: nothing of a refused body
    // is applied.
    EXPECT_FALSE(Process->DoorlockSettings().LLock);

    // One good change: a HotelId with blanks around it, a negative DelayMinutes, an integer sent
    // as a string, and ConsolePort 0.
    const TAnswer good = Api("PUT", "/api/settings",
                                R"({"doorlock": {"HotelId": " 00000007 ", "LLock": true, "PortName": "USB"},)"
                                R"( "system": {"DelayMinutes": -15, "SaveDoorlockRecord": true, "ReceiveTimeout": "60",)"
                                R"( "AllowedPeers": "127.0.0.1, 10.0.0.0/8", "ConsolePort": 0}})");
    ASSERT_EQ(good.Status, 200) << good.Body.constData();
    const QJsonObject result = good.Json();
    const auto names = [&](const char* key) {
        QStringList list;
        for (const QJsonValue& v : result.value(QLatin1String(key)).toArray()) list << v.toString();
        list.sort();
        return list;
    };
    // "now" lists the keys that took effect at once.
    EXPECT_EQ(names("now"), (QStringList{QStringLiteral("DelayMinutes"), QStringLiteral("HotelId"), QStringLiteral("LLock"),
                                         QStringLiteral("PortName"), QStringLiteral("SaveDoorlockRecord")}));
    // "restart" lists keys written to the file that wait for the next start: the listener's and
    // the console's.
    EXPECT_EQ(names("restart"), (QStringList{QStringLiteral("AllowedPeers"), QStringLiteral("ConsolePort"),
                                             QStringLiteral("ReceiveTimeout")}));

    // In the file, every other key kept; the driver's settings at once.
    const auto stored = [&](const char* section, const char* key) {
        return ReadProfileString(Ini(), QLatin1String(section), QLatin1String(key), QStringLiteral("<none>"));
    };
    // HotelId is stored trimmed. DelayMinutes and SaveDoorlockRecord, sent under system, are
    // stored in [DoorlockOption].
    EXPECT_EQ(stored("DoorlockOption", "HotelId"), QStringLiteral("00000007"));
    EXPECT_EQ(stored("DoorlockOption", "LLock"), QStringLiteral("1"));
    EXPECT_EQ(stored("DoorlockOption", "DelayMinutes"), QStringLiteral("-15"));
    EXPECT_EQ(stored("DoorlockOption", "SaveDoorlockRecord"), QStringLiteral("1"));
    EXPECT_EQ(stored("SysOption", "ReceiveTimeout"), QStringLiteral("60"));
    EXPECT_EQ(stored("SysOption", "AllowedPeers"), QStringLiteral("127.0.0.1, 10.0.0.0/8"));
    EXPECT_EQ(stored("SysOption", "ConsolePort"), QStringLiteral("0"));
    // The unread key is still in the file.
    EXPECT_EQ(stored("SysOption", "Unread"), QStringLiteral("keep"));
    // The driver's settings changed without a restart.
    EXPECT_EQ(Process->DoorlockSettings().HotelId, QStringLiteral("00000007"));
    EXPECT_TRUE(Process->DoorlockSettings().LLock);

    const QJsonObject shown = Api("GET", "/api/settings").Json();
    EXPECT_EQ(shown.value(QStringLiteral("doorlock")).toObject().value(QStringLiteral("HotelId")).toString(),
              QStringLiteral("00000007"));
    EXPECT_EQ(shown.value(QStringLiteral("system")).toObject().value(QStringLiteral("DelayMinutes")).toInt(), -15);
    EXPECT_EQ(shown.value(QStringLiteral("system")).toObject().value(QStringLiteral("SaveDoorlockRecord")).toBool(), true);
    // The password is never returned.
    EXPECT_FALSE(shown.value(QStringLiteral("system")).toObject().contains(QStringLiteral("Password")));

    // The next card carries the new hotel and deadbolt.
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    // A test card issued after the change uses the new values.
    ASSERT_EQ(Api("POST", "/api/test/issue",
                     R"({"building":"01","floor":"02","room":"03","checkin":"2026-12-17 14:00:00","checkout":"2026-12-19 12:00:00"})")
                  .Json().value(QStringLiteral("code")).toString(), QStringLiteral("200"));
    const QString roomCard = SimCalls(QStringLiteral("RoomCard")).last();
    // HotelId 00000007 reaches the encoder as hotel 7, and LLock as deadbolt 1.
    EXPECT_EQ(CallArg(roomCard, QStringLiteral("hotel")), QStringLiteral("7"));
    EXPECT_EQ(CallArg(roomCard, QStringLiteral("deadbolt")), QStringLiteral("1"));

    // A password change afterwards does not put the old values back.
    ASSERT_EQ(Api("POST", "/api/password", R"({"password":"n","confirm":"n"})").Status, 200);
    // A later password write leaves the changed values in the file; they do not go back to what
    // was read at start.
    EXPECT_EQ(stored("DoorlockOption", "DelayMinutes"), QStringLiteral("-15"));
    EXPECT_EQ(stored("DoorlockOption", "SaveDoorlockRecord"), QStringLiteral("1"));
}

// The five groups every key must belong to.
const QStringList Groups{QStringLiteral("pms"), QStringLiteral("encoder"), QStringLiteral("records"),
                         QStringLiteral("console"), QStringLiteral("log")};

// The settings page's list: every key of the model, described, and the
// password only as set or default.
TEST_F(ConsoleApi, SettingsListEveryKeyDescribedAndNeverThePassword)
{
    // A plain password in [SysOption], as older files hold it; the login matches it as stored.
    Start("Password=Plain-Secret\r\n");
    ASSERT_EQ(Login(QStringLiteral("Plain-Secret")).Status, 200);
    const TAnswer answer = Api("GET", "/api/settings");
    ASSERT_EQ(answer.Status, 200);
    // The plain password appears nowhere in the settings answer.
    EXPECT_FALSE(answer.Body.contains("Plain-Secret"));
    QStringList names;
    for (const QJsonValue& value : answer.Json().value(QStringLiteral("keys")).toArray()) {
        const QJsonObject key = value.toObject();
        const QString name = key.value(QStringLiteral("name")).toString();
        names << name;
        EXPECT_TRUE(Groups.contains(key.value(QStringLiteral("group")).toString())) << name.toStdString();
        for (const char* text : {"label", "help"}) {
            EXPECT_FALSE(key.value(QLatin1String(text)).toString().isEmpty()) << name.toStdString() << ' ' << text;
        }
        if (key.value(QStringLiteral("type")).toString() == QLatin1String("integer")) {
            EXPECT_LE(key.value(QStringLiteral("lowest")).toDouble(), key.value(QStringLiteral("highest")).toDouble());
        }
    }
    // All 28 keys, in the model's order.
    EXPECT_EQ(names, (QStringList{"Password", "DoorlockPortNo", "PolicePortNo", "MemberPortNo", "ScanPortNo",
                                  "ReceiveTimeout", "MaxConnections", "MaxConnectionsPerPeer", "ListenAddress",
                                  "AllowedPeers", "CardWaitTimeout", "LogKeepDays", "Language", "ConsolePort", "ConsoleAddress",
                                  "ConsoleHosts", "ConsoleCertificate", "ConsoleKey", "DelayMinutes", "DelayMinutes2",
                                  "UseNativeDoorlockDb", "SaveDoorlockRecord", "DoorlockType", "PortName", "HotelId",
                                  "CurrentCardNo", "LLock", "CardInProgress"}));
    const auto key = [&](const QString& name) {
        for (const QJsonValue& value : answer.Json().value(QStringLiteral("keys")).toArray()) {
            if (value.toObject().value(QStringLiteral("name")).toString() == name) return value.toObject();
        }
        return QJsonObject();
    };
    // The password shows only as "set" and cannot be edited here; it changes through
    // /api/password.
    EXPECT_EQ(key(QStringLiteral("Password")).value(QStringLiteral("value")).toString(), QStringLiteral("set"));
    EXPECT_FALSE(key(QStringLiteral("Password")).value(QStringLiteral("editable")).toBool());
    // ReceiveTimeout shows its default of 30 and its upper limit of 3600, and needs a restart.
    EXPECT_EQ(key(QStringLiteral("ReceiveTimeout")).value(QStringLiteral("value")).toInt(), 30);
    EXPECT_EQ(key(QStringLiteral("ReceiveTimeout")).value(QStringLiteral("highest")).toInt(), 3600);
    EXPECT_FALSE(key(QStringLiteral("ReceiveTimeout")).value(QStringLiteral("now")).toBool());
    EXPECT_TRUE(key(QStringLiteral("DelayMinutes")).value(QStringLiteral("now")).toBool());
    // PortName offers exactly two choices.
    EXPECT_EQ(key(QStringLiteral("PortName")).value(QStringLiteral("choices")).toArray().size(), 2);
    EXPECT_FALSE(key(QStringLiteral("CurrentCardNo")).value(QStringLiteral("editable")).toBool());

    // Without the key in the file, the deployment's password: "default".
    ASSERT_EQ(Api("PUT", "/api/settings", R"({"system": {"LogKeepDays": 5}})").Status, 200);
    // After a settings write, the Password line is cut from the file as the write left it; the
    // list then shows "default", as in the file with no such key.
    QByteArray text = FileBytes(Ini());
    text.replace("Password=Plain-Secret\r\n", "");
    SetFileBytes(Ini(), text);
    const QJsonArray keys = Api("GET", "/api/settings").Json().value(QStringLiteral("keys")).toArray();
    // Password is the first key in the list.
    EXPECT_EQ(keys.first().toObject().value(QStringLiteral("value")).toString(), QStringLiteral("default"));
}

// Labels and help in the language asked for, the settings grouped by
// what they are for.
TEST_F(ConsoleApi, SettingsComeGroupedWithTextsInTheAskedLanguage)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // Fetches the key list with a given Accept-Language and maps it by key name.
    const auto keysIn = [&](const char* acceptLanguage) {
        QMap<QString, QJsonObject> keys;
        const TAnswer answer = Send("GET", "/api/settings", {},
                                    {{"X-CSRF-Token", Csrf.toStdString()}, {"Accept-Language", acceptLanguage}});
        for (const QJsonValue& value : answer.Json().value(QStringLiteral("keys")).toArray()) {
            keys.insert(value.toObject().value(QStringLiteral("name")).toString(), value.toObject());
        }
        return keys;
    };
    const QMap<QString, QJsonObject> chinese = keysIn("zh-CN,zh;q=0.9");
    const QMap<QString, QJsonObject> english = keysIn("en-US,en;q=0.9");
    // Both lists hold every key of the model, so none is left out in either language.
    ASSERT_EQ(chinese.size(), SettingKeys().size());
    ASSERT_EQ(english.size(), SettingKeys().size());
    for (const TSettingKey& model : SettingKeys()) {
        SCOPED_TRACE(model.Name);
        const QJsonObject zh = chinese.value(model.KeyName());
        const QJsonObject en = english.value(model.KeyName());
        EXPECT_EQ(zh.value(QStringLiteral("label")).toString(), QString::fromUtf8(model.LabelZh));
        EXPECT_EQ(zh.value(QStringLiteral("help")).toString(), QString::fromUtf8(model.HelpZh));
        EXPECT_EQ(en.value(QStringLiteral("label")).toString(), QString::fromUtf8(model.LabelEn));
        EXPECT_EQ(en.value(QStringLiteral("help")).toString(), QString::fromUtf8(model.HelpEn));
        // A key's group does not depend on the language.
        EXPECT_EQ(zh.value(QStringLiteral("group")), en.value(QStringLiteral("group")));
    }
    // Where an operator would look for them.
    for (const auto& [name, group] : {std::pair{"DoorlockPortNo", "pms"}, std::pair{"AllowedPeers", "pms"},
                                      std::pair{"PortName", "encoder"}, std::pair{"HotelId", "encoder"},
                                      std::pair{"SaveDoorlockRecord", "records"}, std::pair{"ConsolePort", "console"},
                                      std::pair{"Language", "console"}, std::pair{"LogKeepDays", "log"}}) {
        // Each key sits in the group an operator would look in.
        EXPECT_EQ(english.value(QLatin1String(name)).value(QStringLiteral("group")).toString(), QLatin1String(group)) << name;
    }
}

// Every message for a person in the language the request asks for, from the
// routes and from the connection's own limits alike.
TEST_F(ConsoleApi, ErrorsComeInTheRequestsLanguage)
{
    Start();
    // Each case is sent three times, with its expected Chinese and English error.
    const struct {
        const char* Method;
        const char* Path;
        httplib::Headers Headers;
        const char* Body;
        int Status;
        const char* Zh;
        const char* En;
    } cases[] = {
        {"GET", "/nothing", {}, "", 404, "未找到", "not found"},
        {"GET", "/i18n/fr.json", {}, "", 404, "未找到", "not found"},
        {"GET", "/api/status", {}, "", 401, "请先登录", "Please log in first"},
        {"POST", "/api/login", {{"Origin", "http://evil.example"}}, "{}", 403, "只受理本控制台页面发出的请求",
         "Origin not allowed"},
        {"POST", "/api/login", {}, "{}", 400, "应为 {\"password\": ...}", "{\"password\": ...} expected"},
        {"POST", "/api/login", {{"Content-Encoding", "gzip"}}, "{}", 415, "不接受任何 Content-Encoding",
         "no Content-Encoding is accepted"},
    };
    for (const auto& c : cases) {
        // No Accept-Language and zh-TW both give Chinese. English is chosen when it comes first,
        // even with Chinese also accepted.
        for (const auto& [acceptLanguage, expected] : {std::pair{"", c.Zh}, std::pair{"zh-TW", c.Zh},
                                                       std::pair{"en-GB,zh;q=0.5", c.En}}) {
            httplib::Headers headers = c.Headers;
            if (*acceptLanguage) headers.emplace("Accept-Language", acceptLanguage);
            const TAnswer answer = Send(c.Method, c.Path, c.Body, headers);
            EXPECT_EQ(answer.Status, c.Status) << c.Path;
            EXPECT_EQ(answer.Error(), QString::fromUtf8(expected)) << c.Path << " asked in " << acceptLanguage;
        }
    }
    // Out of a wrong login's throttle the message is the asked one too.
    const TAnswer wrong = Login(QStringLiteral("nope"), {{"Accept-Language", "en"}});
    // The wrong-password message follows the asked language too.
    EXPECT_EQ(wrong.Status, 401);
    EXPECT_EQ(wrong.Error(), QStringLiteral("Wrong password!"));
    // A refused setting, its key's name in either.
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // The refusal names the key and its range, 1 to 3600, in either language.
    const TAnswer refused = Send("PUT", "/api/settings", R"({"system": {"ReceiveTimeout": 0}})",
                                 {{"X-CSRF-Token", Csrf.toStdString()}, {"Accept-Language", "en"}});
    EXPECT_EQ(refused.Error(), QStringLiteral("ReceiveTimeout must be an integer from 1 to 3600"));
    // Without Accept-Language the same refusal comes in Chinese.
    EXPECT_EQ(Api("PUT", "/api/settings", R"({"system": {"ReceiveTimeout": 0}})").Error(),
              QStringLiteral("ReceiveTimeout 应为1到3600的整数"));
}

// The page says in its lang attribute the language the browser asked for
// (caches keep one copy per language); the page's catalogues are the
// files the page holds, and no other path under /i18n/ answers.
TEST_F(ConsoleApi, ThePageStartsInTheAskedLanguage)
{
    Start();
    // "fr" is not offered and falls back to zh-CN; en-US is answered as en.
    for (const auto& [acceptLanguage, lang] : {std::pair{"", "zh-CN"}, std::pair{"en-US,en;q=0.9,zh;q=0.8", "en"},
                                               std::pair{"zh-CN,en;q=0.5", "zh-CN"}, std::pair{"fr", "zh-CN"}}) {
        for (const char* path : {"/", "/index.html"}) {
            httplib::Headers headers;
            if (*acceptLanguage) headers.emplace("Accept-Language", acceptLanguage);
            const TAnswer page = Send("GET", path, {}, headers);
            ASSERT_EQ(page.Status, 200);
            EXPECT_TRUE(page.Body.contains(QByteArray("<html lang=\"") + lang + "\">")) << path << ' ' << acceptLanguage;
            EXPECT_EQ(page.Body.count("<html lang="), 1);
            // Vary is set because the same URL gives a different page for each language.
            EXPECT_EQ(page.Header("Vary"), "Accept-Language");
        }
    }
    for (const char* name : {"zh-CN.json", "en.json"}) {
        // Answered from the page's compiled-in files: what they hold, or 404
        // while the page has none.
        QFile file(QStringLiteral(":/console/i18n/") + QLatin1String(name));
        // The catalogue is requested whether or not the compiled-in file exists; the branch below
        // decides what it must be.
        const TAnswer catalogue = Send("GET", std::string("/i18n/") + name);
        if (!file.open(QIODevice::ReadOnly)) {
            EXPECT_EQ(catalogue.Status, 404) << name;
            continue;
        }
        EXPECT_EQ(catalogue.Status, 200) << name;
        EXPECT_EQ(catalogue.Body, file.readAll()) << name;
        EXPECT_EQ(catalogue.Header("Content-Type"), "application/json; charset=utf-8");
    }
    // Only the two catalogues by their exact names are served: a bare folder, another language, a
    // trailing slash or a capital letter gives 404.
    for (const char* path : {"/i18n/", "/i18n/fr.json", "/i18n/en.json/", "/i18n/EN.json"}) {
        EXPECT_EQ(Send("GET", path).Status, 404) << path;
    }
}

// Each kind of key through the table: a value out of its range or not of
// its type is refused and nothing written; one within is written as the
// file holds it.
TEST_F(ConsoleApi, EachKindOfKeyIsCheckedByTheTable)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // Bad and Good are JSON text placed into {"group": {"key": value}}. Stored is how the file
    // holds the good value: true as 1, and "120" as 120.
    const struct {
        const char* Group;
        const char* Section;
        const char* Key;
        const char* Bad;  // JSON
        const char* Good; // JSON
        const char* Stored;
    } cases[] = {
        {"system", "SysOption", "MaxConnectionsPerPeer", "0", "64", "64"},
        {"system", "SysOption", "CardWaitTimeout", "3601", "\"120\"", "120"},
        {"system", "SysOption", "LogKeepDays", "-1", "0", "0"},
        {"system", "SysOption", "ScanPortNo", "1.5", "8000", "8000"},
        {"system", "DoorlockOption", "UseNativeDoorlockDb", "\"yes\"", "true", "1"},
        {"doorlock", "DoorlockOption", "LLock", "2", "1", "1"},
        {"doorlock", "DoorlockOption", "PortName", "\"COM1\"", "\"USB\"", "USB"},
        {"system", "SysOption", "ListenAddress", "\"not-an-address\"", "\"127.0.0.1\"", "127.0.0.1"},
        {"system", "SysOption", "ConsoleHosts", "\"a/b\"", "\"keystel.lan, front\"", "keystel.lan, front"},
        {"doorlock", "DoorlockOption", "HotelId", "\"7a\"", "\"12\"", "12"},
    };
    // The keys cover integers with their ranges, booleans, a choice, an address, a host list and a
    // number kept as text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Key);
        const auto change = [&](const char* value) {
            return QByteArray("{\"") + c.Group + "\": {\"" + c.Key + "\": " + value + "}}";
        };
        const QByteArray before = FileBytes(Ini());
        const TAnswer bad = Api("PUT", "/api/settings", change(c.Bad));
        EXPECT_EQ(bad.Status, 400);
        // The page shows the error beside the field it names.
        EXPECT_EQ(bad.Json().value(QStringLiteral("key")).toString(), QLatin1String(c.Key));
        EXPECT_FALSE(bad.Error().isEmpty());
        // A refused value leaves the file byte for byte as it was.
        EXPECT_EQ(FileBytes(Ini()), before);
        const TAnswer good = Api("PUT", "/api/settings", change(c.Good));
        EXPECT_EQ(good.Status, 200) << good.Body.constData();
        EXPECT_EQ(ReadProfileString(Ini(), QLatin1String(c.Section), QLatin1String(c.Key), QStringLiteral("<none>")),
                  QLatin1String(c.Stored));
    }
}

// The request settings are one object the console's change replaces whole:
// a request that takes them never sees half a change. (Run under
// ThreadSanitizer too.)
TEST_F(ConsoleApi, RequestSettingsAreReplacedWholeWhileRequestsReadThem)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::atomic<int> reads = 0;
    // On each snapshot, the reader checks that the three values come from one change: both delays
    // equal, and SaveDoorlockRecord true exactly when the delay is odd.
    std::thread reader([&] {
        while (!done) {
            const std::shared_ptr<const TRequestSettings> settings = Process->Settings().InForce();
            // One pointer taken and kept, so all three fields are read from the same object.
            if (settings->DelayMinutes != settings->DelayMinutes2
                || settings->SaveDoorlockRecord != (settings->DelayMinutes % 2 == 1)) {
                ++torn;
            }
            ++reads;
        }
    });
    // Twelve changes, each setting all three values together; an odd n saves records.
    for (int n = 1; n <= 12; ++n) {
        const QByteArray change = QByteArray(R"({"system": {"DelayMinutes": )") + QByteArray::number(n)
            + R"(, "DelayMinutes2": )" + QByteArray::number(n) + R"(, "SaveDoorlockRecord": )"
            + (n % 2 ? "true" : "false") + "}}";
        ASSERT_EQ(Api("PUT", "/api/settings", change).Status, 200);
    }
    while (reads < 100) std::this_thread::yield();
    // Stopped only after at least 100 snapshots were checked.
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    // The last change, n = 12, is in force: even, so SaveDoorlockRecord is false.
    EXPECT_EQ(Process->Settings().InForce()->DelayMinutes, 12);
    EXPECT_FALSE(Process->Settings().InForce()->SaveDoorlockRecord);
}

TEST_F(ConsoleApi, PasswordChangeFollowsTheDialogsRules)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    const QByteArray before = FileBytes(Ini());
    // "New" and "new" differ only in case, which counts, and the file is left unchanged.
    const TAnswer mismatch = Api("POST", "/api/password", R"({"password":"New","confirm":"new"})");
    EXPECT_EQ(mismatch.Status, 400);
    EXPECT_EQ(mismatch.Error(), QStringLiteral("您两次输入的密码不一致，请重新输入！"));
    EXPECT_EQ(FileBytes(Ini()), before);

    const QByteArray oldCookie = Cookie;
    // " New\t" and "New " both trim to New, so they match.
    const TAnswer changed = Api("POST", "/api/password", R"({"password":" New\t","confirm":"New "})");
    ASSERT_EQ(changed.Status, 200);
    EXPECT_EQ(changed.Json().value(QStringLiteral("message")).toString(), QStringLiteral("管理员密码更改成功！"));
    EXPECT_FALSE(changed.Body.contains("New"));
    const QString record = ReadProfileString(Ini(), QStringLiteral("SysOption"), QStringLiteral("Password"), QString());
    // The file holds a hash record, not the text, and the record matches New.
    EXPECT_TRUE(IsPasswordRecord(record));
    EXPECT_TRUE(MatchesStoredPassword(record, QStringLiteral("New")));
    // The change is logged, but neither the answer nor any log line holds the new password.
    EXPECT_TRUE(LogLines().contains(QStringLiteral("控制台: 管理员密码已更改")));
    for (const QString& line : LogLines()) EXPECT_FALSE(line.contains(QStringLiteral("New"))) << line.toStdString();

    // Sessions of the old password end; the changing one goes on.
    EXPECT_EQ(Send("GET", "/api/status", {}, {{"Cookie", oldCookie.toStdString()}, {"X-CSRF-Token", Csrf.toStdString()}}).Status,
              401);
    // The answer to the change starts a new session, while the cookie from before is now refused.
    TakeSession(changed);
    EXPECT_EQ(Api("GET", "/api/status").Status, 200);

    // The old password is refused, and the new one is accepted only in its own case.
    EXPECT_EQ(Login(QStringLiteral("admin")).Status, 401);
    EXPECT_EQ(Login(QStringLiteral("New")).Status, 200);
    EXPECT_EQ(Login(QStringLiteral("new")).Status, 401);

    // Two empty fields set the empty password, as in the dialog.
    ASSERT_EQ(Login(QStringLiteral("New")).Status, 200);
    // Blanks trim to nothing, so "  " and "" match and set the empty password.
    ASSERT_EQ(Api("POST", "/api/password", R"({"password":"  ","confirm":""})").Status, 200);
    ASSERT_EQ(Login(QString()).Status, 200);
    // Allowed, and warned about.
    const QJsonObject status = Api("GET", "/api/status").Json();
    // The empty password is flagged separately and is not reported as the default.
    EXPECT_TRUE(status.value(QStringLiteral("empty_password")).toBool());
    EXPECT_FALSE(status.value(QStringLiteral("default_password")).toBool());
    EXPECT_TRUE(status.value(QStringLiteral("warning")).toString().contains(QStringLiteral("管理员密码为空")));
    // Health stays 200, but its body carries the warning after "ok".
    const TAnswer health = Send("GET", "/healthz");
    EXPECT_EQ(health.Status, 200);
    EXPECT_TRUE(health.Body.startsWith("ok\nwarning: ")) << health.Body.constData();
}

TEST_F(ConsoleApi, LogFromALineOn)
{
    Start();
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // Each day's log file is named by its day, so its base name serves as the day parameter.
    const std::string day = QFileInfo(Process->Log().FileName()).completeBaseName().toStdString();
    const QJsonObject first = Api("GET", "/api/log?day=" + day + "&from=0").Json();
    EXPECT_TRUE(first.value(QStringLiteral("exists")).toBool());
    // next is where the following read continues, so the lines before it are not sent again.
    const int next = first.value(QStringLiteral("next")).toInt();
    EXPECT_GT(next, 0);
    EXPECT_TRUE(first.value(QStringLiteral("lines")).toArray().first().toString().contains(QStringLiteral("端口打开成功")));

    // A request adds lines to the log, and reading from next returns only those new lines.
    Exchange(Process->Server()->Port(), Framed(QStringLiteral("<Request type=\"ReadCard\"/>")));
    const QJsonObject more = Api("GET", "/api/log?day=" + day + "&from=" + std::to_string(next)).Json();
    const QJsonArray lines = more.value(QStringLiteral("lines")).toArray();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().toString().endsWith(QStringLiteral("收到消息: ")));
    EXPECT_GT(more.value(QStringLiteral("next")).toInt(), next);

    // A day in another form, a path out of the log folder and a negative start are each refused
    // with 400.
    for (const char* bad : {"/api/log?day=2024-05-01", "/api/log?day=..%2F..%2Fetc", "/api/log?from=-1"}) {
        EXPECT_EQ(Api("GET", bad).Status, 400) << bad;
    }
    // A well-formed day with no file answers exists false.
    EXPECT_FALSE(Api("GET", "/api/log?day=19990101").Json().value(QStringLiteral("exists")).toBool());
}

TEST_F(ConsoleApi, HealthSaysWhyTheEncoderIsNotOpen)
{
    // Unplugged before the start, so the encoder fails to open.
    Sim({QStringLiteral("unplug")});
    Start();
    const TAnswer health = Send("GET", "/healthz");
    // Health answers 503 with the reason, and the metrics gauge reads 0.
    EXPECT_EQ(health.Status, 503);
    EXPECT_TRUE(health.Body.contains("the encoder is not open")) << health.Body.constData();
    EXPECT_TRUE(Send("GET", "/metrics").Body.contains("\nkeystel_encoder_up 0\n"));

    // Opened again from the console once it is back.
    Sim({QStringLiteral("plug")});
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // /api/test/open opens the encoder again, and health returns to 200.
    EXPECT_TRUE(Api("POST", "/api/test/open").Json().value(QStringLiteral("open")).toBool());
    EXPECT_EQ(Send("GET", "/healthz").Status, 200);
}

TEST_F(ConsoleApi, OffLoopbackOnlyWithTlsAndAPasswordOfOurOwn)
{
    Settings.Address = QStringLiteral("192.0.2.1"); // not this machine's: never bound
    Start();
    EXPECT_EQ(Console->Address(), QStringLiteral("127.0.0.1"));
    const TAnswer health = Send("GET", "/healthz");
    EXPECT_EQ(health.Status, 503);
    EXPECT_TRUE(health.Body.contains("ConsoleCertificate")) << health.Body.constData();
    EXPECT_TRUE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("控制台不在 192.0.2.1 上启动")));
}

TEST_F(ConsoleApi, OffLoopbackWithTheDefaultPasswordStaysOnLoopback)
{
    Settings.Address = QStringLiteral("192.0.2.1");
    // A certificate and key are named, but the default password alone keeps the console on
    // loopback over plain HTTP.
    Settings.Certificate = Folder.File(QStringLiteral("cert.pem"));
    Settings.Key = Folder.File(QStringLiteral("key.pem"));
    Start();
    EXPECT_EQ(Console->Address(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(Console->Secure());
    const TAnswer health = Send("GET", "/healthz");
    EXPECT_EQ(health.Status, 503);
    EXPECT_TRUE(QString::fromUtf8(health.Body).contains(QStringLiteral("默认的管理员密码"))) << health.Body.constData();
}

TEST_F(ConsoleApi, OffLoopbackAnEmptyPasswordCountsAsTheDefault)
{
    Settings.Address = QStringLiteral("0.0.0.0");
    Settings.Certificate = Folder.File(QStringLiteral("cert.pem"));
    Settings.Key = Folder.File(QStringLiteral("key.pem"));
    MakeCertificate(Settings.Certificate, Settings.Key);
    // Empty as the window sets it (a record of ""), as a plain value, and as
    // blanks no trimmed entry could match.
    for (const QByteArray& password : {MakePasswordRecord(QString()).toLatin1(), QByteArray(), QByteArray("\"  \"")}) {
        // Each round starts a new process and console on the file with this Password line, and
        // ends with both destroyed.
        Start("Password=" + password + "\r\n");
        // Each empty form counts as the default: back on loopback, plain HTTP, and the reason
        // given in health and in the log.
        EXPECT_EQ(Console->Address(), QStringLiteral("127.0.0.1")) << password.constData();
        EXPECT_FALSE(Console->Secure());
        const TAnswer health = Send("GET", "/healthz");
        EXPECT_EQ(health.Status, 503);
        EXPECT_TRUE(QString::fromUtf8(health.Body).contains(QStringLiteral("需要先设置管理员密码"))) << health.Body.constData();
        EXPECT_TRUE(LogLines().join(QLatin1Char('\n')).contains(QStringLiteral("控制台不在 0.0.0.0 上启动")));
        Console.reset();
        Process.reset();
    }
}

// Without its HTTP module the console still listens: each connection is
// answered 503 unread, the log says why once, and the PMS is served.
// Under HTTPS it cannot answer at all, so it does not start.
TEST_F(ConsoleApi, WithoutItsHttpModuleEachConnectionIsAnswered503)
{
    // A module name that cannot be loaded.
    HttpModule = QStringLiteral("libkeystel-no-such-module.so");
    Start();
    for (int i = 0; i < 3; ++i) {
        const TAnswer health = Send("GET", "/healthz");
        EXPECT_EQ(health.Status, 503);
        // Each connection is answered 503 with the same English error.
        EXPECT_EQ(health.Error(), QStringLiteral("console unavailable"));
    }
    // Three connections, but only one log line.
    EXPECT_EQ(LogLines().filter(QStringLiteral("控制台: 无法加载 libkeystel-no-such-module.so")).size(), 1)
        << LogLines().join(QLatin1Char('\n')).toStdString();
    // The PMS listener answers as before.
    EXPECT_TRUE(Exchange(Process->Server()->Port(), Framed(QStringLiteral("<Request type=\"ReadCard\"/>"))).contains("<ResultCode>"));

    Settings.Certificate = Folder.File(QStringLiteral("cert.pem"));
    Settings.Key = Folder.File(QStringLiteral("key.pem"));
    MakeCertificate(Settings.Certificate, Settings.Key);
    // A second console on the same process, with a certificate and key made: under HTTPS without
    // the module it does not start.
    TConsole secure(*Process);
    secure.SetSettings(Settings);
    secure.SetHttpModule(HttpModule);
    // Start fails, the console is not active, and the log says it did not start.
    EXPECT_FALSE(secure.Start());
    EXPECT_FALSE(secure.Active());
    EXPECT_EQ(LogLines().filter(QStringLiteral("控制台未启动: 无法加载 libkeystel-no-such-module.so")).size(), 1);
}

TEST_F(ConsoleApi, HttpsWithACertificateAndASecureCookie)
{
    Settings.Certificate = Folder.File(QStringLiteral("cert.pem"));
    Settings.Key = Folder.File(QStringLiteral("key.pem"));
    MakeCertificate(Settings.Certificate, Settings.Key);
    Start();
    ASSERT_TRUE(Console->Secure());
    EXPECT_EQ(Send("GET", "/healthz").Status, 200);
    ASSERT_EQ(Login(QStringLiteral("admin")).Status, 200);
    // Under HTTPS, the cookie that logout sets carries Secure.
    EXPECT_TRUE(Api("POST", "/api/logout").Header("Set-Cookie").contains("; Secure"));

    // Plain HTTP gets nothing from it.
    httplib::Client plain("127.0.0.1", Console->Port());
    // A plain HTTP client on the TLS port gets either no answer or no 200.
    plain.set_read_timeout(5, 0);
    const httplib::Result result = plain.Get("/healthz");
    EXPECT_TRUE(!result || result->status != 200);
}

TEST_F(ConsoleApi, OffLoopbackWithTlsAndAPasswordOfOurOwnItStarts)
{
    Settings.Address = QStringLiteral("0.0.0.0");
    Settings.Certificate = Folder.File(QStringLiteral("cert.pem"));
    Settings.Key = Folder.File(QStringLiteral("key.pem"));
    MakeCertificate(Settings.Certificate, Settings.Key);
    Start("Password=Hotel-Own\r\n");
    EXPECT_EQ(Console->Address(), QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(Console->Secure());
    EXPECT_EQ(Send("GET", "/healthz", {}, {{"Host", "localhost"}}).Status, 200);
    // Its names are its address, localhost and ConsoleHosts: not 127.0.0.1.
    EXPECT_EQ(Send("GET", "/healthz").Status, 421);
}

TEST_F(ConsoleApi, RequestLimitsHoldOverHttps)
{
    Settings.Certificate = Folder.File(QStringLiteral("cert.pem"));
    Settings.Key = Folder.File(QStringLiteral("key.pem"));
    MakeCertificate(Settings.Certificate, Settings.Key);
    Start();
    ASSERT_TRUE(Console->Secure());
    // A body of 1 MB, by its length and in chunks: refused as over plain
    // HTTP (the console's stream reads under TLS too).
    EXPECT_EQ(Send("POST", "/api/login", QByteArray(1 << 20, 'x')).Status, 413);
    // A second client whose body is streamed without a declared length.
    httplib::Client chunking("https://127.0.0.1:" + std::to_string(Console->Port()));
    chunking.enable_server_certificate_verification(false);
    int pieces = 0;
    const httplib::Result chunked = chunking.Post(
        "/api/login",
        [&pieces](std::size_t, httplib::DataSink& sink) {
            // Sixteen pieces of 64 KiB, 1 MiB in all, and the body ends on the seventeenth call.
            if (pieces++ == 16) {
                sink.done();
                return true;
            }
            const std::string piece(0x10000, 'x');
            return sink.write(piece.data(), piece.size());
        },
        "application/json");
    ASSERT_TRUE(chunked);
    // Refused with 413, like the body that declared its length.
    EXPECT_EQ(chunked->status, 413);
    // The console still answers after both refusals.
    EXPECT_EQ(Send("GET", "/healthz").Status, 200);
}

} // namespace
