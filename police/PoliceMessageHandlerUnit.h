#pragma once
// The police request handler: whatever the message holds, it is logged and
// answered with the police device's current guest record.

#include "platform/MessageHandler.h"

#include <QString>

class TBasePolice;
class TLogFile;
struct TGuest;

// What the police kind works with, handed over by the owner of the process;
// with no device every request gets the empty answer.
struct TPoliceContext {
    TLogFile* Log = nullptr;
    TBasePolice* Police = nullptr;
};

// The Guest element of a record: tags and values joined as they are, no
// escaping. Throws EConvertError when GenderID is not an integer.
QString GuestToXml(const TGuest& guest);

class TPoliceMessageHandler : public TMessageHandler {
public:
    explicit TPoliceMessageHandler(const TPoliceContext& context) : Context(context) {}

    // A request whose guest record cannot be made into XML keeps its bare
    // close: the police answer has no failure form.
    void ProcessMessage(TConnection& connection, const QString& message) override;

private:
    const TPoliceContext Context;

    // Builds, logs and writes the answer for the record, or the empty answer
    // when there is none.
    void SendGuest(TConnection& connection, const TGuest* guest);
};
