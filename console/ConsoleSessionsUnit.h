#pragma once
// Who is logged in to the console, and who may try: sessions with their
// CSRF tokens (random, 256 bits each, ended after 15 idle minutes), and the
// login throttle (5 failures from one address within 5 minutes refuse that
// address for 60 s). Both are used from the HTTP library's threads: each
// object has its one lock. Times are passed in, so tests can move them.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

using TConsoleClock = std::chrono::steady_clock;

struct TConsoleSession {
    QByteArray Id;   // the cookie's value
    QByteArray Csrf; // what X-CSRF-Token must carry
    TConsoleClock::time_point LastUsed;
};

class TConsoleSessions {
public:
    static constexpr std::chrono::minutes IdleExpiry{15};
    // Beyond this many, a new login ends the least recently used session.
    static constexpr int MaxSessions = 64;

    TConsoleSession Create(TConsoleClock::time_point now);
    // The session of this id, its idle time restarted; none when unknown or
    // expired (an expired one is forgotten).
    std::optional<TConsoleSession> Touch(const QByteArray& id, TConsoleClock::time_point now);
    void Remove(const QByteArray& id);
    // Every session ends (the password changed).
    void Clear();

private:
    std::mutex m_lock;
    QHash<QByteArray, TConsoleSession> m_sessions;
};

class TLoginThrottle {
public:
    static constexpr int MaxFailures = 5;
    static constexpr std::chrono::minutes Window{5};
    static constexpr std::chrono::seconds Block{60};
    // Addresses remembered at most; the oldest entries go first.
    static constexpr int MaxAddresses = 4096;

    // True while the address is refused.
    bool Blocked(const QString& address, TConsoleClock::time_point now);
    // Counts a failed login; true when it makes the address refused.
    bool Failed(const QString& address, TConsoleClock::time_point now);
    void Succeeded(const QString& address);

private:
    struct TEntry {
        std::deque<TConsoleClock::time_point> Failures;
        TConsoleClock::time_point BlockedUntil{};
    };
    std::mutex m_lock;
    QHash<QString, TEntry> m_entries;
};

// 32 random bytes from the system's generator, as 64 hex digits.
QByteArray RandomToken();
// Compares in time that does not depend on where the texts differ.
bool TokensEqual(const QByteArray& a, const QByteArray& b);
