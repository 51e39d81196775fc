/*
 * Handles one door-lock XML request per ProcessMessage call. It logs the request, parses it, maps
 * the type attribute to a card operation, and runs that operation against the context's driver or
 * the shared issue path. It then answers with a DoorResponse built from DoorlockAnswer. A request
 * whose type names no card operation gets no answer at all. The members m_cardNo, m_type and
 * m_answered carry request state, so AnswerFailure can still send a 500 for the operation asked
 * for unless SendResponse has already set m_answered.
 */
#include "doorlock/DoorlockMessageHandlerUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockResultUnit.h"
#include "doorlock/IssueRecordsUnit.h"
#include "platform/Conversions.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

using Keystel::Doorlock::TResponse;

namespace {

// Children 6+7 or 8+9: a date and a time joined with one blank.
TDateTime RequestDateTime(const pugi::xml_node& root, int datePosition)
{
    // The date child and the time child after it are joined with one blank and parsed together by
    // StrToDateTime.
    return StrToDateTime(ChildText(root, datePosition) + QLatin1Char(' ') + ChildText(root, datePosition + 1));
}

} // namespace

QString DoorResponseToXml(const TResponse& response)
{
    // CardNo is written as a decimal number, and it is 0 wherever no card number applies.
    return QStringLiteral("<DoorResponse>") + XmlElement("RequestID", response.RequestID)
        + XmlElement("ResultCode", response.ResultCode) + XmlElement("ResultMessage", response.ResultMessage)
        + XmlElement("CardNo", QString::number(response.CardNo)) + QStringLiteral("</DoorResponse>");
}

// Three tests run in order: an integer, then any number, then the word True. For example, "1" is
// true, "0.0" is false because the number equals zero, and "yes" is false because it is neither a
// number nor True.
bool ParseCopyFlag(const QString& text)
{
    int number = 0;
    if (TryStrToInt(text, number)) return number != 0;
    bool isNumber = false;
    const double value = text.trimmed().toDouble(&isNumber);
    if (isNumber) return value != 0;
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
}

void TDoorlockMessageHandler::ProcessMessage(TConnection& connection, const QString& message)
{
    WriteLog(Context.Log, ReceivedMessageLogText(message, connection.Received()));

    pugi::xml_document document;
    TResponse response;
    // The reset keeps an earlier request's number out of this answer. A driver that fails leaves
    // the number alone, so the answer carries 0.
    m_cardNo = 0;
    m_typeSeen.What = TRequestTypeSeen::NotXml; // until the parse succeeds
    const pugi::xml_node root = LoadRequest(document, message);
    // The type is trimmed before matching because CardOperationOfType compares exactly.
    const QString type = TrimControl(AttributeValue(root, "type"));
    m_type = type;
    m_typeSeen = {TRequestTypeSeen::Parsed, type};
    WriteLog(Context.Log, QStringLiteral("执行操作->"));

    TCardOperation operation;
    // Any other type falls through, so no response is sent and only the log lines record the
    // request.
    if (CardOperationOfType(type, operation)) {
        TResult result = TResult::Done();
        switch (operation) {
        case TCardOperation::IssueCard: result = DoIssueCard(root, connection); break;
        case TCardOperation::ReadCard: result = DoReadCard(); break;
        case TCardOperation::EraseCard: result = DoEraseCard(); break;
        }
        // The driver's number goes to DoorlockAnswer, which decides per operation whether the
        // answer carries it.
        const TDoorlockAnswer answer = DoorlockAnswer(operation, result.Ok(), m_cardNo);
        response.ResultCode = answer.Code;
        response.ResultMessage = answer.Message;
        response.CardNo = answer.CardNo;
        // Only an issue names a room (a read or cancel has no such child).
        const QString roomNo = operation == TCardOperation::IssueCard ? ChildText(root, 4) : QString();
        WriteLog(Context.Log, DoorlockAnswerLogLine(operation, result.Ok(), roomNo, m_cardNo));
        SendResponse(connection, response);
    }

    WriteLog(Context.Log, QStringLiteral("完成一次操作"));
}

TResult TDoorlockMessageHandler::DoIssueCard(const pugi::xml_node& root, TConnection& connection)
{
    // Everything is read and converted before the driver or the store is
    // called, so a bad request changes nothing.
    TCardRequest card;
    card.RegisterId = ChildText(root, 1);
    card.BuildingCode = ChildText(root, 2);
    card.FloorCode = ChildText(root, 3);
    card.RoomNo = ChildText(root, 4);
    card.GuestName = ChildText(root, 5);
    // The request settings once, for the whole request.
    card.Settings = Context.SysOption->InForce();
    // Check-in moves earlier by DelayMinutes and check-out later by DelayMinutes2. For example,
    // with 30 and 60, a 14:00 check-in becomes 13:30 and a 12:00 check-out becomes 13:00.
    card.CheckIn = ShiftMinutes(RequestDateTime(root, 6), -qint64(card.Settings->DelayMinutes));
    card.CheckOut = ShiftMinutes(RequestDateTime(root, 8), card.Settings->DelayMinutes2);
    card.IsCopy = ParseCopyFlag(ChildText(root, 10));
    // This lets a queued issue see, when its turn comes, that the PMS connection has gone, so no
    // card is written for it.
    card.Caller.Gone = [&connection] { return connection.PeerGone(); };
    // CardWaitTimeout is read as seconds. A value of 0 gives a MaxWait of zero, which TCardCaller
    // reads as no limit.
    card.Caller.MaxWait = std::chrono::seconds(Context.SysOption->CardWaitTimeout);

    return IssueCardKeepingRecords(Context, card, m_cardNo);
}

TResult TDoorlockMessageHandler::DoReadCard()
{
    // Without a driver the read fails and m_cardNo stays 0.
    return Context.Doorlock ? Context.Doorlock->ReadCard(m_cardNo) : TResult::Failed(QStringLiteral("no encoder driver"));
}

TResult TDoorlockMessageHandler::DoEraseCard()
{
    return Context.Doorlock ? Context.Doorlock->EraseCard() : TResult::Failed(QStringLiteral("no encoder driver"));
}

bool TDoorlockMessageHandler::AnswerFailure(TConnection& connection)
{
    TCardOperation operation;
    // Nothing is sent when a response has already gone out or when m_type names no card operation.
    if (m_answered || !CardOperationOfType(m_type, operation)) return false;
    // A failure answer uses the default card number of 0.
    const TDoorlockAnswer answer = DoorlockAnswer(operation, false);
    TResponse response;
    response.ResultCode = answer.Code;
    response.ResultMessage = answer.Message;
    SendResponse(connection, response);
    return true;
}

void TDoorlockMessageHandler::SendResponse(TConnection& connection, const TResponse& response)
{
    // The flag is set before sending, so AnswerFailure will not send a second answer even if
    // SendAnswer throws.
    m_answered = true;
    SendAnswer(connection, DoorResponseToXml(response));
}
