#include "records/CardQueryUnit.h"

#include <QDate>

#include <sqlite3.h>

#include <memory>

namespace {

struct TCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

TResult Failure(sqlite3* db)
{
    return TResult::Failed(QStringLiteral("Client.mdb: ") + QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory"));
}

QString ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text) : QString();
}

void BindText(sqlite3_stmt* statement, const char* name, const QString& value)
{
    const int index = sqlite3_bind_parameter_index(statement, name);
    if (index > 0) {
        const QByteArray bytes = value.toUtf8();
        sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
}

// The filter's conditions, with a named parameter for each value.
QString FilterConditions(const TCardFilter& filter)
{
    QString where = QStringLiteral(" WHERE 1=1");
    if (!filter.Room.isEmpty()) where += QStringLiteral(" AND instr(RoomNo, :room) > 0");
    if (!filter.CardNo.isEmpty()) where += QStringLiteral(" AND CardNo = :card");
    if (!filter.From.isEmpty()) where += QStringLiteral(" AND OpratingTime >= :from");
    if (!filter.To.isEmpty()) where += QStringLiteral(" AND OpratingTime < :to");
    return where;
}

void BindFilter(sqlite3_stmt* statement, const TCardFilter& filter)
{
    BindText(statement, ":room", filter.Room);
    BindText(statement, ":card", filter.CardNo);
    BindText(statement, ":from", filter.From);
    if (!filter.To.isEmpty()) {
        // The day after the last one, at its start: the whole "to" day counts.
        const QDate to = QDate::fromString(filter.To, QStringLiteral("yyyy-MM-dd"));
        BindText(statement, ":to", to.isValid() ? to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) : filter.To);
    }
}

using TStatement = std::unique_ptr<sqlite3_stmt, TCloser>;

TStatement Prepare(sqlite3* db, const QString& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) return nullptr;
    return TStatement(statement);
}

} // namespace

TResultOf<TCardPage> QueryCards(const QString& databaseFile, const TCardFilter& filter)
{
    sqlite3* rawDb = nullptr;
    const int opened = sqlite3_open_v2(databaseFile.toUtf8().constData(), &rawDb, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, TCloser> db(rawDb);
    if (opened != SQLITE_OK) return Failure(rawDb);
    sqlite3_busy_timeout(rawDb, 5000);

    // The page and the count read one state of the file: a card written
    // between them would make the total disagree with the rows.
    if (sqlite3_exec(rawDb, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return Failure(rawDb);

    // Every value is bound: nothing from the query string goes into the text.
    const QString where = FilterConditions(filter);
    const TStatement rowsQuery = Prepare(
        rawDb, QStringLiteral("SELECT RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                              "IsCopy, GuestName, OpratingTime FROM T_IssueCardRecord")
                   + where + QStringLiteral(" ORDER BY OpratingTime DESC, rowid DESC LIMIT :limit OFFSET :offset"));
    if (!rowsQuery) return Failure(rawDb);
    sqlite3_stmt* rows = rowsQuery.get();
    BindFilter(rows, filter);
    sqlite3_bind_int(rows, sqlite3_bind_parameter_index(rows, ":limit"), filter.Limit);
    sqlite3_bind_int(rows, sqlite3_bind_parameter_index(rows, ":offset"), filter.Offset);

    TCardPage page;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows)) == SQLITE_ROW) {
        TCardRow row;
        row.RegisterId = ColumnText(rows, 0);
        row.CardNo = ColumnText(rows, 1);
        row.RoomNo = ColumnText(rows, 2);
        row.CardType = sqlite3_column_int(rows, 3);
        row.LastCheckInTime = ColumnText(rows, 4);
        row.CheckInTime = ColumnText(rows, 5);
        row.CheckOutTime = ColumnText(rows, 6);
        row.IsCopy = sqlite3_column_int(rows, 7) != 0;
        row.GuestName = ColumnText(rows, 8);
        row.OpratingTime = ColumnText(rows, 9);
        page.Rows.append(row);
    }
    if (step != SQLITE_DONE) return Failure(rawDb);

    const TStatement countQuery = Prepare(rawDb, QStringLiteral("SELECT COUNT(*) FROM T_IssueCardRecord") + where);
    if (!countQuery) return Failure(rawDb);
    BindFilter(countQuery.get(), filter);
    if (sqlite3_step(countQuery.get()) != SQLITE_ROW) return Failure(rawDb);
    page.Total = sqlite3_column_int64(countQuery.get(), 0);
    // Read only: closing the connection ends the transaction as well.
    return page;
}
