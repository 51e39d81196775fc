/*
 * Starts a 5 ms timer on the calling thread that counts ticks and records the override cursor
 * shape, then starts one thread per card that takes the FIFO card lock and holds it until the tick
 * count reaches (card + 1) * TicksPerCard or 5 s pass. The constructor returns only after the
 * first thread holds the lock and each later one is queued on it. Join waits for the threads and
 * then stops the timer.
 */
#include "QueuedCards.h"

#include <QApplication>
#include <QCursor>

#include <chrono>
#include <mutex>

TQueuedCards::TQueuedCards(TFifoLock& cardLock, int cards)
{
    const int total = cards;
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this, total] {
        // Once every card is done, ticks stop counting and the cursor is no longer sampled, so the
        // figures cover only the queued period.
        if (m_cardsDone >= total) return;
        ++m_ticks;
        const QCursor* cursor = QApplication::overrideCursor();
        m_cursor = cursor ? cursor->shape() : Qt::ArrowCursor;
    });
    m_ticker.start(5);

    for (int card = 0; card < cards; ++card) {
        m_cards.emplace_back([this, &cardLock, card] {
            std::lock_guard<TFifoLock> guard(cardLock);
            m_firstHolds = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // With TicksPerCard = 3, card 0 waits for 3 ticks, card 1 for 6 and card 2 for 9. So
            // each card needs three ticks of its own after taking the lock.
            while (m_ticks < (card + 1) * TicksPerCard && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++m_cardsDone;
        });
        // In line: the first holds the lock, each further one waits for it.
        while (card == 0 ? !m_firstHolds.load() : cardLock.Waiting() < std::uint64_t(card)) {
            std::this_thread::yield();
        }
    }
}

TQueuedCards::~TQueuedCards()
{
    Join();
}

void TQueuedCards::Join()
{
    for (std::thread& card : m_cards) {
        if (card.joinable()) card.join();
    }
    m_ticker.stop();
}
