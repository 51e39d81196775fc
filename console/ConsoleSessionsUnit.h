#pragma once
// Who is logged in to the console, and who may try: sessions with their
// tokens (random, 256 bits each, ended after 15 idle minutes), and the login
// throttle (5 failures from one address within 5 minutes refuse that address
// for 60 s; 20 from all addresses together within 5 minutes refuse every
// login for 5 minutes, so that no set of addresses escapes the first rule).
// Both are used from the HTTP library's threads: each object has its one
// lock. Times are passed in, so tests can move them.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <chrono>
#include <deque>
#include <mutex>

using TConsoleClock = std::chrono::steady_clock;

struct TConsoleSession {
    QByteArray Id;   // the cookie's value
    QByteArray Csrf; // what X-CSRF-Token must carry with the cookie
    TConsoleClock::time_point LastUsed;
};

enum class TSessionCheck {
    Unknown,    // no such session, or it expired
    TokenWrong, // a live session, but the token is missing or not its own
    Valid,
};

class TConsoleSessions {
public:
    static constexpr std::chrono::minutes IdleExpiry{15};
    // Beyond this many, a new login ends the least recently used session.
    static constexpr int MaxSessions = 64;

    TConsoleSession Create(TConsoleClock::time_point now);
    // Whether the cookie's id names a live session and the token is its
    // own. Only a valid use restarts the idle time: a cookie alone keeps no
    // session alive. An expired session is forgotten.
    TSessionCheck Check(const QByteArray& id, const QByteArray& token, TConsoleClock::time_point now);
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
    static constexpr int MaxFailuresOfAll = 20;
    static constexpr std::chrono::seconds BlockOfAll{300};
    // Addresses remembered at most; the oldest entries go first.
    static constexpr int MaxAddresses = 4096;

    // How much longer a login from the address is refused, in whole seconds
    // rounded up; zero when it is taken.
    std::chrono::seconds RefusedFor(const QString& address, TConsoleClock::time_point now);

    struct TFailure {
        bool AddressBlocked = false;  // this failure made the address refused
        bool EveryoneBlocked = false; // ... and every address
    };
    // Counts a failed login.
    TFailure Failed(const QString& address, TConsoleClock::time_point now);
    // Forgets the address's failures (not those counted for all addresses:
    // a good login from one address clears nobody else's guesses).
    void Succeeded(const QString& address);

private:
    struct TEntry {
        std::deque<TConsoleClock::time_point> Failures;
        TConsoleClock::time_point BlockedUntil{};
    };
    std::mutex m_lock; // guards the three below
    QHash<QString, TEntry> m_entries;
    std::deque<TConsoleClock::time_point> m_failuresOfAll;
    TConsoleClock::time_point m_everyoneBlockedUntil{};
};

// 32 random bytes from the system's generator, as 64 hex digits.
QByteArray RandomToken();
// Compares in time that does not depend on where the texts differ.
bool TokensEqual(const QByteArray& a, const QByteArray& b);
