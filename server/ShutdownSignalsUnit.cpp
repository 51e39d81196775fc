/*
 * Turns SIGINT and SIGTERM into the Requested signal through a self-pipe. The handler writes one
 * byte, and a notifier on the read end drains the pipe on the event-loop thread and then emits.
 * The destructor restores the default dispositions.
 */
#include "server/ShutdownSignalsUnit.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The self-pipe: the signal handler may only write a byte.
int SignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[1], &byte, 1);
}

} // namespace

TShutdownSignals::TShutdownSignals(QObject* parent) : QObject(parent)
{
    // The pipe is made once per process. If pipe2 fails, no handlers are installed and both
    // signals keep their default action.
    if (SignalPipe[0] < 0 && ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The read end is non-blocking, so this loop drains every queued byte and stops when the
        // pipe is empty. Several signals therefore give one Requested.
        while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        emit Requested();
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

TShutdownSignals::~TShutdownSignals()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}
