#pragma once
// The issued-card register read for display: the rows of T_IssueCardRecord
// in Client.mdb, newest first, filtered and paged. Read through a read-only
// connection of its own for each query, so the record store's writes go on
// as they are.

#include "platform/Result.h"

#include <QList>
#include <QString>

struct TCardFilter {
    QString Room;   // part of the room number (building+floor+room)
    QString CardNo; // exactly
    QString From;   // operating day from, "yyyy-mm-dd" (inclusive)
    QString To;     // operating day to, "yyyy-mm-dd" (inclusive)
    int Limit = 100;
    int Offset = 0;

    static constexpr int MaxLimit = 1000;
};

struct TCardRow {
    QString RegisterId, CardNo, RoomNo;
    int CardType = 0;
    QString LastCheckInTime, CheckInTime, CheckOutTime;
    bool IsCopy = false;
    QString GuestName, OpratingTime;
};

struct TCardPage {
    QList<TCardRow> Rows; // the filter's page
    qint64 Total = 0;     // every row the filter matches, before the page is cut
};

// The page and the total, or the error naming the file and SQLite's message
// when the database cannot be read.
TResultOf<TCardPage> QueryCards(const QString& databaseFile, const TCardFilter& filter);
