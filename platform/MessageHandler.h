#pragma once
// What the listener requires of a request handler: made for one connection,
// given the decoded message once, then freed. Each interface kind makes its
// handlers with the context of its own (the settings, log, store and device
// it works with), so this layer knows none of them.

#include <QString>

class TConnection;

class TMessageHandler {
public:
    virtual ~TMessageHandler() = default;

    // Writes at most one answer on the connection; may end with an error.
    virtual void ProcessMessage(TConnection& connection, const QString& message) = 0;

    // After ProcessMessage ended with an error: writes the kind's failure
    // answer for the request, when the kind has one and nothing has been
    // answered yet. False when nothing was written.
    virtual bool AnswerFailure(TConnection& connection)
    {
        (void)connection;
        return false;
    }
};
