// The lingering closer over socket pairs: what the peer sees, and that a
// socket it closes at once is never read by its thread afterwards, when the
// number may already be another connection's.

#include "platform/LingeringCloser.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

struct TPair {
    int Ours = -1;
    int Peer = -1;
    TPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, &Ours), 0); }
    ~TPair()
    {
        if (Ours >= 0) ::close(Ours);
        if (Peer >= 0) ::close(Peer);
    }
};

// What `socket` reads within `timeout`: the bytes, "" at end of file, or
// "(nothing)" when nothing came.
std::string ReadWithin(int socket, std::chrono::milliseconds timeout)
{
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, int(timeout.count())) <= 0) return "(nothing)";
    char bytes[64];
    const ssize_t got = ::recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
    return got < 0 ? "(error)" : std::string(bytes, std::size_t(got));
}

} // namespace

TEST(LingeringCloser, ThePeerGetsWhatWasWrittenThenEndOfFile)
{
    TLingeringCloser closer(10s, 4);
    TPair pair;
    ASSERT_EQ(::send(pair.Ours, "answer", 6, 0), 6);
    closer.Close(pair.Ours);
    pair.Ours = -1;
    EXPECT_EQ(ReadWithin(pair.Peer, 5s), "answer");
    EXPECT_EQ(ReadWithin(pair.Peer, 5s), "");
}

TEST(LingeringCloser, BeyondItsPlacesASocketIsClosedAtOnceAndNeverReadAgain)
{
    // One place, taken by a peer that keeps its side open.
    TLingeringCloser closer(10s, 1);
    TPair held;
    closer.Close(held.Ours);
    held.Ours = -1;

    // Each socket beyond it, its peer gone so that it is readable at once,
    // is closed by the call; the next pair usually gets its number. Nothing
    // written to the new pair may be taken by the closer's thread.
    for (int round = 0; round < 500; ++round) {
        int gone = -1;
        {
            TPair extra;
            ::close(extra.Peer);
            extra.Peer = -1;
            gone = extra.Ours;
            closer.Close(extra.Ours);
            extra.Ours = -1;
        }
        TPair next;
        ASSERT_EQ(::send(next.Peer, "request", 7, MSG_NOSIGNAL), 7);
        ASSERT_EQ(ReadWithin(next.Ours, 5s), "request") << "round " << round << ", number " << gone << " reused as "
                                                        << next.Ours;
    }
}
