#pragma once
// A lock whose waiters get it in the order they asked for it (a ticket lock).
// Card operations queue on the one encoder in arrival order, so a request
// that came first is served first, whatever the scheduler prefers.
// lock()/unlock() make it usable with std::lock_guard.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TFifoLock {
public:
    TFifoLock() = default;
    TFifoLock(const TFifoLock&) = delete;
    TFifoLock& operator=(const TFifoLock&) = delete;

    void lock();
    void unlock();

    // How many callers are queued behind the holder (for tests and
    // diagnostics; the value may change as soon as it is read).
    std::uint64_t Waiting() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_nextTicket = 0; // handed to the next caller of lock()
    std::uint64_t m_serving = 0;    // the ticket that holds the lock
};
