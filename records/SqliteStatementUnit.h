#pragma once
// One prepared SQLite statement for the length of one operation, shared by
// the record store and the register's read. Values are only ever bound to
// the statement's named parameters, never put into its text. A failure
// throws TStoreError, which the unit's public functions turn into their
// result: it never leaves records/.

#include "platform/DateTime.h"

#include <QString>

#include <sqlite3.h>

// A failure inside an operation; its message is the log line.
struct TStoreError {
    QString Message;
    int Code = SQLITE_ERROR; // SQLite's result code
};

// SQLite's message for the connection's last failure.
QString SqliteErrorText(sqlite3* db);

class TStatement {
public:
    TStatement(sqlite3* db, const char* sql);
    ~TStatement();
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // Each names a parameter the text has; one it lacks is an error.
    void BindText(const char* name, const QString& value);
    void BindInteger(const char* name, int value);
    void BindBoolean(const char* name, bool value) { BindInteger(name, value ? 1 : 0); }
    void BindDateTime(const char* name, TDateTime value) { BindText(name, ToIsoText(value)); }

    // Runs one step: true while it gives a row, false when it is done.
    bool Step();

    int ColumnInteger(int column);
    qint64 ColumnInteger64(int column);
    // NULL reads as a null text.
    QString ColumnText(int column);
    // The current row's column as a date-time; NULL or empty text reads as 0.
    TDateTime ColumnDateTime(int column);

private:
    int Index(const char* name);
    void Check(int rc);

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};
