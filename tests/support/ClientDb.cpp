/*
 * Gives tests their own SQLite file. LayClientDb reads the schema text and runs it through a
 * TDirectDb opened with create, and QueryText opens another TDirectDb to flatten a query's rows
 * into one text. Each SQLite refusal becomes a gtest failure rather than an exception, so callers
 * carry on with empty results.
 */
#include "ClientDb.h"

#include "FileContents.h"

#include <QFile>

#include <gtest/gtest.h>

void LayClientDb(const QString& path)
{
    const QByteArray schema = FileBytes(QStringLiteral(CLIENT_SCHEMA_FILE));
    ASSERT_FALSE(schema.isEmpty()) << "cannot read " << CLIENT_SCHEMA_FILE;
    // The temporary connection closes at the end of this statement, so the schema is in the file
    // before the test opens its own connection.
    TDirectDb(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).Exec(QString::fromUtf8(schema));
}

TDirectDb::TDirectDb(const QString& path, int flags)
{
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errmsg(m_db);
    }
}

TDirectDb::~TDirectDb()
{
    sqlite3_close(m_db);
}

void TDirectDb::Exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << (error ? error : "?");
    }
    // SQLite allocates the message only on failure, and sqlite3_free accepts null, so it is freed
    // on both paths.
    sqlite3_free(error);
}

QList<QStringList> TDirectDb::Rows(const QString& sql)
{
    QList<QStringList> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql.toStdString() << ": " << sqlite3_errmsg(m_db);
        return rows;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // sqlite3_column_text gives a null pointer for an SQL NULL, which is why that case
            // reads as "<null>".
            row << (text ? QString::fromUtf8(text) : QStringLiteral("<null>"));
        }
        rows << row;
    }
    sqlite3_finalize(stmt);
    return rows;
}

QString QueryText(const QString& path, const QString& sql)
{
    QStringList rows;
    // Example: rows (1, a) and (2, NULL) read as "1|a\n2|<null>".
    for (const QStringList& row : TDirectDb(path).Rows(sql)) rows << row.join(QLatin1Char('|'));
    return rows.join(QLatin1Char('\n'));
}
