/*
 * Sessions and the login throttle each keep their state in a hash guarded by their own mutex, held
 * for the whole call so that a check and its update happen together. Create draws the id and the
 * CSRF token before taking the lock, and Check compares the token without leaving early. Failed
 * prunes the per-address and all-address failure times to the window on each call, and RefusedFor
 * reports the later of the two block deadlines.
 */
#include "console/ConsoleSessionsUnit.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

QByteArray RandomToken()
{
    // Eight 32-bit words make the 32 bytes, and hex doubles them to 64 characters.
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words)).toHex();
}

bool TokensEqual(const QByteArray& a, const QByteArray& b)
{
    // An empty token is refused even against an empty one; a size mismatch leaves early, which
    // reveals only the length.
    if (a.size() != b.size() || a.isEmpty()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

TConsoleSession TConsoleSessions::Create(TConsoleClock::time_point now)
{
    TConsoleSession session{RandomToken(), RandomToken(), now};
    std::lock_guard guard(m_lock);
    // At 64 sessions a linear scan drops the least recently used one before the new one goes in,
    // so the count stays at most MaxSessions.
    if (m_sessions.size() >= MaxSessions) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(),
                                       [](const TConsoleSession& x, const TConsoleSession& y) { return x.LastUsed < y.LastUsed; });
        m_sessions.erase(oldest);
    }
    m_sessions.insert(session.Id, session);
    return session;
}

TSessionCheck TConsoleSessions::Check(const QByteArray& id, const QByteArray& token, TConsoleClock::time_point now)
{
    std::lock_guard guard(m_lock);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end()) return TSessionCheck::Unknown;
    // Expiry is tested before the token, so an expired session answers Unknown whatever token came
    // with it.
    if (now - found->LastUsed >= IdleExpiry) {
        m_sessions.erase(found);
        return TSessionCheck::Unknown;
    }
    if (!TokensEqual(token, found->Csrf)) return TSessionCheck::TokenWrong;
    found->LastUsed = now;
    return TSessionCheck::Valid;
}

void TConsoleSessions::Remove(const QByteArray& id)
{
    std::lock_guard guard(m_lock);
    m_sessions.remove(id);
}

void TConsoleSessions::Clear()
{
    std::lock_guard guard(m_lock);
    m_sessions.clear();
}

std::chrono::seconds TLoginThrottle::RefusedFor(const QString& address, TConsoleClock::time_point now)
{
    std::lock_guard guard(m_lock);
    TConsoleClock::time_point until = m_everyoneBlockedUntil;
    auto found = m_entries.find(address);
    if (found != m_entries.end()) until = std::max(until, found->BlockedUntil);
    if (now >= until) return std::chrono::seconds(0);
    return std::chrono::ceil<std::chrono::seconds>(until - now);
}

TLoginThrottle::TFailure TLoginThrottle::Failed(const QString& address, TConsoleClock::time_point now)
{
    std::lock_guard guard(m_lock);
    if (!m_entries.contains(address) && m_entries.size() >= MaxAddresses) {
        // Forget the address whose last failure is the oldest.
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const TEntry& x, const TEntry& y) {
            // An entry with no failures, as one left by a block that cleared them, sorts as the
            // smallest and is forgotten first.
            return x.Failures.empty() || (!y.Failures.empty() && x.Failures.back() < y.Failures.back());
        });
        m_entries.erase(oldest);
    }
    TEntry& entry = m_entries[address];
    // Example: failures at minutes 0 and 2, then one at 6; the one at 0 is 6 ≥ 5 minutes old and
    // goes, leaving 2 and 6.
    while (!entry.Failures.empty() && now - entry.Failures.front() >= Window) {
        entry.Failures.pop_front();
    }
    entry.Failures.push_back(now);
    TFailure failure;
    // The failure that reaches five blocks the address and empties its list, so another block
    // needs five fresh failures.
    if (int(entry.Failures.size()) >= MaxFailures) {
        entry.Failures.clear();
        entry.BlockedUntil = now + Block;
        failure.AddressBlocked = true;
    }

    while (!m_failuresOfAll.empty() && now - m_failuresOfAll.front() >= Window) {
        m_failuresOfAll.pop_front();
    }
    m_failuresOfAll.push_back(now);
    if (int(m_failuresOfAll.size()) >= MaxFailuresOfAll) {
        m_failuresOfAll.clear();
        m_everyoneBlockedUntil = now + BlockOfAll;
        failure.EveryoneBlocked = true;
    }
    return failure;
}

void TLoginThrottle::Succeeded(const QString& address)
{
    std::lock_guard guard(m_lock);
    m_entries.remove(address);
}
