#pragma once
// Closes sockets so that the peer sees end of file, never a reset: the
// sending side is shut at once (the peer gets everything written, then EOF),
// and whatever the peer still sends is read and thrown away until it closes
// its side or the linger time is up. Only then is the socket closed. A
// socket closed with unread bytes makes the kernel send a reset, and some
// stacks then drop an answer their application had not read yet.
//
// One thread serves every socket handed over, so neither the accept thread
// nor a connection thread waits on a slow peer. A socket handed over joins
// the thread's epoll set from the caller's thread, so the thread wakes only
// when a peer closes (or sends), not once more for every socket it is given.

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class TLingeringCloser {
public:
    // At most `maxHeld` sockets linger at a time; beyond that a socket is
    // closed at once (a reset, if the peer sent more).
    TLingeringCloser(std::chrono::milliseconds lingerTime, std::size_t maxHeld);
    // Lets every held socket finish its linger time (bounded), then ends.
    ~TLingeringCloser();
    TLingeringCloser(const TLingeringCloser&) = delete;
    TLingeringCloser& operator=(const TLingeringCloser&) = delete;

    // Takes the socket over; the caller must not use or close it again.
    void Close(int socket);
    void SetLingerTime(std::chrono::milliseconds lingerTime, std::size_t maxHeld);

private:
    struct Lingering {
        int Socket;
        std::chrono::steady_clock::time_point Deadline;
    };

    void Run();
    void Wake();

    std::mutex m_lock; // guards everything below but the thread
    std::vector<Lingering> m_held;
    std::chrono::milliseconds m_lingerTime;
    std::size_t m_maxHeld;
    // Places taken by sockets on their way into the epoll set: counted
    // before the socket is added, so that a socket once in the set is never
    // closed by the thread that handed it over (the closing thread could be
    // reading it, or its number already another connection's).
    std::size_t m_reserved = 0;
    bool m_ending = false;
    int m_epoll = -1;     // the held sockets and the wake pipe's end
    int m_wakeRead = -1;  // a pipe that interrupts the thread's wait
    int m_wakeWrite = -1;
    std::thread m_thread;
};
