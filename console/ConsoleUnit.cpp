#include "console/ConsoleUnit.h"

#include "server/StartupUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/PasswordRecordUnit.h"

#include <httplib.h>

#include <QFileInfo>


namespace {

// The request as the routes take it.
TConsoleRequest ToConsoleRequest(const httplib::Request& request, bool secure)
{
    TConsoleRequest console;
    console.Method = QByteArray::fromStdString(request.method);
    console.Path = QString::fromStdString(request.path);
    for (const auto& [name, value] : request.params) {
        const QString key = QString::fromStdString(name);
        if (!console.Query.contains(key)) console.Query.insert(key, QString::fromStdString(value));
    }
    for (const auto& [name, value] : request.headers) {
        const QByteArray key = QByteArray::fromStdString(name).toLower();
        if (!console.Headers.contains(key)) console.Headers.insert(key, QByteArray::fromStdString(value));
    }
    console.Body = QByteArray::fromStdString(request.body);
    console.Peer = QString::fromStdString(request.remote_addr);
    console.Secure = secure;
    return console;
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

bool TConsole::Start()
{
    if (!m_settingsGiven) m_settings = TConsoleSettings::Load(m_process.Settings().FileName, &m_process.Log());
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
    if (tls) {
        const QByteArray certificate = QFileInfo(m_settings.Certificate).absoluteFilePath().toLocal8Bit();
        const QByteArray key = QFileInfo(m_settings.Key).absoluteFilePath().toLocal8Bit();
        m_server = std::make_unique<httplib::SSLServer>(certificate.constData(), key.constData());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    if (!m_server->is_valid()) {
        Report(QStringLiteral("控制台未启动: 证书或私钥无法读取 (ConsoleCertificate=%1, ConsoleKey=%2)")
                   .arg(m_settings.Certificate, m_settings.Key));
        m_server.reset();
        return false;
    }

    // Small bodies, short reads: the console serves a few operators.
    m_server->set_payload_max_length(64 * 1024);
    m_server->set_read_timeout(10, 0);
    m_server->set_write_timeout(10, 0);
    m_server->set_keep_alive_max_count(100);
    // Every path and method goes to the routes (after the body is read).
    TConsoleRoutes* routes = m_routes.get();
    const httplib::Server::Handler handler = [routes, tls](const httplib::Request& request, httplib::Response& response) {
        const TConsoleResponse answer = routes->Handle(ToConsoleRequest(request, tls));
        response.status = answer.Status;
        for (const auto& [name, value] : answer.Headers) {
            response.set_header(name.toStdString(), value.toStdString());
        }
        response.set_content(answer.Body.toStdString(), answer.ContentType.toStdString());
    };
    const std::string everything = ".*";
    m_server->Get(everything, handler);
    m_server->Post(everything, handler);
    m_server->Put(everything, handler);
    m_server->Patch(everything, handler);
    m_server->Delete(everything, handler);
    m_server->Options(everything, handler);

    if (!m_server->bind_to_port(address.toStdString(), port)) {
        Report(QStringLiteral("控制台未启动: 无法在 %1:%2 上监听").arg(address).arg(port));
        m_server.reset();
        return false;
    }
    httplib::Server* server = m_server.get();
    m_thread = std::thread([server] { server->listen_after_bind(); });
    m_port = std::uint16_t(port);
    m_secure = tls;
    m_address = address;
    WriteLog(&m_process.Log(), QStringLiteral("控制台已启动: %1://%2:%3/")
                                   .arg(tls ? QStringLiteral("https") : QStringLiteral("http"), address)
                                   .arg(port));
    return true;
}

void TConsole::Stop()
{
    if (m_routes) m_routes->BeginStop();
    if (m_server) {
        m_server->stop();
        if (m_thread.joinable()) m_thread.join();
        m_server.reset();
    }
    m_port = 0;
}
