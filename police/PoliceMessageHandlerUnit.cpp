/*
 * Answers police requests. ProcessMessage logs each message and hands the device's current guest
 * to SendGuest. SendGuest wraps GuestToXml's element, or nothing, in PoliceResponse, logs it and
 * writes it out with SendAnswer.
 */
#include "police/PoliceMessageHandlerUnit.h"

#include "platform/Conversions.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "police/BasePoliceUnit.h"
#include "settings/LogFileUnit.h"

QString GuestToXml(const TGuest& guest)
{
    // Converted first: a GenderID that is no number fails before anything is built.
    const qint64 salutationId = qint64(StrToInt(guest.GenderID)) + 1; // 2147483647 + 1 included
    return QStringLiteral("<Guest>") + XmlElement("RoomNo", guest.RoomNo) + XmlElement("EnterTime", guest.EnterTime)
        + QStringLiteral("<IdCardTypeID>11</IdCardTypeID>") + XmlElement("IdCardNo", guest.IdCardNo)
        + XmlElement("Name", guest.Name) + XmlElement("Nationality", guest.Nationality)
        + XmlElement("GenderID", guest.GenderID) + XmlElement("SalutationID", QString::number(salutationId))
        + XmlElement("CountryCode", guest.CountryCode) + XmlElement("ProvinceCode", guest.ProvinceCode)
        + XmlElement("Address", guest.Address) + XmlElement("Birthday", guest.Birthday) + QStringLiteral("</Guest>");
}

void TPoliceMessageHandler::ProcessMessage(TConnection& connection, const QString& message)
{
    // The message is never parsed: any text asks for the current guest.
    WriteLog(Context.Log, ReceivedMessageLogText(message, connection.Received()));
    SendGuest(connection, Context.Police ? Context.Police->GetGuest() : nullptr);
}

void TPoliceMessageHandler::SendGuest(TConnection& connection, const TGuest* guest)
{
    // With no device or no guest the answer is <PoliceResponse></PoliceResponse>, which
    // keystel-pms still reads as status 0.
    const QString answer = QStringLiteral("<PoliceResponse>") + (guest ? GuestToXml(*guest) : QString())
        + QStringLiteral("</PoliceResponse>");
    WriteLog(Context.Log, QStringLiteral("返回结果: \r\n") + answer);
    SendAnswer(connection, answer);
}
