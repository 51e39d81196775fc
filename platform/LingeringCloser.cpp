#include "platform/LingeringCloser.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

TLingeringCloser::TLingeringCloser(std::chrono::milliseconds lingerTime, std::size_t maxHeld)
    : m_lingerTime(lingerTime), m_maxHeld(maxHeld)
{
    int ends[2];
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll >= 0 && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeRead = ends[0];
        m_wakeWrite = ends[1];
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.fd = m_wakeRead;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeRead, &wake) != 0) {
            // Without it nothing lingers: every socket is closed at once.
            ::close(m_wakeRead);
            ::close(m_wakeWrite);
            m_wakeRead = m_wakeWrite = -1;
        }
    }
    m_thread = std::thread([this] { Run(); });
}

TLingeringCloser::~TLingeringCloser()
{
    {
        std::lock_guard lock(m_lock);
        m_ending = true;
    }
    Wake();
    m_thread.join();
    for (const Lingering& h : m_held) ::close(h.Socket);
    if (m_wakeRead >= 0) ::close(m_wakeRead);
    if (m_wakeWrite >= 0) ::close(m_wakeWrite);
    if (m_epoll >= 0) ::close(m_epoll);
}

void TLingeringCloser::SetLingerTime(std::chrono::milliseconds lingerTime, std::size_t maxHeld)
{
    {
        std::lock_guard lock(m_lock);
        m_lingerTime = lingerTime;
        m_maxHeld = maxHeld;
    }
    Wake(); // a shorter time may bring the next deadline forward
}

void TLingeringCloser::Close(int socket)
{
    if (socket < 0) return;
    ::shutdown(socket, SHUT_WR);
    bool placed = false;
    {
        std::lock_guard lock(m_lock);
        placed = m_wakeRead >= 0 && m_lingerTime.count() > 0 && m_held.size() + m_reserved < m_maxHeld;
        if (placed) ++m_reserved;
    }
    if (!placed) {
        ::close(socket);
        return;
    }
    // No wake: the thread's wait is never longer than one linger time, so it
    // takes the new deadline up in time, and the peer's close wakes it
    // through the epoll set. The set is changed outside the lock: an event
    // that comes before the socket is listed is reported again (level
    // triggered) on the next wait.
    epoll_event readable{};
    readable.events = EPOLLIN | EPOLLRDHUP;
    readable.data.fd = socket;
    const bool watched = ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, socket, &readable) == 0;
    {
        std::lock_guard lock(m_lock);
        --m_reserved;
        if (watched) {
            m_held.push_back({socket, std::chrono::steady_clock::now() + m_lingerTime});
            return;
        }
    }
    ::close(socket);
}

void TLingeringCloser::Wake()
{
    if (m_wakeWrite < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
}

void TLingeringCloser::Run()
{
    std::vector<int> finished;
    std::vector<int> closing;
    epoll_event events[64];
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        int timeout;
        {
            std::lock_guard lock(m_lock);
            if (m_ending && m_held.empty()) return;
            // Nothing held: wait one linger time, which ends before the
            // deadline of any socket handed over meanwhile.
            auto next = now + m_lingerTime;
            for (const Lingering& h : m_held) next = std::min(next, h.Deadline);
            timeout = int(std::clamp<long long>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count(), 0, 1 << 30));
        }
        const int ready = m_wakeRead >= 0 ? ::epoll_wait(m_epoll, events, int(std::size(events)), timeout) : -1;
        if (ready < 0 && errno != EINTR) return;

        // Read what arrived and throw it away; end of file or an error ends
        // the socket's linger.
        finished.clear();
        for (int i = 0; i < ready; ++i) {
            const int fd = events[i].data.fd;
            if (fd == m_wakeRead) {
                char drain[64];
                while (::read(m_wakeRead, drain, sizeof drain) > 0) {
                }
                continue;
            }
            char discard[4096];
            ssize_t got;
            do {
                got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
            } while (got > 0 || (got < 0 && errno == EINTR));
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) finished.push_back(fd);
        }
        now = std::chrono::steady_clock::now();
        closing.clear();
        {
            std::lock_guard lock(m_lock);
            for (auto it = m_held.begin(); it != m_held.end();) {
                if (it->Deadline <= now || std::find(finished.begin(), finished.end(), it->Socket) != finished.end()) {
                    closing.push_back(it->Socket);
                    it = m_held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Outside the lock, so that a connection thread handing a socket
        // over does not wait for the kernel's closes.
        for (int socket : closing) ::close(socket); // leaves the epoll set with it
    }
}
