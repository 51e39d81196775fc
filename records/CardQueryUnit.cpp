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

} // namespace

TResultOf<QList<TCardRow>> QueryCards(const QString& databaseFile, const TCardFilter& filter)
{
    sqlite3* rawDb = nullptr;
    const int opened = sqlite3_open_v2(databaseFile.toUtf8().constData(), &rawDb, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<sqlite3, TCloser> db(rawDb);
    if (opened != SQLITE_OK) return Failure(rawDb);
    sqlite3_busy_timeout(rawDb, 5000);

    // Every value is bound: nothing from the query string goes into the text.
    QString sql = QStringLiteral(
        "SELECT RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, "
        "GuestName, OpratingTime FROM T_IssueCardRecord WHERE 1=1");
    if (!filter.Room.isEmpty()) sql += QStringLiteral(" AND instr(RoomNo, :room) > 0");
    if (!filter.CardNo.isEmpty()) sql += QStringLiteral(" AND CardNo = :card");
    if (!filter.From.isEmpty()) sql += QStringLiteral(" AND OpratingTime >= :from");
    if (!filter.To.isEmpty()) sql += QStringLiteral(" AND OpratingTime < :to");
    sql += QStringLiteral(" ORDER BY OpratingTime DESC, rowid DESC LIMIT :limit OFFSET :offset");

    sqlite3_stmt* rawStatement = nullptr;
    if (sqlite3_prepare_v2(rawDb, sql.toUtf8().constData(), -1, &rawStatement, nullptr) != SQLITE_OK) {
        return Failure(rawDb);
    }
    std::unique_ptr<sqlite3_stmt, TCloser> statement(rawStatement);
    BindText(rawStatement, ":room", filter.Room);
    BindText(rawStatement, ":card", filter.CardNo);
    BindText(rawStatement, ":from", filter.From);
    if (!filter.To.isEmpty()) {
        // The day after the last one, at its start: the whole "to" day counts.
        const QDate to = QDate::fromString(filter.To, QStringLiteral("yyyy-MM-dd"));
        BindText(rawStatement, ":to", to.isValid() ? to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) : filter.To);
    }
    sqlite3_bind_int(rawStatement, sqlite3_bind_parameter_index(rawStatement, ":limit"), filter.Limit);
    sqlite3_bind_int(rawStatement, sqlite3_bind_parameter_index(rawStatement, ":offset"), filter.Offset);

    QList<TCardRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rawStatement)) == SQLITE_ROW) {
        TCardRow row;
        row.RegisterId = ColumnText(rawStatement, 0);
        row.CardNo = ColumnText(rawStatement, 1);
        row.RoomNo = ColumnText(rawStatement, 2);
        row.CardType = sqlite3_column_int(rawStatement, 3);
        row.LastCheckInTime = ColumnText(rawStatement, 4);
        row.CheckInTime = ColumnText(rawStatement, 5);
        row.CheckOutTime = ColumnText(rawStatement, 6);
        row.IsCopy = sqlite3_column_int(rawStatement, 7) != 0;
        row.GuestName = ColumnText(rawStatement, 8);
        row.OpratingTime = ColumnText(rawStatement, 9);
        rows.append(row);
    }
    if (step != SQLITE_DONE) return Failure(rawDb);
    return rows;
}
