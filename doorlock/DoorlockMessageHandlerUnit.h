#pragma once
// The door-lock request handler: reads one XML request ("IssueCard",
// "ReadCard" or "EraseCard"), drives the door-lock driver, keeps the record
// store as the system settings ask, and answers with one DoorResponse.

#include "doorlock/DoorlockContextUnit.h"
#include "platform/MessageHandler.h"
#include "platform/Result.h"

#include <QString>
#include <pugixml.hpp>

// Each handler's response class lives in the project's namespace, under its
// interface kind.
namespace Keystel::Doorlock {

class TResponse {
public:
    QString RequestID;
    QString ResultCode;
    QString ResultMessage;
    qint64 CardNo = 0;
};

} // namespace Keystel::Doorlock

// The answer text: tags and values joined as they are, no declaration and no
// escaping.
QString DoorResponseToXml(const Keystel::Doorlock::TResponse& response);

class TDoorlockMessageHandler : public TMessageHandler {
public:
    explicit TDoorlockMessageHandler(const TDoorlockContext& context) : Context(context) {}

    void ProcessMessage(TConnection& connection, const QString& message) override;
    // "500" with the failure message of the operation asked for, when one of
    // the three was asked for and nothing has been answered.
    bool AnswerFailure(TConnection& connection) override;

private:
    // The connection is the PMS's: no card is written once it has gone.
    TResult DoIssueCard(const pugi::xml_node& root, TConnection& connection);
    TResult DoReadCard();
    TResult DoEraseCard();
    void SendResponse(TConnection& connection, const Keystel::Doorlock::TResponse& response);

    const TDoorlockContext Context;
    qint64 m_cardNo = 0;   // the card-number variable the driver fills
    QString m_type;        // the request's type, once read
    bool m_answered = false;
};

// The copy flag of a request: a number (true unless 0) or "True"/"False" in
// any letter case; anything else is false.
bool ParseCopyFlag(const QString& text);
