#pragma once
// One request over loopback TCP, as a PMS sends it: connect, send the bytes,
// read until the server closes the connection.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <ostream>

// A loopback port nobody listens on right now.
std::uint16_t FreePort();

// The message as sent on the wire: its UTF-8 text and the zero byte.
QByteArray Framed(const QString& text);

// Sends the bytes as they are to 127.0.0.1:port and gives everything the
// server wrote until it closed the connection (an orderly close or a reset).
// Fails the test when there is no connection, when the bytes cannot be sent
// while the connection stays open, or when the server keeps it open for 30 s
// without writing.
QByteArray Exchange(std::uint16_t port, const QByteArray& bytes);

// Raw loopback connections for tests of how the server ends them.

// A connected socket to 127.0.0.1:port, or -1. The caller closes it. With a
// source address (host order, another loopback address such as 127.0.0.2),
// the connection comes from there.
int ConnectLoopback(std::uint16_t port, std::uint32_t source = 0);
// Sends every byte (false when the connection refuses them).
bool SendAll(int socket, const QByteArray& bytes);

// How a connection ended as its peer saw it.
enum class TConnectionEnd { EndOfFile, Reset, OtherError, StillOpen };
// For test messages: "end of file", "connection reset"...
void PrintTo(TConnectionEnd end, std::ostream* out);

struct TReceived {
    QByteArray Bytes;
    TConnectionEnd End = TConnectionEnd::StillOpen;
};
// Reads until the server ends the connection, or until nothing has come
// for `patienceMs` (StillOpen).
TReceived ReceiveUntilEnd(int socket, int patienceMs = 30000);
