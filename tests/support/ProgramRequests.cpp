/*
 * Canned requests to the program and a one-shot client: Request connects through TPeer, sends,
 * then collects the answer until the connection ends.
 */
#include "ProgramRequests.h"

#include <unistd.h>

// Length 27 keeps the explicit zero byte after the 26 characters; without it QByteArray would stop
// at that byte.
const QByteArray ReadCardRequest("<Request type=\"ReadCard\"/>\0", 27);

QByteArray IssueCardRequest(const QString& registerId)
{
    return Framed(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request type=\"IssueCard\"><RequestID>1</RequestID>"
                                 "<RegisterId>%1</RegisterId><Building>01</Building><Floor>02</Floor><Room>03</Room>"
                                 "<GuestName>Guest</GuestName><CheckInDate>2026-12-17</CheckInDate><CheckInTime>14:00</CheckInTime>"
                                 "<CheckOutDate>2026-12-19</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>"
                                 "</Request>")
                      .arg(registerId));
}

// A plain substring test, so the code may sit anywhere in the answer.
bool Answered200(const QByteArray& answer)
{
    return answer.contains("<ResultCode>200</ResultCode>");
}

bool Answered500(const QByteArray& answer)
{
    return answer.contains("<ResultCode>500</ResultCode>");
}

TPeer::TPeer(std::uint16_t port, std::uint32_t source) : Socket(ConnectLoopback(port, source)) {}

TPeer::~TPeer()
{
    if (Socket >= 0) ::close(Socket);
}

TReceived Request(std::uint16_t port, const QByteArray& request, std::uint32_t source, int patienceMs)
{
    TPeer peer(port, source);
    // On any path out, peer's destructor closes the socket it opened.
    if (peer.Socket < 0 || !SendAll(peer.Socket, request)) return {{}, TConnectionEnd::OtherError};
    return ReceiveUntilEnd(peer.Socket, patienceMs);
}
