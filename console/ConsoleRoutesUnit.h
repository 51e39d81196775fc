#pragma once
// What the console answers: the page, /healthz, /metrics and the JSON API,
// for one request at a time on any of the HTTP library's threads. The
// console is a view of the process: everything it shows or changes comes
// from the process object.

#include "console/ConsoleHttpUnit.h"
#include "console/ConsoleLanguageUnit.h"
#include "console/ConsoleSessionsUnit.h"
#include "console/ConsoleSettingsUnit.h"
#include "console/MainThreadUnit.h"

#include <QElapsedTimer>
#include <QString>

#include <mutex>
#include <span>

class TKeystelProcess;

class TConsoleRoutes {
public:
    TConsoleRoutes(TKeystelProcess& process, const TConsoleSettings& settings);

    TConsoleResponse Handle(const TConsoleRequest& request);

    // Why the console is not where its settings put it (said by /healthz).
    void SetStartProblem(const QString& problem);
    // Work for the main thread is dropped from now on.
    void BeginStop() { m_mainThread.BeginStop(); }

    struct TPasswordState {
        bool Default = false; // the build's default
        bool Empty = false;   // empty: an empty entry logs in
    };
    // The stored administrator password's state, worked out once per stored value.
    TPasswordState PasswordState();

    static constexpr const char* SessionCookie = "keystel_session";

private:
    // One entry per method and path. The dispatcher answers from these
    // alone: 404 for a path no entry has, 405 with Allow for a method none
    // of the path's entries has, 401/403 for a missing session or token.
    struct TRoute {
        const char* Method; // "GET" answers HEAD as well
        const char* Path;
        bool NeedsSession;  // the session's cookie
        bool NeedsToken;    // ... and, with it, the session's CSRF token
        TConsoleResponse (*Handler)(TConsoleRoutes& routes, const TConsoleRequest& request);
    };
    static std::span<const TRoute> RouteTable();

    TConsoleResponse Route(const TConsoleRequest& request);
    TConsoleResponse Health();
    TConsoleResponse Metrics();
    TConsoleResponse Login(const TConsoleRequest& request);
    TConsoleResponse Logout(const TConsoleRequest& request);
    TConsoleResponse Status(const TConsoleRequest& request);
    TConsoleResponse Activity(const TConsoleRequest& request);
    TConsoleResponse Log(const TConsoleRequest& request);
    TConsoleResponse Cards(const TConsoleRequest& request, bool csv);
    TConsoleResponse GetSettings(const TConsoleRequest& request);
    TConsoleResponse PutSettings(const TConsoleRequest& request);
    TConsoleResponse ChangePassword(const TConsoleRequest& request);
    TConsoleResponse TestCard(const TConsoleRequest& request, const QString& operation);

    QByteArray SessionCookieFor(const QByteArray& id, bool secure) const;
    // Why the encoder cannot write cards now, empty when it can.
    QString EncoderProblem(TConsoleLanguage language) const;
    qint64 CardCounter() const;

    TKeystelProcess& m_process;
    const TConsoleSettings m_settings;
    TConsoleSessions m_sessions;
    TLoginThrottle m_throttle;
    TMainThread m_mainThread;
    QElapsedTimer m_uptime;

    std::mutex m_lock; // guards the four below
    QString m_startProblem;
    bool m_passwordChecked = false;
    QString m_checkedPassword; // the stored form last checked
    TPasswordState m_passwordState;
};

// True when the stored form of the administrator password (a record or a
// plain value) takes an empty entry: the login trims what is typed.
bool StoredPasswordEmpty(const QString& stored);
