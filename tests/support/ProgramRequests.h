#pragma once
// Requests as a PMS sends them to the built program, for the tests that run
// it: the door-lock requests, held connections, and one request on a
// connection of its own that never fails the test when the program is gone.

#include "TcpClient.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// "ReadCard", framed.
extern const QByteArray ReadCardRequest;
// "IssueCard" for room 010203 with the register id, framed.
QByteArray IssueCardRequest(const QString& registerId);
bool Answered200(const QByteArray& answer);
bool Answered500(const QByteArray& answer);

// A held loopback connection, from 127.0.0.1 or the source address given
// (host order, e.g. 0x7F000002), closed when it goes.
struct TPeer {
    explicit TPeer(std::uint16_t port, std::uint32_t source = 0);
    ~TPeer();
    TPeer(const TPeer&) = delete;
    TPeer& operator=(const TPeer&) = delete;
    int Socket;
};

// One request on a connection of its own: what came back, and how the
// connection ended (OtherError when there was no connection).
TReceived Request(std::uint16_t port, const QByteArray& request, std::uint32_t source = 0, int patienceMs = 30000);
