#include "console/ConsoleSessionsUnit.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

QByteArray RandomToken()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(sizeof words)).toHex();
}

bool TokensEqual(const QByteArray& a, const QByteArray& b)
{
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
    if (m_sessions.size() >= MaxSessions) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end(),
                                       [](const TConsoleSession& x, const TConsoleSession& y) { return x.LastUsed < y.LastUsed; });
        m_sessions.erase(oldest);
    }
    m_sessions.insert(session.Id, session);
    return session;
}

std::optional<TConsoleSession> TConsoleSessions::Touch(const QByteArray& id, TConsoleClock::time_point now)
{
    std::lock_guard guard(m_lock);
    auto found = m_sessions.find(id);
    if (found == m_sessions.end()) return std::nullopt;
    if (now - found->LastUsed >= IdleExpiry) {
        m_sessions.erase(found);
        return std::nullopt;
    }
    found->LastUsed = now;
    return *found;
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

bool TLoginThrottle::Blocked(const QString& address, TConsoleClock::time_point now)
{
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(address);
    return found != m_entries.end() && now < found->BlockedUntil;
}

bool TLoginThrottle::Failed(const QString& address, TConsoleClock::time_point now)
{
    std::lock_guard guard(m_lock);
    if (!m_entries.contains(address) && m_entries.size() >= MaxAddresses) {
        // Forget the address whose last failure is the oldest.
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const TEntry& x, const TEntry& y) {
            return x.Failures.empty() || (!y.Failures.empty() && x.Failures.back() < y.Failures.back());
        });
        m_entries.erase(oldest);
    }
    TEntry& entry = m_entries[address];
    while (!entry.Failures.empty() && now - entry.Failures.front() >= Window) {
        entry.Failures.pop_front();
    }
    entry.Failures.push_back(now);
    if (int(entry.Failures.size()) >= MaxFailures) {
        entry.Failures.clear();
        entry.BlockedUntil = now + Block;
        return true;
    }
    return false;
}

void TLoginThrottle::Succeeded(const QString& address)
{
    std::lock_guard guard(m_lock);
    m_entries.remove(address);
}
