#include "platform/FifoLock.h"

void TFifoLock::lock()
{
    std::unique_lock<std::mutex> guard(m_mutex);
    const std::uint64_t ticket = m_nextTicket++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
}

void TFifoLock::unlock()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_serving;
    }
    // Every waiter checks whether its ticket came up; only one proceeds.
    m_turn.notify_all();
}

std::uint64_t TFifoLock::Waiting() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::uint64_t queued = m_nextTicket - m_serving; // holder included
    return queued > 0 ? queued - 1 : 0;
}
