#pragma once
// The operator console: an HTTP (or HTTPS) server on its own port that
// serves the page and the API of TConsoleRoutes, started by the program
// once its listener is up. Its settings are read from Option.ini when it
// starts. Nothing it does touches the PMS port: a console that cannot start
// is logged and left off.

#include "console/ConsoleHttpModuleUnit.h"
#include "console/ConsoleRoutesUnit.h"
#include "console/ConsoleSettingsUnit.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class TKeystelProcess;
class TTcpListener;
struct TListenerEvent;

class TConsole {
public:
    // Connections served at once, and from one address: a few operators'
    // browsers (a browser opens up to six to one host). One more is
    // accepted and closed at once, unread.
    static constexpr int MaxConnections = 16;
    static constexpr int MaxConnectionsPerPeer = 8;
    // Descriptors one connection may hold: its socket, the socket again
    // while it lingers after the close, and the files its request opens (at
    // most the card register's database with its -wal and -shm).
    static constexpr int DescriptorsPerConnection = 5;
    // Beside the connections: the listening socket, the lingering closer's
    // pipe, and a few more while the console starts (its certificate, key).
    static constexpr int DescriptorsOfItsOwn = 8;

    explicit TConsole(TKeystelProcess& process);
    ~TConsole();
    TConsole(const TConsole&) = delete;
    TConsole& operator=(const TConsole&) = delete;

    // Starts serving as the settings say (ConsolePort 0: not at all). On an
    // address other than loopback it needs a certificate and key and a
    // password neither the build's default nor empty; without them it serves on
    // 127.0.0.1 instead, and says why in the log, on stderr and in /healthz.
    // False when it could not start at all (said in the log and on stderr).
    bool Start();
    // Waits for requests under way. Also done by the destructor.
    void Stop();

    // How many descriptors the console may hold at most, as its settings
    // stand (0 when it is off): the PMS listener keeps them free beside
    // the card files. Reads the settings, which Start then uses.
    int DescriptorsWanted();

    bool Active() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }
    bool Secure() const { return m_secure; }
    const QString& Address() const { return m_address; }

    // Replaces the settings read from Option.ini (tests), before Start.
    void SetSettings(const TConsoleSettings& settings) { m_settings = settings; m_settingsGiven = true; }
    // Names another HTTP module than the installed one (tests), before Start.
    void SetHttpModule(const QString& module) { m_httpModule = module; }

private:
    void LoadSettings();
    bool Listen(const QString& address, int port, bool tls);
    void Report(const QString& line);
    // On connection threads: a refused request, logged at most once a
    // minute with the number since the last line.
    void RequestRefused(const char* reason, const std::string& peer);
    // On connection threads: the HTTP module's server, loaded by the first
    // one to ask (null when the module cannot be loaded: said once in the
    // log). Under HTTPS it was made by Start.
    const TConsoleHttpService* HttpService();
    // Answers 503 on a connection no server can take.
    void RefuseUnserved(int socket);
    void ResetHttp();

    TKeystelProcess& m_process;
    TConsoleSettings m_settings;
    bool m_settingsGiven = false;
    std::unique_ptr<TConsoleRoutes> m_routes;
    QString m_httpModule = QString::fromLatin1(ConsoleHttpModuleName);
    TConsoleHttpSetup m_httpSetup; // set before the listener starts, then only read
    std::mutex m_httpLock; // guards the two below
    std::unique_ptr<TConsoleHttpService> m_http;
    bool m_httpFailed = false;
    std::unique_ptr<TTcpListener> m_listener; // goes first: its threads use the above
    std::mutex m_refusalsLock; // guards the two below
    int m_refusalsUnreported = 0;
    std::chrono::steady_clock::time_point m_refusalReported{};
    std::uint16_t m_port = 0;
    bool m_secure = false;
    QString m_address;
};
