#include "platform/FifoLock.h"

void TFifoLock::lock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
}

bool TFifoLock::LockUnlessStopped()
{
    return LockUnlessStoppedBy(std::chrono::steady_clock::time_point::max()) == TTurn::Taken;
}

TFifoLock::TTurn TFifoLock::LockUnlessStoppedBy(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_stopped) return TTurn::Stopped;
    const std::uint64_t ticket = m_nextTicket++;
    const auto ready = [&] { return m_serving == ticket || m_stopped; };
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        m_turn.wait(guard, ready);
    } else {
        m_turn.wait_until(guard, deadline, ready);
    }
    if (m_serving == ticket && !m_stopped) return TTurn::Taken;
    if (m_serving == ticket) {
        PassTurn(); // the turn came with the stop: hand it on
        guard.unlock();
        m_turn.notify_all();
    } else {
        m_abandoned.insert(ticket); // skipped when its turn comes
    }
    return m_stopped ? TTurn::Stopped : TTurn::TimedOut;
}

void TFifoLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        PassTurn();
    }
    // Every waiter checks whether its ticket came up; only one proceeds.
    m_turn.notify_all();
}

void TFifoLock::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopped = true;
    }
    m_turn.notify_all();
}

void TFifoLock::PassTurn()
{
    ++m_serving;
    while (m_abandoned.erase(m_serving) > 0) ++m_serving;
}

std::uint64_t TFifoLock::Waiting() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Holder included; callers that gave up are no longer queued.
    const std::uint64_t queued = m_nextTicket - m_serving - m_abandoned.size();
    return queued > 0 ? queued - 1 : 0;
}
