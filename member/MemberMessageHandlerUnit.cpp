/*
 * Handles one member-card request per message. It logs the message, parses the XML and reads the
 * type attribute; for the two known types it collects the child values, calls the context's device
 * and sends one DoorResponse built by MemberResponseToXml. Other types get no answer from
 * ProcessMessage. m_type lets AnswerFailure send the matching failure after a failed step, and
 * m_answered keeps that from becoming a second answer.
 */
#include "member/MemberMessageHandlerUnit.h"

#include "member/BaseMemberUnit.h"
#include "platform/Conversions.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "settings/LogFileUnit.h"

#include <pugixml.hpp>

using Keystel::Member::TResponse;

namespace {

// The channel number of the child at the position: -1 when it is absent or
// holds no integer.
int ChannelNumber(const pugi::xml_node& root, int position)
{
    // "11" gives 11, and "$B" also gives 11 through TryStrToInt's hexadecimal form. "abc" or a
    // missing child gives -1, the hotel card.
    int channel = -1;
    if (!HasChildElement(root, position) || !TryStrToInt(ChildText(root, position), channel)) {
        return -1;
    }
    return channel;
}

} // namespace

QString MemberResponseToXml(const TResponse& response)
{
    return QStringLiteral("<DoorResponse>") + XmlElement("RequestID", response.RequestID)
        + XmlElement("ResultCode", response.ResultCode) + XmlElement("ResultMessage", response.ResultMessage)
        + XmlElement("CardNo", response.CardNo) + XmlElement("ExpireDate", response.ExpireDate)
        + XmlElement("GuestName", response.GuestName) + XmlElement("Score", response.Score)
        + XmlElement("Password", response.Password) + QStringLiteral("</DoorResponse>");
}

QString CleanMemberCardNo(const QString& cardNo)
{
    QString cleaned;
    // Only ASCII letters and digits pass: "12-34 ab" becomes "1234ab", and full-width digits are
    // dropped.
    for (const QChar c : cardNo) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
            cleaned += c;
        }
    }
    return cleaned;
}

void TMemberMessageHandler::ProcessMessage(TConnection& connection, const QString& message)
{
    WriteLog(Context.Log, ReceivedMessageLogText(message, connection.Received()));

    pugi::xml_document document;
    TResponse response;
    m_typeSeen.What = TRequestTypeSeen::NotXml; // until the parse succeeds
    const pugi::xml_node root = LoadRequest(document, message);
    const QString type = TrimControl(AttributeValue(root, "type"));
    // Set before any child is read, so a later failure still leaves AnswerFailure the name of the
    // operation.
    m_type = type;
    m_typeSeen = {TRequestTypeSeen::Parsed, type};

    if (type == QLatin1String("WriteMemberCard")) {
        // Every child is read before the device is called, so a short
        // request changes nothing. Child 0 must be there; its value is unused.
        ChildText(root, 0);
        const QString cardNo = ChildText(root, 1);
        const QString text2 = ChildText(root, 2);
        const QString text3 = ChildText(root, 3);
        const QString text4 = ChildText(root, 4);
        const int channel = ChannelNumber(root, 5);

        // With no device in the context the short-circuit leaves written false, so the request is
        // answered "500" without touching hardware.
        const bool written = Context.Member && Context.Member->WriteMemberCard(cardNo, text2, text3, text4, channel);
        response.ResultCode = written ? QStringLiteral("200") : QStringLiteral("500");
        response.ResultMessage = written ? QStringLiteral("写卡成功") : QStringLiteral("写卡失败");
        // The write answer echoes the card number exactly as requested, unlike the read answer,
        // which cleans it.
        response.CardNo = cardNo;
        WriteLog(Context.Log, (written ? QStringLiteral("写卡成功,卡号为:") : QStringLiteral("写卡失败,卡号为:")) + cardNo);
        SendResponse(connection, response);
    } else if (type == QLatin1String("ReadMemberCard")) {
        // Only a child 1 holding the integer 1 sets the flag. A non-integer there makes StrToInt
        // throw before the device is called.
        const bool flag = StrToInt(ChildText(root, 1)) == 1;
        const int channel = ChannelNumber(root, 2);

        QString cardNo, password, expireDate, guestName, score;
        const bool read =
            Context.Member && Context.Member->ReadMemberCard(flag, cardNo, password, expireDate, guestName, score, channel);
        if (read) {
            response.ResultCode = QStringLiteral("200");
            response.ResultMessage = QStringLiteral("读卡成功");
            response.CardNo = CleanMemberCardNo(cardNo);
            response.ExpireDate = expireDate;
            response.GuestName = guestName;
            response.Score = score;
            response.Password = password;
            WriteLog(Context.Log, QStringLiteral("读卡成功，卡号为：") + response.CardNo);
        } else {
            // A failed read answers only the code and message; the card fields stay empty.
            response.ResultCode = QStringLiteral("500");
            response.ResultMessage = QStringLiteral("读卡失败");
            WriteLog(Context.Log, QStringLiteral("读卡失败"));
        }
        SendResponse(connection, response);
    }
}

bool TMemberMessageHandler::AnswerFailure(TConnection& connection)
{
    if (m_answered) return false;
    TResponse response;
    if (m_type == QLatin1String("WriteMemberCard")) {
        response.ResultMessage = QStringLiteral("写卡失败");
    } else if (m_type == QLatin1String("ReadMemberCard")) {
        response.ResultMessage = QStringLiteral("读卡失败");
    } else {
        // Other or unparsed types get no failure answer, and false tells the caller that none was
        // sent.
        return false;
    }
    response.ResultCode = QStringLiteral("500");
    SendResponse(connection, response);
    return true;
}

void TMemberMessageHandler::SendResponse(TConnection& connection, const TResponse& response)
{
    // Marked before sending, so AnswerFailure will not try a second answer even if SendAnswer
    // fails.
    m_answered = true;
    SendAnswer(connection, MemberResponseToXml(response));
}
