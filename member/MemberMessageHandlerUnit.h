#pragma once
// The member-card request handler: reads one XML request ("WriteMemberCard"
// or "ReadMemberCard"), drives the member-card device and answers with one
// DoorResponse of eight elements.

#include "platform/MessageHandler.h"

#include <QString>

// Each handler's response class lives in the project's namespace, under its
// interface kind.
namespace Keystel::Member {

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

} // namespace Keystel::Member

// The answer text: tags and values joined as they are, no declaration and no
// escaping, Password last.
QString MemberResponseToXml(const Keystel::Member::TResponse& response);

// A card number as the answer gives it: ASCII letters and digits only, in
// their order.
QString CleanMemberCardNo(const QString& cardNo);

class TMemberMessageHandler : public TMessageHandler {
public:
    using TMessageHandler::TMessageHandler;

    void ProcessMessage(TConnection& connection, const QString& message) override;

private:
    void SendResponse(TConnection& connection, const Keystel::Member::TResponse& response);
};
