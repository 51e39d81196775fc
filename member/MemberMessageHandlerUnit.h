#pragma once
// The member-card request handler: reads one XML request ("WriteMemberCard"
// or "ReadMemberCard"), drives the member-card device and answers with one
// DoorResponse of eight elements.

#include "platform/MessageHandler.h"

#include <QString>

class TBaseMember;
class TLogFile;

// What the member-card kind works with, handed over by the owner of the
// process; a missing device makes every card operation fail.
struct TMemberContext {
    TLogFile* Log = nullptr;
    TBaseMember* Member = nullptr;
};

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
    explicit TMemberMessageHandler(const TMemberContext& context) : Context(context) {}

    void ProcessMessage(TConnection& connection, const QString& message) override;
    // "500" with the failure message of the operation asked for, when one of
    // the two was asked for and nothing has been answered.
    bool AnswerFailure(TConnection& connection) override;

private:
    const TMemberContext Context;
    QString m_type; // the request's type, once read
    bool m_answered = false;

    void SendResponse(TConnection& connection, const Keystel::Member::TResponse& response);
};
