#include "console/ConsoleUnit.h"

#include "console/ConsoleHttpModuleUnit.h"
#include "platform/FileLimit.h"
#include "platform/Listener.h"
#include "service/StartupUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/PasswordRecordUnit.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Console connection threads give way to the PMS's when the CPU is short:
// nothing the console is asked can slow a card.
constexpr int ConsoleNice = 10;

// The console's listener refusals, in the metrics by the reasons its
// requests are refused by as well.
void CountConsoleListenerEvent(TServerStats& stats, const TListenerEvent& event)
{
    switch (event.What) {
    case TListenerEvent::ConnectionCapReached: stats.ConsoleRefused(QStringLiteral("cap"), event.Count); break;
    case TListenerEvent::PeerCapReached: stats.ConsoleRefused(QStringLiteral("peer_cap"), event.Count); break;
    case TListenerEvent::PeerRefused: // the console lets every address in
    case TListenerEvent::ReceiveTimedOut: break; // its connections time out on their own
    }
}

} // namespace

TConsole::TConsole(TKeystelProcess& process) : m_process(process)
{
}

TConsole::~TConsole()
{
    Stop();
}

void TConsole::Report(const QString& line)
{
    ReportProblem(&m_process.Log(), TLinePriority::Warning, line);
}

void TConsole::LoadSettings()
{
    if (m_settingsGiven) return;
    m_settings = TConsoleSettings::Load(m_process.Settings().FileName, &m_process.Log());
    m_settingsGiven = true;
}

int TConsole::DescriptorsWanted()
{
    LoadSettings();
    return m_settings.Port == 0 ? 0 : MaxConnections * DescriptorsPerConnection + DescriptorsOfItsOwn;
}

void TConsole::RequestRefused(const char* reason, const std::string& peer)
{
    m_process.Stats().ConsoleRefused(QString::fromLatin1(reason));
    const auto now = std::chrono::steady_clock::now();
    int count = 0;
    {
        std::lock_guard lock(m_refusalsLock);
        ++m_refusalsUnreported;
        if (m_refusalReported != std::chrono::steady_clock::time_point{} && now - m_refusalReported < std::chrono::minutes(1)) {
            return;
        }
        count = m_refusalsUnreported;
        m_refusalsUnreported = 0;
        m_refusalReported = now;
    }
    const QString since = count > 1 ? QStringLiteral("(上条记录以来共%1个)").arg(count) : QString();
    WriteLog(&m_process.Log(), QStringLiteral("控制台: 请求超出限制(%1),已拒绝:%2")
                                   .arg(QString::fromLatin1(reason), QString::fromStdString(peer))
        + since);
}

bool TConsole::Start()
{
    LoadSettings();
    if (m_settings.Port == 0) {
        WriteLog(&m_process.Log(), QStringLiteral("控制台未启用 (ConsolePort=0)"));
        return false;
    }
    QString address = m_settings.Address;
    bool tls = m_settings.Tls();
    QString problem;
    if (!m_settings.Loopback()) {
        // Off loopback only encrypted, and only with a password of our own:
        // an empty one is no better than the default.
        // (Start runs on the main thread, where the password is kept.)
        const QString& password = m_process.Settings().Password;
        if (m_settings.Certificate.isEmpty() || m_settings.Key.isEmpty()) {
            problem = QStringLiteral("ConsoleAddress=%1 需要 ConsoleCertificate 和 ConsoleKey (HTTPS)").arg(address);
        } else if (MatchesStoredPassword(password, TSysOption::DefaultAdministratorPassword())) {
            problem = QStringLiteral("ConsoleAddress=%1 需要先更改默认的管理员密码").arg(address);
        } else if (StoredPasswordEmpty(password)) {
            problem = QStringLiteral("ConsoleAddress=%1 需要先设置管理员密码 (现在为空)").arg(address);
        }
        if (!problem.isEmpty()) {
            problem = QStringLiteral("控制台不在 %1 上启动: ").arg(address) + problem + QStringLiteral(",只在 127.0.0.1 上启动");
            Report(problem);
            address = QStringLiteral("127.0.0.1");
            tls = false;
        }
    }
    // The routes answer to the address actually served.
    TConsoleSettings served = m_settings;
    served.Address = address;
    m_routes = std::make_unique<TConsoleRoutes>(m_process, served);
    m_routes->SetStartProblem(problem);
    return Listen(address, m_settings.Port, tls);
}

