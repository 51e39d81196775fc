#include "platform/WaitCursor.h"

#include <QEventLoop>

#include <exception>
#include <thread>

void RunWhileWaiting(const std::function<void()>& work)
{
    TWaitCursor waitCursor;
    QEventLoop loop;
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Queued: also when the work ends before the loop has started.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    if (error) {
        std::rethrow_exception(error);
    }
}
