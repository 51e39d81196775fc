#include "doorlock/DoorlockMessageHandlerUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/IssueRecordsUnit.h"
#include "platform/Conversions.h"
#include "platform/RequestFraming.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

namespace {


// Children 6+7 or 8+9: a date and a time joined with one blank.
TDateTime RequestDateTime(const pugi::xml_node& root, int datePosition)
{
    return StrToDateTime(ChildText(root, datePosition) + QLatin1Char(' ') + ChildText(root, datePosition + 1));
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
    WriteLog(QStringLiteral("收到消息: \r\n") + message);

    pugi::xml_document document;
    TResponse response;
    m_cardNo = 0;
    const pugi::xml_node root = LoadRequest(document, message);
    const QString type = TrimControl(AttributeValue(root, "type"));
    WriteLog(QStringLiteral("执行操作->"));

    if (type == QLatin1String("IssueCard")) {
        const bool issued = DoIssueCard(root);
        const QString roomNo = ChildText(root, 4);
        response.ResultCode = issued ? QStringLiteral("200") : QStringLiteral("500");
        response.ResultMessage = issued ? QStringLiteral("发卡成功") : QStringLiteral("发卡失败");
        response.CardNo = m_cardNo;
        WriteLog(QStringLiteral("房间(") + roomNo + (issued ? QStringLiteral(")发卡成功") : QStringLiteral(")发卡失败")));
        SendResponse(connection, response);
    } else if (type == QLatin1String("ReadCard")) {
        if (DoReadCard()) {
            response.ResultCode = QStringLiteral("200");
            response.ResultMessage = QStringLiteral("读卡成功");
            response.CardNo = m_cardNo;
            WriteLog(QStringLiteral("读卡成功，卡号为：") + QString::number(m_cardNo));
        } else {
            response.ResultCode = QStringLiteral("500");
            response.ResultMessage = QStringLiteral("读卡失败");
            WriteLog(QStringLiteral("读卡失败"));
        }
        SendResponse(connection, response);
    } else if (type == QLatin1String("EraseCard")) {
        const bool erased = DoEraseCard();
        response.ResultCode = erased ? QStringLiteral("200") : QStringLiteral("500");
        response.ResultMessage = erased ? QStringLiteral("注销卡成功 ") : QStringLiteral("注销卡失败 ");
        WriteLog(erased ? QStringLiteral("注销卡成功") : QStringLiteral("注销卡失败"));
        SendResponse(connection, response);
    }

    WriteLog(QStringLiteral("完成一次操作"));
}

bool TDoorlockMessageHandler::DoIssueCard(const pugi::xml_node& root)
{
    // Everything is read and converted before the driver or the store is
    // called, so a bad request changes nothing.
    const QString registerId = ChildText(root, 1);
    const QString buildingCode = ChildText(root, 2);
    const QString floorCode = ChildText(root, 3);
    const QString roomNo = ChildText(root, 4);
    const QString guestName = ChildText(root, 5);
    const TDateTime checkIn = ShiftMinutes(RequestDateTime(root, 6), -qint64(SysOption->DelayMinutes));
    const TDateTime checkOut = ShiftMinutes(RequestDateTime(root, 8), SysOption->DelayMinutes2);
    const bool isCopy = ParseCopyFlag(ChildText(root, 10));
    const QString roomKey = buildingCode + floorCode + roomNo;

    const TDateTime startTime = CardStartTime(roomKey, isCopy, checkIn);

    bool issued = false;
    if (DoorlockDevice) {
        issued = DoorlockDevice->IssueCard(registerId, buildingCode, floorCode, roomNo, guestName, startTime, startTime,
                                           checkOut, checkOut, isCopy, m_cardNo);
    }

    KeepIssueRecords(issued, registerId, m_cardNo, roomKey, startTime, checkIn, checkOut, isCopy, guestName);
    return issued;
}

bool TDoorlockMessageHandler::DoReadCard()
{
    return DoorlockDevice && DoorlockDevice->ReadCard(m_cardNo);
}

bool TDoorlockMessageHandler::DoEraseCard()
{
    return DoorlockDevice && DoorlockDevice->EraseCard();
}

void TDoorlockMessageHandler::SendResponse(TConnection& connection, const TResponse& response)
{
    SendAnswer(connection, DoorResponseToXml(response));
}
