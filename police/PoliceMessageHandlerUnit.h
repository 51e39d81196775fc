#pragma once
// The police request handler: whatever the message holds, it is logged and
// answered with the police device's current guest record.

#include "platform/MessageHandler.h"

#include <QString>

struct TGuest;

// The Guest element of a record: tags and values joined as they are, no
// escaping. Throws EConvertError when GenderID is not an integer.
QString GuestToXml(const TGuest& guest);

class TPoliceMessageHandler : public TMessageHandler {
public:
    using TMessageHandler::TMessageHandler;

    void ProcessMessage(TConnection& connection, const QString& message) override;

private:
    // Builds, logs and writes the answer for the record, or the empty answer
    // when there is none.
    void SendGuest(TConnection& connection, const TGuest* guest);
};
