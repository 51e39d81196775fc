#pragma once
// What the listener requires of a request handler: made for one connection,
// given the decoded message once, then freed. Each interface kind makes its
// handlers with the context of its own (the settings, log, store and device
// it works with), so this layer knows none of them.

#include <QString>

class TConnection;

// What a handler's own parse of the request found, for the server's counts,
// so that nobody parses the request a second time only to label it.
struct TRequestTypeSeen {
    enum State { NotParsed, NotXml, Parsed };
    State What = NotParsed;
    QString Type; // the type attribute, control characters trimmed (Parsed only)
};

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

    // NotParsed when the handler never parsed the message (the police kind
    // answers any text) or stopped before it did.
    const TRequestTypeSeen& TypeSeen() const { return m_typeSeen; }

protected:
    // Set by a handler that parses the message: NotXml before the parse,
    // Parsed with the type once it succeeded.
    TRequestTypeSeen m_typeSeen;
};
