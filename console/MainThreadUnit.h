#pragma once
// Runs work on the application's main thread and waits for it: the system
// settings object (the administrator password above all) is read and
// changed there by the window's dialogs, so the console changes it there
// too. Without an application object, or on the main thread, the work runs
// at once. Once stopping, work not yet begun is dropped (false), so that a
// main thread waiting for the console to stop is never waited for in turn.

#include <atomic>
#include <functional>

class TMainThread {
public:
    bool Run(const std::function<void()>& work);
    void BeginStop() { m_stopping = true; }

private:
    std::atomic<bool> m_stopping{false};
};
