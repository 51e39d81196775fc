#include "platform/WaitCursor.h"

#include <QEventLoop>

#include <exception>
#include <thread>

namespace {
// Main thread only: how many RunWhileWaiting calls are waiting (they nest).
int WaitingDepth = 0;

struct TWaiting {
    TWaiting() { ++WaitingDepth; }
    ~TWaiting() { --WaitingDepth; }
};
} // namespace

bool WaitingForWork()
{
    return WaitingDepth > 0;
}

void RunWhileWaiting(const std::function<void()>& work)
{
    TWaitCursor waitCursor;
    TWaiting waiting;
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
