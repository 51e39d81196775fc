#include "records/CardQueryUnit.h"

#include "records/SqliteStatementUnit.h"

#include <QDate>

#include <memory>

namespace {

// The filter's conditions, with a named parameter for each value.
QByteArray FilterConditions(const TCardFilter& filter)
{
    QByteArray where = " WHERE 1=1";
    if (!filter.Room.isEmpty()) where += " AND instr(RoomNo, :room) > 0";
    if (!filter.CardNo.isEmpty()) where += " AND CardNo = :card";
    if (!filter.From.isEmpty()) where += " AND OpratingTime >= :from";
    if (!filter.To.isEmpty()) where += " AND OpratingTime < :to";
    return where;
}

// The values of the conditions FilterConditions wrote.
void BindFilter(TStatement& statement, const TCardFilter& filter)
{
    if (!filter.Room.isEmpty()) statement.BindText(":room", filter.Room);
    if (!filter.CardNo.isEmpty()) statement.BindText(":card", filter.CardNo);
    if (!filter.From.isEmpty()) statement.BindText(":from", filter.From);
    if (!filter.To.isEmpty()) {
        // The day after the last one, at its start: the whole "to" day counts.
        const QDate to = QDate::fromString(filter.To, QStringLiteral("yyyy-MM-dd"));
        statement.BindText(":to", to.isValid() ? to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) : filter.To);
    }
}

struct TDatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

TResult Failure(const QString& message)
{
    return TResult::Failed(QStringLiteral("Client.mdb: ") + message);
}

} // namespace

TResultOf<TCardPage> QueryCards(const QString& databaseFile, const TCardFilter& filter)
{
    sqlite3* rawDb = nullptr;
    const int opened = sqlite3_open_v2(databaseFile.toUtf8().constData(), &rawDb, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, TDatabaseCloser> db(rawDb);
    if (opened != SQLITE_OK) return Failure(rawDb ? SqliteErrorText(rawDb) : QStringLiteral("out of memory"));
    sqlite3_busy_timeout(rawDb, 5000);

    try {
        // The page and the count read one state of the file: a card written
        // between them would make the total disagree with the rows.
        TStatement begin(rawDb, "BEGIN");
        begin.Step();

        // Every value is bound: nothing from the query string goes into the text.
        const QByteArray where = FilterConditions(filter);
        const QByteArray rowsSql = "SELECT RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                                   "IsCopy, GuestName, OpratingTime FROM T_IssueCardRecord"
                                   + where + " ORDER BY OpratingTime DESC, rowid DESC LIMIT :limit OFFSET :offset";
        TStatement rows(rawDb, rowsSql.constData());
        BindFilter(rows, filter);
        rows.BindInteger(":limit", filter.Limit);
        rows.BindInteger(":offset", filter.Offset);

        TCardPage page;
        while (rows.Step()) {
            TCardRow row;
            row.RegisterId = rows.ColumnText(0);
            row.CardNo = rows.ColumnText(1);
            row.RoomNo = rows.ColumnText(2);
            row.CardType = rows.ColumnInteger(3);
            row.LastCheckInTime = rows.ColumnText(4);
            row.CheckInTime = rows.ColumnText(5);
            row.CheckOutTime = rows.ColumnText(6);
            row.IsCopy = rows.ColumnInteger(7) != 0;
            row.GuestName = rows.ColumnText(8);
            row.OpratingTime = rows.ColumnText(9);
            page.Rows.append(row);
        }

        const QByteArray countSql = "SELECT COUNT(*) FROM T_IssueCardRecord" + where;
        TStatement count(rawDb, countSql.constData());
        BindFilter(count, filter);
        count.Step(); // COUNT(*) always gives its one row
        page.Total = count.ColumnInteger64(0);
        // Read only: closing the connection ends the transaction as well.
        return page;
    } catch (const TStoreError& e) {
        return Failure(e.Message);
    }
}
