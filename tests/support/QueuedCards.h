#pragma once
// PMS cards queued on the encoder, for tests of a window that must keep
// painting meanwhile: each card holds the card lock on a thread of its own,
// in line, until the main thread's event loop has run a few more timer
// ticks. A main thread that waits for the lock without serving its events
// runs no tick; the cards then give up after 5 s each, and the test sees it.

#include "platform/FifoLock.h"

#include <QTimer>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

class TQueuedCards {
public:
    // Returns when the first card holds the lock and the others wait for it.
    TQueuedCards(TFifoLock& cardLock, int cards = 3);
    ~TQueuedCards();

    // Ticks the main thread ran while cards held the lock, and the cursor
    // it showed at the last of them.
    int TicksWhileQueued() const { return m_ticks; }
    std::optional<Qt::CursorShape> CursorWhileQueued() const { return m_cursor; }
    // Waits for every card to be done.
    void Join();

private:
    static constexpr int TicksPerCard = 3;

    std::atomic<int> m_ticks{0};
    std::atomic<int> m_cardsDone{0};
    std::atomic<bool> m_firstHolds{false};
    std::optional<Qt::CursorShape> m_cursor;
    QTimer m_ticker;
    std::vector<std::thread> m_cards;
};
