#pragma once
// The member-card request handler: reads one XML request ("WriteMemberCard"
// or "ReadMemberCard"), drives the member-card device and answers with one
// DoorResponse of eight elements.

#include "platform/MessageHandler.h"

#include <QString>

// The door-lock handler has a response class of the same name; this one
// lives in a namespace of its own so both link into one program.
namespace MemberMessageHandlerUnit {

class TResponse {
public:
    QString RequestID;
    QString ResultCode;
    QString ResultMessage;
    QString CardNo;
    QString Password;
    QString ExpireDate;
    QString GuestName;
    QString Score;
};

} // namespace MemberMessageHandlerUnit

// The answer text: tags and values joined as they are, no declaration and no
// escaping, Password last.
QString MemberResponseToXml(const MemberMessageHandlerUnit::TResponse& response);

// A card number as the answer gives it: ASCII letters and digits only, in
// their order.
QString CleanMemberCardNo(const QString& cardNo);

class TMemberMessageHandler : public TMessageHandler {
public:
    using TMessageHandler::TMessageHandler;

    void ProcessMessage(TConnection& connection, const QString& message) override;

    void SendResponse(TConnection& connection, const MemberMessageHandlerUnit::TResponse& response);
};
