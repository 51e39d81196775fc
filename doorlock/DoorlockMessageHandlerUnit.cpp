#include "doorlock/DoorlockMessageHandlerUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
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
    return StrToDateTime(ChildText(root, datePosition) + QLatin1Char(' ') + ChildText(root, datePosition + 1));
}

// The failure message of each request type, as its ordinary failure answer
// gives it.
QString FailureMessage(const QString& type)
{
    if (type == QLatin1String("IssueCard")) return QStringLiteral("发卡失败");
    if (type == QLatin1String("ReadCard")) return QStringLiteral("读卡失败");
    if (type == QLatin1String("EraseCard")) return QStringLiteral("注销卡失败 ");
    return QString();
}

} // namespace

QString DoorResponseToXml(const TResponse& response)
{
    return QStringLiteral("<DoorResponse>") + XmlElement("RequestID", response.RequestID)
        + XmlElement("ResultCode", response.ResultCode) + XmlElement("ResultMessage", response.ResultMessage)
        + XmlElement("CardNo", QString::number(response.CardNo)) + QStringLiteral("</DoorResponse>");
}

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
    m_cardNo = 0;
    m_typeSeen.What = TRequestTypeSeen::NotXml; // until the parse succeeds
    const pugi::xml_node root = LoadRequest(document, message);
    const QString type = TrimControl(AttributeValue(root, "type"));
    m_type = type;
    m_typeSeen = {TRequestTypeSeen::Parsed, type};
    WriteLog(Context.Log, QStringLiteral("执行操作->"));

    if (type == QLatin1String("IssueCard")) {
        const bool issued = DoIssueCard(root, connection);
        const QString roomNo = ChildText(root, 4);
        response.ResultCode = issued ? QStringLiteral("200") : QStringLiteral("500");
        response.ResultMessage = issued ? QStringLiteral("发卡成功") : QStringLiteral("发卡失败");
        response.CardNo = m_cardNo;
        WriteLog(Context.Log, QStringLiteral("房间(") + roomNo + (issued ? QStringLiteral(")发卡成功") : QStringLiteral(")发卡失败")));
        SendResponse(connection, response);
    } else if (type == QLatin1String("ReadCard")) {
        if (DoReadCard()) {
            response.ResultCode = QStringLiteral("200");
            response.ResultMessage = QStringLiteral("读卡成功");
            response.CardNo = m_cardNo;
            WriteLog(Context.Log, QStringLiteral("读卡成功，卡号为：") + QString::number(m_cardNo));
        } else {
            response.ResultCode = QStringLiteral("500");
            response.ResultMessage = QStringLiteral("读卡失败");
            WriteLog(Context.Log, QStringLiteral("读卡失败"));
        }
        SendResponse(connection, response);
    } else if (type == QLatin1String("EraseCard")) {
        const bool erased = DoEraseCard();
        response.ResultCode = erased ? QStringLiteral("200") : QStringLiteral("500");
        response.ResultMessage = erased ? QStringLiteral("注销卡成功 ") : QStringLiteral("注销卡失败 ");
        WriteLog(Context.Log, erased ? QStringLiteral("注销卡成功") : QStringLiteral("注销卡失败"));
        SendResponse(connection, response);
    }

    WriteLog(Context.Log, QStringLiteral("完成一次操作"));
}

bool TDoorlockMessageHandler::DoIssueCard(const pugi::xml_node& root, TConnection& connection)
{
    // Everything is read and converted before the driver or the store is
    // called, so a bad request changes nothing.
    TCardRequest card;
    card.RegisterId = ChildText(root, 1);
    card.BuildingCode = ChildText(root, 2);
    card.FloorCode = ChildText(root, 3);
    card.RoomNo = ChildText(root, 4);
    card.GuestName = ChildText(root, 5);
    card.CheckIn = ShiftMinutes(RequestDateTime(root, 6), -qint64(Context.SysOption->DelayMinutes));
    card.CheckOut = ShiftMinutes(RequestDateTime(root, 8), Context.SysOption->DelayMinutes2);
    card.IsCopy = ParseCopyFlag(ChildText(root, 10));
    card.Caller.Gone = [&connection] { return connection.PeerGone(); };
    card.Caller.MaxWait = std::chrono::seconds(Context.SysOption ? Context.SysOption->CardWaitTimeout
                                                                 : TSysOption::DefaultCardWaitTimeout);

    return IssueCardKeepingRecords(Context, card, m_cardNo);
}

bool TDoorlockMessageHandler::DoReadCard()
{
    return Context.Doorlock && Context.Doorlock->ReadCard(m_cardNo);
}

bool TDoorlockMessageHandler::DoEraseCard()
{
    return Context.Doorlock && Context.Doorlock->EraseCard();
}

bool TDoorlockMessageHandler::AnswerFailure(TConnection& connection)
{
    const QString message = FailureMessage(m_type);
    if (m_answered || message.isEmpty()) return false;
    TResponse response;
    response.ResultCode = QStringLiteral("500");
    response.ResultMessage = message;
    SendResponse(connection, response);
    return true;
}

void TDoorlockMessageHandler::SendResponse(TConnection& connection, const TResponse& response)
{
    m_answered = true;
    SendAnswer(connection, DoorResponseToXml(response));
}
