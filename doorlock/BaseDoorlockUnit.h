#pragma once
// The door-lock driver contract. Every operation has a harmless default
// (nothing, or a failed result), so a driver overrides only what its encoder
// can do. A failed result carries the driver's message: the log line the
// driver wrote for it.

#include "platform/DateTime.h"
#include "platform/Result.h"

#include <QString>

#include <chrono>
#include <functional>

// Who waits for a card: a PMS may give up on its request while it waits for
// the encoder, and a card written then would be a card for nobody.
struct TCardCaller {
    // True once the one who asked is no longer there to take the answer.
    std::function<bool()> Gone;
    // How long the request may wait for the encoder; zero: as long as it takes.
    std::chrono::milliseconds MaxWait{0};
    // The card's note: asked for once the card's turn has come and saved,
    // durably, before the encoder is touched, so that a card cut short by a
    // crash is known at the next start. None: no note.
    std::function<QString()> Note;
    // Called once the card is judged, while the encoder is still held (the
    // next card's note cannot come before): keeps the card's record and says
    // whether the register now holds it. Where it does not, the driver
    // closes the note itself.
    std::function<bool(bool issued)> Judged;
};

class TBaseDoorlock {
public:
    // What the defaults answer.
    static TResult NotSupported() { return TResult::Failed(QStringLiteral("not supported by this driver")); }

    virtual ~TBaseDoorlock() = default;

    virtual void ShowOptions() {}
    // The program is stopping: card operations that have not reached the
    // encoder yet are refused from now on; one in progress finishes.
    virtual void BeginStop() {}
    virtual TResult Open() { return NotSupported(); }
    virtual void Beep() {}
    virtual TResult Close() { return NotSupported(); }
    // Writes a guest card. The calendar date comes from BeginDate/EndDate and
    // the time of day from BeginTime/EndTime. CardNo is set only on success.
    virtual TResult IssueCard(const QString& RegisterId, const QString& RoomBuildingCode, const QString& RoomFloorCode,
                           const QString& RoomNo, const QString& GuestName, TDateTime BeginDate, TDateTime BeginTime,
                           TDateTime EndDate, TDateTime EndTime, bool IsCopy, qint64& CardNo)
    {
        (void)RegisterId, (void)RoomBuildingCode, (void)RoomFloorCode, (void)RoomNo, (void)GuestName;
        (void)BeginDate, (void)BeginTime, (void)EndDate, (void)EndTime, (void)IsCopy, (void)CardNo;
        return NotSupported();
    }
    // IssueCard for a caller that may give up: a driver that queues card
    // operations checks, when the turn comes, that the caller still waits.
    // The default ignores the caller.
    virtual TResult IssueCardFor(const TCardCaller& caller, const QString& RegisterId, const QString& RoomBuildingCode,
                              const QString& RoomFloorCode, const QString& RoomNo, const QString& GuestName,
                              TDateTime BeginDate, TDateTime BeginTime, TDateTime EndDate, TDateTime EndTime,
                              bool IsCopy, qint64& CardNo)
    {
        (void)caller;
        return IssueCard(RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName, BeginDate, BeginTime,
                         EndDate, EndTime, IsCopy, CardNo);
    }
    // Reads the number of the card on the encoder; CardNo is set only on success.
    virtual TResult ReadCard(qint64& CardNo)
    {
        (void)CardNo;
        return NotSupported();
    }
    virtual TResult EraseCard() { return NotSupported(); }

    // The note of a card that was being written when the program last
    // ended (empty: none), and its closing once the card is accounted for.
    virtual QString CardNoteLeftOpen() { return QString(); }
    virtual void CloseCardNote() {}
    // The number of a valid card lying on the encoder, read without a sound.
    virtual TResult CardOnEncoder(qint64& CardNo)
    {
        (void)CardNo;
        return NotSupported();
    }
};
