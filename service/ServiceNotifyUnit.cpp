/*
 * Sends notice lines to the service manager as one datagram on the Unix socket that NOTIFY_SOCKET
 * names. The ready, status and stopping helpers build their lines, pass them to NotifyService and
 * ignore its result.
 */
#include "service/ServiceNotifyUnit.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray StatusLine(const QString& status)
{
    // One line: a line break would end the STATUS= assignment early.
    return "STATUS=" + status.toUtf8().replace('\n', ' ');
}

} // namespace

bool NotifyService(const QByteArray& state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    // Only an absolute path or an abstract name that starts with '@' is used; any other value
    // sends nothing.
    if (!path || (path[0] != '/' && path[0] != '@')) return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(path);
    // A name that fills sun_path or more is refused rather than cut.
    if (length >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0'; // an abstract socket
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    // The address length counts only the name's bytes, as an abstract socket needs: its leading
    // zero byte and no terminator.
    const ssize_t sent = ::sendto(s, state.constData(), std::size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address),
                                  socklen_t(offsetof(sockaddr_un, sun_path) + length));
    ::close(s);
    // A partial send counts as failure.
    return sent == state.size();
}

void NotifyServiceReady(const QString& status)
{
    NotifyService("READY=1\n" + StatusLine(status));
}

void NotifyServiceStatus(const QString& status)
{
    NotifyService(StatusLine(status));
}

void NotifyServiceStopping()
{
    NotifyService("STOPPING=1");
}
