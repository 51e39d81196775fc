#pragma once
// The operator console: an HTTP (or HTTPS) server on its own port that
// serves the page and the API of TConsoleRoutes, started by the program
// once its listener is up. Its settings are read from Option.ini when it
// starts. Nothing it does touches the PMS port: a console that cannot start
// is logged and left off.

#include "console/ConsoleRoutesUnit.h"
#include "console/ConsoleSettingsUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <thread>

namespace httplib {
class Server;
}
class TKeystelProcess;

class TConsole {
public:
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

    bool Active() const { return m_port != 0; }
    std::uint16_t Port() const { return m_port; }
    bool Secure() const { return m_secure; }
    const QString& Address() const { return m_address; }

    // Replaces the settings read from Option.ini (tests), before Start.
    void SetSettings(const TConsoleSettings& settings) { m_settings = settings; m_settingsGiven = true; }

private:
    bool Listen(const QString& address, int port, bool tls);
    void Report(const QString& line);

    TKeystelProcess& m_process;
    TConsoleSettings m_settings;
    bool m_settingsGiven = false;
    std::unique_ptr<TConsoleRoutes> m_routes;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::uint16_t m_port = 0;
    bool m_secure = false;
    QString m_address;
};
