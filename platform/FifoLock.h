#pragma once
// A lock whose waiters get it in the order they asked for it (a ticket lock).
// Card operations queue on the one encoder in arrival order, so a request
// that came first is served first, whatever the scheduler prefers.
// lock()/unlock() make it usable with std::lock_guard.
//
// A stop closes the lock to LockUnlessStopped(): callers still queued give
// up at once instead of waiting for their turn, so work that has not begun
// is not begun; the holder keeps the lock until it unlocks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

class TFifoLock {
public:
    TFifoLock() = default;
    TFifoLock(const TFifoLock&) = delete;
    TFifoLock& operator=(const TFifoLock&) = delete;

    void lock();
    void unlock();

    // Takes the lock like lock(), unless the stop has begun before the
    // caller's turn came; then returns false at once, without the lock.
    bool LockUnlessStopped();
    // Like LockUnlessStopped(), but gives up also when the turn has not
    // come by the deadline.
    enum class TTurn { Taken, Stopped, TimedOut };
    TTurn LockUnlessStoppedBy(std::chrono::steady_clock::time_point deadline);
    // Begins the stop (for good): queued LockUnlessStopped() callers wake
    // and give up now, later ones give up at once. lock() is not affected.
    void Stop();

    // How many callers are queued behind the holder (for tests and
    // diagnostics; the value may change as soon as it is read).
    std::uint64_t Waiting() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_nextTicket = 0; // handed to the next caller of lock()
    std::uint64_t m_serving = 0;    // the ticket that holds the lock
    std::set<std::uint64_t> m_abandoned; // tickets whose callers gave up
    bool m_stopped = false;

    void PassTurn(); // m_serving to the next ticket still wanted
};
