#include "police/PoliceMessageHandlerUnit.h"

#include "platform/Conversions.h"
#include "platform/RequestFraming.h"
#include "police/BasePoliceUnit.h"
#include "settings/LogFileUnit.h"

namespace {

void Log(const QString& message)
{
    if (LogFile) LogFile->WriteLine(message);
}

QString Element(const char* name, const QString& value)
{
    const QString tag = QString::fromLatin1(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag + QLatin1Char('>');
}

} // namespace

QString GuestToXml(const TGuest& guest)
{
    // Converted first: a GenderID that is no number fails before anything is built.
    const int salutationId = StrToInt(guest.GenderID) + 1;
    return QStringLiteral("<Guest>") + Element("RoomNo", guest.RoomNo) + Element("EnterTime", guest.EnterTime)
        + QStringLiteral("<IdCardTypeID>11</IdCardTypeID>") + Element("IdCardNo", guest.IdCardNo)
        + Element("Name", guest.Name) + Element("Nationality", guest.Nationality)
        + Element("GenderID", guest.GenderID) + Element("SalutationID", QString::number(salutationId))
        + Element("CountryCode", guest.CountryCode) + Element("ProvinceCode", guest.ProvinceCode)
        + Element("Address", guest.Address) + Element("Birthday", guest.Birthday) + QStringLiteral("</Guest>");
}

void TPoliceMessageHandler::ProcessMessage(TConnection& connection, const QString& message)
{
    // The message is never parsed: any text asks for the current guest.
    Log(QStringLiteral("收到消息: \r\n") + message);
    SendGuest(connection, PoliceDevice ? PoliceDevice->GetGuest() : nullptr);
}

void TPoliceMessageHandler::SendGuest(TConnection& connection, const TGuest* guest)
{
    const QString answer = QStringLiteral("<PoliceResponse>") + (guest ? GuestToXml(*guest) : QString())
        + QStringLiteral("</PoliceResponse>");
    Log(QStringLiteral("返回结果: \r\n") + answer);
    SendAnswer(connection, answer);
}
