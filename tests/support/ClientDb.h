#pragma once
// A test's own Client.mdb: laid from the delivered schema as the build lays
// it, and a second connection of the test's own to change and inspect it.

#include <QList>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

// Lays an empty delivered database at the path (fails the test when the
// schema cannot be read or applied).
void LayClientDb(const QString& path);

// A direct connection to an SQLite file, beside the one under test.
class TDirectDb {
public:
    explicit TDirectDb(const QString& path, int flags = SQLITE_OPEN_READWRITE);
    ~TDirectDb();
    TDirectDb(const TDirectDb&) = delete;
    TDirectDb& operator=(const TDirectDb&) = delete;

    // Runs the statements; fails the test when SQLite refuses them.
    void Exec(const QString& sql);
    // Every row of a query, each column as text; NULL reads as "<null>".
    // Fails the test when SQLite refuses the query.
    QList<QStringList> Rows(const QString& sql);

private:
    sqlite3* m_db = nullptr;
};

// A query's rows on the database at the path as one text: rows joined by
// newlines, columns by "|".
QString QueryText(const QString& path, const QString& sql);