bool TConsole::Listen(const QString& address, int port, bool tls)
{
    // Every path and method goes to the routes (after the body is read).
    TConsoleRoutes* routes = m_routes.get();
    // Small requests, short times (the limits' defaults): the console
    // serves a few operators.
    m_httpSetup = TConsoleHttpSetup{};
    m_httpSetup.Handler = [routes](const TConsoleRequest& request) { return routes->Handle(request); };
    if (tls) {
        // The certificate is read now, so that a console that cannot use it
        // does not start.
        m_httpSetup.Certificate = m_settings.Certificate;
        m_httpSetup.Key = m_settings.Key;
        QString problem;
        m_http = CreateConsoleHttp(m_httpSetup, problem, m_httpModule);
        if (!m_http) {
            Report(QStringLiteral("控制台未启动: 无法加载 %1 (%2)").arg(m_httpModule, problem));
            return false;
        }
        if (!m_http->Valid()) {
            Report(QStringLiteral("控制台未启动: 证书或私钥无法读取 (ConsoleCertificate=%1, ConsoleKey=%2)")
                       .arg(m_settings.Certificate, m_settings.Key));
            m_http.reset();
            return false;
        }
    }

    TListenerOptions options;
    options.ListenAddress = address;
    // The console's connections and their files come out of the same
    // open-file limit as the PMS's: they fit beside the PMS listener's cap
    // and the card files, which the PMS listener kept free for them.
    const TKeystelServer* pms = m_process.Server();
    const int setAside = TKeystelServer::CardFilesReserve + (pms ? 2 * pms->MaxConnections() : 0);
    options.MaxConnections = FitConnectionsToFileLimit(MaxConnections, setAside, DescriptorsPerConnection);
    if (options.MaxConnections < MaxConnections) {
        WriteLog(&m_process.Log(), QStringLiteral("控制台: 打开文件数上限不足,最大连接数由%1降为%2").arg(MaxConnections).arg(options.MaxConnections));
    }
    options.MaxConnectionsPerPeer = MaxConnectionsPerPeer;
    m_listener = std::make_unique<TTcpListener>(
        [this](TConnection& connection) {
            ::setpriority(PRIO_PROCESS, ::gettid(), ConsoleNice);
            const TConsoleHttpService* http = HttpService();
            if (!http) {
                RefuseUnserved(connection.Socket());
                return;
            }
            std::string peer;
            const TConsoleRefusal refusal = http->Serve(connection.Socket(), peer);
            if (refusal != TConsoleRefusal::None) RequestRefused(ConsoleRefusalLabel(refusal), peer);
        },
        options,
        [this](const TListenerEvent& event) {
            WriteLog(&m_process.Log(), QStringLiteral("控制台: ") + ListenerEventText(event));
            CountConsoleListenerEvent(m_process.Stats(), event);
        });
    try {
        m_listener->Start(std::uint16_t(port));
    } catch (const std::exception& e) {
        Report(QStringLiteral("控制台未启动: 无法在 %1:%2 上监听 (%3)").arg(address).arg(port).arg(QString::fromUtf8(e.what())));
        m_listener.reset();
        ResetHttp();
        return false;
    }
    m_port = std::uint16_t(port);
    m_secure = tls;
    m_address = address;
    WriteLog(&m_process.Log(), QStringLiteral("控制台已启动: %1://%2:%3/")
                                   .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), address)
                                   .arg(port));
    return true;
}

const TConsoleHttpService* TConsole::HttpService()
{
    std::lock_guard lock(m_httpLock);
    if (m_http || m_httpFailed) return m_http.get();
    QString problem;
    m_http = CreateConsoleHttp(m_httpSetup, problem, m_httpModule);
    if (!m_http) {
        // Said once: every connection after this one is refused the same way.
        m_httpFailed = true;
        Report(QStringLiteral("控制台: 无法加载 %1 (%2),请求一律回答 503").arg(m_httpModule, problem));
    }
    return m_http.get();
}

void TConsole::RefuseUnserved(int socket)
{
    // Unread: the request is not looked at, the answer says the console
    // cannot serve and the connection closes.
    static const QByteArray body = R"({"error": "console unavailable"})";
    const QByteArray answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json; charset=utf-8\r\n"
                              "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    if (::send(socket, answer.constData(), std::size_t(answer.size()), MSG_NOSIGNAL) < 0) {
        WriteLog(&m_process.Log(), QStringLiteral("控制台: 503 回答无法发送 (%1)").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
}

void TConsole::ResetHttp()
{
    std::lock_guard lock(m_httpLock);
    m_http.reset();
    m_httpFailed = false;
}

void TConsole::Stop()
{
    if (m_routes) m_routes->BeginStop();
    if (m_listener) {
        try {
            m_listener->Stop();
        } catch (const std::exception& e) {
            // Stopped for good all the same; the listener's destructor
            // waits for the connection threads that are left.
            WriteLog(&m_process.Log(), QStringLiteral("控制台: ") + QString::fromUtf8(e.what()));
        }
        m_listener.reset();
        ResetHttp();
    }
    m_port = 0;
}
