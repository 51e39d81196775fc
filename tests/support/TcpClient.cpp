#include "TcpClient.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Generous: only a broken server ever makes a test wait this long.
constexpr int PatienceMs = 30000;

} // namespace

std::uint16_t FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return ntohs(address.sin_port);
}

QByteArray Framed(const QString& text)
{
    return text.toUtf8() + QByteArray(1, '\0');
}

QByteArray Exchange(std::uint16_t port, const QByteArray& bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(PatienceMs)) {
        ADD_FAILURE() << "no connection to port " << port << ": " << socket.errorString().toStdString();
        return {};
    }
    EXPECT_EQ(socket.write(bytes), bytes.size());
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(PatienceMs)) {
    }
    // A server may close before it took all of a request it refuses.
    EXPECT_TRUE(socket.bytesToWrite() == 0 || socket.state() != QAbstractSocket::ConnectedState)
        << socket.bytesToWrite() << " bytes not sent to port " << port;
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(PatienceMs)) {
        answer += socket.readAll();
    }
    EXPECT_NE(socket.state(), QAbstractSocket::ConnectedState) << "port " << port << " kept the connection open";
    return answer + socket.readAll();
}
