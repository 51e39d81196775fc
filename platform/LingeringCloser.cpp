#include "platform/LingeringCloser.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

TLingeringCloser::TLingeringCloser(std::chrono::milliseconds lingerTime, std::size_t maxHeld)
    : m_lingerTime(lingerTime), m_maxHeld(maxHeld)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        m_wakeRead = ends[0];
        m_wakeWrite = ends[1];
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
}

void TLingeringCloser::SetLingerTime(std::chrono::milliseconds lingerTime, std::size_t maxHeld)
{
    std::lock_guard lock(m_lock);
    m_lingerTime = lingerTime;
    m_maxHeld = maxHeld;
}

void TLingeringCloser::Close(int socket)
{
    if (socket < 0) return;
    ::shutdown(socket, SHUT_WR);
    {
        std::lock_guard lock(m_lock);
        if (m_wakeRead >= 0 && m_held.size() < m_maxHeld && m_lingerTime.count() > 0) {
            m_held.push_back({socket, std::chrono::steady_clock::now() + m_lingerTime});
            socket = -1;
        }
    }
    if (socket >= 0) {
        ::close(socket);
        return;
    }
    Wake();
}

void TLingeringCloser::Wake()
{
    if (m_wakeWrite < 0) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
}

void TLingeringCloser::Run()
{
    std::vector<pollfd> polled;
    std::vector<int> finished;
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        int timeout = -1;
        {
            std::lock_guard lock(m_lock);
            if (m_ending && m_held.empty()) return;
            polled.clear();
            polled.push_back({m_wakeRead, POLLIN, 0});
            for (const Lingering& h : m_held) {
                polled.push_back({h.Socket, POLLIN, 0});
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(h.Deadline - now).count();
                timeout = timeout < 0 ? int(std::max<long long>(left, 0)) : std::min(timeout, int(std::max<long long>(left, 0)));
            }
        }
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0 && errno != EINTR) return;

        if (polled[0].revents & POLLIN) {
            char drain[64];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // Read what arrived and throw it away; end of file or an error ends
        // the socket's linger.
        finished.clear();
        for (std::size_t i = 1; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            char discard[4096];
            ssize_t got;
            do {
                got = ::recv(polled[i].fd, discard, sizeof discard, MSG_DONTWAIT);
            } while (got > 0 || (got < 0 && errno == EINTR));
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) finished.push_back(polled[i].fd);
        }
        now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_lock);
        for (auto it = m_held.begin(); it != m_held.end();) {
            if (it->Deadline <= now || std::find(finished.begin(), finished.end(), it->Socket) != finished.end()) {
                ::close(it->Socket);
                it = m_held.erase(it);
            } else {
                ++it;
            }
        }
    }
}
