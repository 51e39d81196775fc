#pragma once
// Waiting on the main thread for card work: the wait cursor for as long as
// the work lasts, taken away again also when the work ends with an error.

#include <QApplication>

#include <functional>

class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// Runs the work on a thread of its own and waits for it under the wait
// cursor in a local event loop, so that the windows keep painting while the
// work queues for the encoder. The operator's input waits until the work is
// done, as it would with the main thread held. An error the work raises is
// raised again here. The work must not touch any widget.
void RunWhileWaiting(const std::function<void()>& work);

// True while RunWhileWaiting waits for its work on the main thread: the
// window that started the work must stay until it is done.
bool WaitingForWork();
