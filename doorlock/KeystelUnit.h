#pragma once
// The V9RFL32 door-lock driver: writes, reads and cancels guest cards on the
// USB card encoder. It works with the door-lock settings loaded at start-up
// (the settings dialog changes that same object; the file is not re-read) and
// logs the outcome of every encoder operation.
//
// Card operations, Open and Beep (and the settings dialog's OK) take one card
// lock, so calls from listener threads and the test window reach the one
// encoder one at a time, in the order they arrived. Once the stop has begun,
// calls still waiting for the lock give up without touching the encoder; so
// does a card whose caller has gone or waited too long (IssueCardFor).

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/EncoderHealthUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/FifoLock.h"
#include "settings/LogFileUnit.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

class TKeystel : public TBaseDoorlock {
public:
    // readBackWait: the pause between writing a card and reading it back;
    // the encoder needs the full 2000 ms, tests may shorten it. `health`,
    // when given, is handed the result of every Open and of every card
    // operation the encoder answered.
    TKeystel(TOption& option, TLogFile& log,
             std::chrono::milliseconds readBackWait = std::chrono::milliseconds(2000),
             TEncoderHealth* health = nullptr);

    // The settings dialog, given the settings and the card lock to hold
    // while it applies them. The driver knows no window: the program hands
    // it the dialog; without one ShowOptions does nothing.
    using TOptionsDialog = std::function<void(TOption& option, TFifoLock& cardLock)>;
    void SetOptionsDialog(TOptionsDialog dialog) { m_optionsDialog = std::move(dialog); }

    void ShowOptions() override;
    void BeginStop() override;
    TResult Open() override;
    void Beep() override;
    TResult Close() override;
    TResult IssueCard(const QString& RegisterId, const QString& RoomBuildingCode, const QString& RoomFloorCode,
                   const QString& RoomNo, const QString& GuestName, TDateTime BeginDate, TDateTime BeginTime,
                   TDateTime EndDate, TDateTime EndTime, bool IsCopy, qint64& CardNo) override;
    // A caller that has gone by its turn, or that waited longer than its
    // MaxWait, gets a failure and no card: the encoder is not touched.
    TResult IssueCardFor(const TCardCaller& caller, const QString& RegisterId, const QString& RoomBuildingCode,
                      const QString& RoomFloorCode, const QString& RoomNo, const QString& GuestName,
                      TDateTime BeginDate, TDateTime BeginTime, TDateTime EndDate, TDateTime EndTime, bool IsCopy,
                      qint64& CardNo) override;
    TResult ReadCard(qint64& CardNo) override;
    TResult EraseCard() override;
    QString CardNoteLeftOpen() override;
    void CloseCardNote() override;
    TResult CardOnEncoder(qint64& CardNo) override;

    TFifoLock& CardLock() { return m_cardLock; }
    // Card requests given up without a card since the start: their caller
    // had gone, or their wait for the encoder was too long.
    std::uint64_t AbandonedCards() const { return m_abandonedCards; }

private:
    // Advances the card counter (0 to 16777213, then 0 again), saves the
    // settings at once, with the card's note, and gives the new value.
    // Callers hold the card lock.
    qint64 NextCardNo(const QString& note = QString());
    // The card's part that touches the encoder: write, wait, read back,
    // judge. CardNo is set only when the card was written.
    TResult WriteCard(int hotel, int cardIndex, const QString& lockText, int roomNumber, TDateTime EndDate,
                   TDateTime EndTime, qint64& CardNo);
    // Writes the failure's log line and answers it; `fromEncoder`: the
    // encoder itself refused, which the health is told of.
    TResult Fail(const QString& line, bool fromEncoder = false);
    // Clears the card note from the settings file; the card lock is held.
    void CloseCardNoteLocked();

    // The buzzer, for callers that already hold the card lock.
    void Buzz();
    // Reads the card back after a write, into `text`. A read that fails
    // (the encoder or a local file could not be reached) tells nothing about
    // the write, so it is tried again a few times before the card is judged.
    // False when no read succeeded.
    bool ReadBack(char (&text)[73]);

    TOptionsDialog m_optionsDialog;
    TOption& m_option;
    TLogFile& m_log;
    std::chrono::milliseconds m_readBackWait;
    TFifoLock m_cardLock;
    std::atomic<std::uint64_t> m_abandonedCards{0};
    TEncoderHealth* m_health;
};
