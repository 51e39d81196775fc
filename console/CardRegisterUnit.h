#pragma once
// The issued-card register as the console shows it: the rows of
// T_IssueCardRecord in Client.mdb, newest first, filtered and paged. Read
// through a read-only connection of its own for each query, so the record
// store's writes go on as they are.

#include <QList>
#include <QString>
#include <QStringList>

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

// Throws EKeystelError when the database cannot be read.
QList<TCardRow> QueryCards(const QString& databaseFile, const TCardFilter& filter);

// The rows as CSV (RFC 4180, CRLF, a header line). A field that a
// spreadsheet would take for a formula (=, +, -, @, a tab or a carriage
// return first, after any spaces) gets a leading '.
QByteArray CardsCsv(const QList<TCardRow>& rows);
