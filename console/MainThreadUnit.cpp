/*
 * Runs work on the main thread by posting a queued call and waiting on a shared record that
 * outlives both sides. The atomic Claimed flag lets exactly one side take the work: the main
 * thread runs it, or a stopping waiter drops it.
 */
#include "console/MainThreadUnit.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>

#include <memory>

namespace {
struct TPosted {
    std::function<void()> Work;
    std::atomic<bool> Claimed{false}; // by the main thread (to run) or the waiter (to drop)
    QSemaphore Done;
};
} // namespace

bool TMainThread::Run(const std::function<void()>& work)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread()) {
        work();
        return true;
    }
    if (m_stopping) return false;
    auto posted = std::make_shared<TPosted>();
    posted->Work = work;
    QMetaObject::invokeMethod(
        application,
        [posted] {
            if (!posted->Claimed.exchange(true)) posted->Work();
            posted->Done.release();
        },
        Qt::QueuedConnection);
    // Waits in 100 ms steps rather than blocking, so a BeginStop during the wait is noticed; if
    // the main thread has already claimed the work, the loop keeps waiting until it ends.
    while (!posted->Done.tryAcquire(1, 100)) {
        if (m_stopping && !posted->Claimed.exchange(true)) {
            return false; // never begun, and now never will be
        }
    }
    return true;
}
