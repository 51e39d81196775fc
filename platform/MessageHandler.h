#pragma once
// What the listener requires of a request handler: made for one connection
// with the main window's memo (held, never written: handlers run on
// connection threads), given the decoded message once, then freed.

#include <QString>

class QPlainTextEdit;
class TConnection;

class TMessageHandler {
public:
    explicit TMessageHandler(QPlainTextEdit* infoMemo) : InfoMemo(infoMemo) {}
    virtual ~TMessageHandler() = default;

    // Writes at most one answer on the connection; may end with an error,
    // which closes the connection unanswered.
    virtual void ProcessMessage(TConnection& connection, const QString& message) = 0;

protected:
    QPlainTextEdit* InfoMemo;
};
