#pragma once
// One console request and its answer, as plain values: the routes work on
// these, so they know nothing of the HTTP library (and a fuzzer can drive
// them with raw bytes).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

struct TConsoleRequest {
    QByteArray Method;               // "GET", "POST", ...
    QString Path;                    // decoded, without the query
    QMap<QString, QString> Query;    // decoded; the first value of a name
    QMap<QByteArray, QByteArray> Headers; // names in lower case
    QByteArray Body;
    QString Peer;                    // the peer's address
    bool Secure = false;             // came over TLS

    QByteArray Header(const char* name) const { return Headers.value(QByteArray(name).toLower()); }
};

struct TConsoleResponse {
    int Status = 200;
    QByteArray ContentType = "application/json; charset=utf-8";
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers; // beside the content type

    void AddHeader(const QByteArray& name, const QByteArray& value) { Headers.append({name, value}); }
};
