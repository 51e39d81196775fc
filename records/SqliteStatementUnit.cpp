/*
 * Wraps one prepared SQLite statement: the constructor prepares the text, the Bind functions fill
 * its named parameters, Step walks the rows and the Column functions read the current one. Every
 * SQLite failure, a parameter name the text lacks and a stored date-time that does not parse are
 * thrown as a TStoreError carrying a message and a result code.
 */
#include "records/SqliteStatementUnit.h"

QString SqliteErrorText(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

TStatement::TStatement(sqlite3* db, const char* sql) : m_db(db)
{
    // -1 lets SQLite read the text up to its terminating zero; the extended code keeps the finer
    // reason for the failure.
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        throw TStoreError{SqliteErrorText(db), sqlite3_extended_errcode(db)};
    }
}

TStatement::~TStatement()
{
    sqlite3_finalize(m_stmt);
}

void TStatement::BindText(const char* name, const QString& value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is freed when this function
    // returns.
    const QByteArray utf8 = value.toUtf8();
    // An empty text stays an empty text: never let it become NULL.
    Check(sqlite3_bind_text(m_stmt, Index(name), utf8.isNull() ? "" : utf8.constData(), int(utf8.size()),
                            SQLITE_TRANSIENT));
}

void TStatement::BindInteger(const char* name, int value)
{
    Check(sqlite3_bind_int(m_stmt, Index(name), value));
}

bool TStatement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code is a failure and carries the extended result code.
    throw TStoreError{SqliteErrorText(m_db), sqlite3_extended_errcode(m_db)};
}

int TStatement::ColumnInteger(int column)
{
    return sqlite3_column_int(m_stmt, column);
}

qint64 TStatement::ColumnInteger64(int column)
{
    return sqlite3_column_int64(m_stmt, column);
}

QString TStatement::ColumnText(int column)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column)));
}

TDateTime TStatement::ColumnDateTime(int column)
{
    // A NULL column and an empty text both read as 0 rather than as a parse failure.
    if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL) return 0;
    const QString text = ColumnText(column);
    if (text.isEmpty()) return 0;
    TDateTime value = 0;
    if (!FromIsoText(text, value)) {
        throw TStoreError{QStringLiteral("'%1' is not a valid date and time").arg(text), SQLITE_MISMATCH};
    }
    return value;
}

int TStatement::Index(const char* name)
{
    const int index = sqlite3_bind_parameter_index(m_stmt, name);
    // SQLite answers 0 for a name the text does not have, so the mismatch is thrown at once with
    // SQLITE_RANGE.
    if (index == 0) {
        throw TStoreError{QStringLiteral("Parameter %1 not found").arg(QString::fromLatin1(name)), SQLITE_RANGE};
    }
    return index;
}

void TStatement::Check(int rc)
{
    if (rc != SQLITE_OK) throw TStoreError{SqliteErrorText(m_db), rc};
}
