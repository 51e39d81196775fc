// The police request handler with a fake device. The message is never
// parsed, so the input also makes the guest the device reports: its fields
// are the message's text split at '|' (no '|', no guest).

#include "HandlerFuzzing.h"

#include "platform/Conversions.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"

#include <QStringList>

using namespace HandlerFuzzing;

namespace {

class TFakePolice : public TBasePolice {
public:
    explicit TFakePolice(const QString& message)
    {
        const QStringList fields = message.split(QLatin1Char('|'));
        if (fields.size() < 2) return;
        QString* parts[] = {&Guest.RoomNo, &Guest.EnterTime, &Guest.IdCardType, &Guest.IdCardNo,
                            &Guest.Name, &Guest.Nationality, &Guest.GenderID, &Guest.Salutation,
                            &Guest.CountryCode, &Guest.ProvinceCode, &Guest.Address, &Guest.Birthday};
        for (int i = 0; i < int(std::size(parts)); ++i) *parts[i] = fields.value(i);
        HasGuest = true;
    }
    const TGuest* GetGuest() override
    {
        ++Calls;
        return HasGuest ? &Guest : nullptr;
    }

    TGuest Guest;
    bool HasGuest = false;
    int Calls = 0;
};

QString Element(const char* name, const QString& value)
{
    return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString message = Message(data, size);
    TFakePolice device(message);
    TPoliceContext context;
    context.Log = &FreshLog();
    context.Police = &device;

    const TServed served = Serve<TPoliceMessageHandler>(context, message);
    Check(device.Calls == 1);

    if (!device.HasGuest) {
        Check(served.Written == Framed(QStringLiteral("<PoliceResponse></PoliceResponse>")));
        return 0;
    }
    // A GenderID that is no integer ends without an answer; any integer,
    // the largest included, gets the next number as its salutation.
    const TGuest& g = device.Guest;
    int gender = 0;
    if (!TryStrToInt(g.GenderID, gender)) {
        Check(served.Failed);
        Check(served.FailureAnswer.isEmpty()); // the police answer has no failure form
        return 0;
    }
    const QString guest = Element("RoomNo", g.RoomNo) + Element("EnterTime", g.EnterTime)
        + QStringLiteral("<IdCardTypeID>11</IdCardTypeID>") + Element("IdCardNo", g.IdCardNo)
        + Element("Name", g.Name) + Element("Nationality", g.Nationality) + Element("GenderID", g.GenderID)
        + Element("SalutationID", QString::number(qint64(gender) + 1)) + Element("CountryCode", g.CountryCode)
        + Element("ProvinceCode", g.ProvinceCode) + Element("Address", g.Address) + Element("Birthday", g.Birthday);
    Check(served.Written == Framed(QStringLiteral("<PoliceResponse><Guest>") + guest
                                   + QStringLiteral("</Guest></PoliceResponse>")));
    return 0;
}
