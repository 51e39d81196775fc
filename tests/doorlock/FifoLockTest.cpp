// The card lock: one holder at a time, waiters served in arrival order.

#include "platform/FifoLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Spins until `count` callers are queued behind the holder.
void AwaitWaiting(const TFifoLock& lock, std::uint64_t count)
{
    while (lock.Waiting() < count) std::this_thread::yield();
}

TEST(FifoLock, WaitersGetTheLockInTheOrderTheyAskedForIt)
{
    TFifoLock lock;
    std::vector<int> order;
    std::vector<std::thread> threads;

    lock.lock();
    for (int i = 0; i < 5; ++i) {
        // Each thread queues before the next one starts.
        threads.emplace_back([&, i] {
            std::lock_guard<TFifoLock> guard(lock);
            order.push_back(i); // safe: only the holder writes
        });
        AwaitWaiting(lock, std::uint64_t(i) + 1);
    }
    lock.unlock();
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(lock.Waiting(), 0u);
}

TEST(FifoLock, KeepsOneHolderAtATime)
{
    TFifoLock lock;
    int inside = 0;
    int most = 0;
    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard<TFifoLock> guard(lock);
                most = std::max(most, ++inside);
                ++counter;
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(most, 1);
}

// Callers that gave up at the stop leave no hole in the queue: a plain
// lock() queued behind them still gets its turn.
TEST(FifoLock, StopWakesStoppableWaitersAndKeepsTheQueueMoving)
{
    TFifoLock lock;
    lock.lock();
    std::atomic<int> gaveUp = 0; // both waiters may give up at the same moment
    std::vector<std::thread> stoppable;
    for (int i = 0; i < 2; ++i) {
        stoppable.emplace_back([&] {
            if (!lock.LockUnlessStopped()) ++gaveUp;
        });
        AwaitWaiting(lock, std::uint64_t(i) + 1);
    }
    bool plainGotIt = false;
    std::thread plain([&] {
        std::lock_guard<TFifoLock> guard(lock);
        plainGotIt = true;
    });
    AwaitWaiting(lock, 3);

    lock.Stop();
    for (auto& thread : stoppable) thread.join(); // while the holder still holds
    EXPECT_EQ(gaveUp, 2);
    EXPECT_EQ(lock.Waiting(), 1u);
    EXPECT_FALSE(lock.LockUnlessStopped()); // later callers give up at once

    lock.unlock();
    plain.join();
    EXPECT_TRUE(plainGotIt);
    EXPECT_EQ(lock.Waiting(), 0u);
    lock.lock(); // free again
    lock.unlock();
}

TEST(FifoLock, AWaiterWhoseDeadlinePassesGivesUpAndIsSkipped)
{
    TFifoLock lock;
    lock.lock();
    std::thread patient;
    bool patientGotIt = false;
    // Its deadline passes while the holder holds: it leaves the queue...
    EXPECT_EQ(lock.LockUnlessStoppedBy(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
              TFifoLock::TTurn::TimedOut);
    EXPECT_EQ(lock.Waiting(), 0u);
    // ...and the next in line is not held up by its ticket.
    patient = std::thread([&] {
        patientGotIt = lock.LockUnlessStoppedBy(std::chrono::steady_clock::now() + std::chrono::hours(1))
            == TFifoLock::TTurn::Taken;
        if (patientGotIt) lock.unlock();
    });
    AwaitWaiting(lock, 1);
    lock.unlock();
    patient.join();
    EXPECT_TRUE(patientGotIt);
    lock.Stop();
    EXPECT_EQ(lock.LockUnlessStoppedBy(std::chrono::steady_clock::now() + std::chrono::hours(1)), TFifoLock::TTurn::Stopped);
}

} // namespace
