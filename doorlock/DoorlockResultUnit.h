#pragma once
// The door-lock answers, written once: the result code and message a card
// operation answers with, and the log line that follows it. The PMS's
// request handler and the console's test card both answer from here, so a
// console test says exactly what the PMS would have been told.

#include <QString>

enum class TCardOperation { IssueCard, ReadCard, EraseCard };

// The operation a request's type names ("IssueCard", "ReadCard",
// "EraseCard"); false for any other type.
bool CardOperationOfType(const QString& type, TCardOperation& operation);

struct TDoorlockAnswer {
    QString Code;    // "200" or "500"
    QString Message; // the result message
    qint64 CardNo = 0;
};

// The answer to an operation that succeeded or not. `cardNo` is the number
// the driver left: an issue answers it either way, a read only on success,
// a cancel never.
TDoorlockAnswer DoorlockAnswer(TCardOperation operation, bool succeeded, qint64 cardNo = 0);

// The log line written once the operation is judged; `roomNo` names the
// room of an issue.
QString DoorlockAnswerLogLine(TCardOperation operation, bool succeeded, const QString& roomNo, qint64 cardNo);
