/*
 * Builds the XML requests from escaped elements, sends one over a non-blocking TCP socket and
 * reads fields out of the answer as plain text. Element and Document join UTF-8 bytes, and
 * XmlEscaped guards every value. ExchangeRequest sets one deadline for the whole exchange. It
 * connects through Connect, then sends and receives, waiting each time through WaitFor, which
 * polls for the milliseconds MsLeft still allows. TSocket closes the descriptor on every return
 * path. AnswerElement and ExitStatusOf search the answer text without parsing it.
 */
#include "pms/PmsClientUnit.h"

#include <QCoreApplication>

#include <chrono>
#include <stdexcept>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The texts a person reads (keystel-pms prints them), for the catalogue.
class TPmsClient {
    Q_DECLARE_TR_FUNCTIONS(TPmsClient)
};

QByteArray Element(const char* name, const QString& value)
{
    // The name goes in raw and the value escaped, so a control character in a value throws
    // std::invalid_argument from here. For example, Element("Room", "a&b") gives
    // "<Room>a&amp;b</Room>".
    return QByteArray("<") + name + '>' + XmlEscaped(value).toUtf8() + "</" + name + '>';
}

QByteArray Document(const char* type, const QByteArray& children)
{
    // The type is put unescaped into the attribute. With empty children, as for ReadCard, the
    // result is the declaration followed by <Request type="ReadCard"></Request>.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Request type=\"") + type + "\">" + children
         + "</Request>";
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at least 0.
int MsLeft(Clock::time_point deadline)
{
    // Past the deadline the difference is negative and becomes 0, so poll returns at once instead
    // of taking a negative timeout as an endless wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Waits for the events on the socket; false when the deadline passed first.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    // Each pass after an EINTR polls again with the time recomputed, so interruptions never
    // stretch the deadline.
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, MsLeft(deadline));
        // Any returned event counts as ready, POLLERR and POLLHUP included: the caller learns of
        // the failure from SO_ERROR, send or recv.
        if (ready > 0) return true;
        if (ready == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Reads errno, so it must be called before anything else can change it.
QString SystemError(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

// One socket, closed when the exchange ends however it ends.
struct TSocket {
    // -1 means no socket. Connect stores a descriptor here only once a connection has succeeded.
    int Fd = -1;
    ~TSocket()
    {
        if (Fd >= 0) ::close(Fd);
    }
};

// Connects to one of the host's addresses; the socket is left non-blocking.
bool Connect(TSocket& socket, const QString& host, quint16 port, Clock::time_point deadline, QString& error)
{
    addrinfo hints{};
    // AF_UNSPEC lets IPv4 and IPv6 addresses both be tried, in the order getaddrinfo returns them.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &addresses);
    if (rc != 0) {
        error = TPmsClient::tr("无法解析 %1: %2").arg(host, QString::fromLocal8Bit(::gai_strerror(rc)));
        return false;
    }
    // Set in advance so that an address list giving no usable socket still reports a connection
    // failure.
    error = TPmsClient::tr("无法连接到 %1:%2").arg(host).arg(port);
    for (addrinfo* a = addresses; a; a = a->ai_next) {
        // SOCK_NONBLOCK makes connect return EINPROGRESS instead of blocking, so the wait can be
        // bounded by the deadline.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            // A timeout ends the whole loop: the deadline is shared, so no later address gets any
            // time.
            if (!WaitFor(fd, POLLOUT, deadline)) {
                error = TPmsClient::tr("连接 %1:%2 超时").arg(host).arg(port);
                ::close(fd);
                break;
            }
            // After a non-blocking connect, writability only means the attempt finished; SO_ERROR
            // holds whether it succeeded.
            int soError = 0;
            socklen_t length = sizeof soError;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &length);
            if (soError == 0) {
                socket.Fd = fd;
                break;
            }
            // Setting errno lets SystemError below report the pending connect's own failure before
            // the next address is tried.
            errno = soError;
        }
        // Reached for an immediate or a pending connect failure; only the last address's error
        // survives the loop.
        error = SystemError(TPmsClient::tr("无法连接到 %1:%2").arg(host).arg(port));
        ::close(fd);
    }
    ::freeaddrinfo(addresses);
    // False after a timeout or when every address failed; error then holds the reason.
    return socket.Fd >= 0;
}

} // namespace

QString XmlEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    // Iterates UTF-16 code units, so both halves of a surrogate pair pass through unchanged.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QStringLiteral("&amp;"); break;
        case '<': escaped += QStringLiteral("&lt;"); break;
        case '>': escaped += QStringLiteral("&gt;"); break;
        case '"': escaped += QStringLiteral("&quot;"); break;
        case '\'': escaped += QStringLiteral("&apos;"); break;
        case '\t':
        case '\n':
        case '\r': escaped += c; break;
        default:
            // For example, "Tom & Jerry" becomes "Tom &amp; Jerry", while a text holding U+0001
            // throws before anything is returned.
            if (c.unicode() < 0x20 || c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
                throw std::invalid_argument(TPmsClient::tr("XML 请求中不能发送控制字符").toStdString());
            }
            escaped += c;
        }
    }
    return escaped;
}

// RequestID is always sent empty, and IsCopy becomes "1" or "0".
QByteArray IssueCardRequest(const TIssueCardFields& f)
{
    // The server takes the children by position: the order is the protocol.
    return Document("IssueCard",
                    Element("RequestID", QString()) + Element("RegisterId", f.RegisterId)
                        + Element("RoomBuildingCode", f.Building) + Element("RoomFloorCode", f.Floor)
                        + Element("RoomNo", f.Room) + Element("GuestName", f.GuestName)
                        + Element("CheckInDate", f.CheckInDate) + Element("CheckInTime", f.CheckInTime)
                        + Element("CheckOutDate", f.CheckOutDate) + Element("CheckOutTime", f.CheckOutTime)
                        + Element("IsCopy", f.IsCopy ? QStringLiteral("1") : QStringLiteral("0")));
}

QByteArray ReadCardRequest()
{
    return Document("ReadCard", QByteArray());
}

QByteArray EraseCardRequest()
{
    return Document("EraseCard", QByteArray());
}

QByteArray WriteMemberCardRequest(const QString& cardNo, const QString& text2, const QString& text3,
                                  const QString& text4, std::optional<int> channel)
{
    QByteArray children = Element("RequestID", QString()) + Element("CardNo", cardNo) + Element("Text2", text2)
                        + Element("Text3", text3) + Element("Text4", text4);
    // The Channel element is added last, and only when a channel is given; channel 11 adds
    // <Channel>11</Channel>.
    if (channel) children += Element("Channel", QString::number(*channel));
    return Document("WriteMemberCard", children);
}

QByteArray ReadMemberCardRequest(int flag, std::optional<int> channel)
{
    QByteArray children = Element("RequestID", QString()) + Element("Flag", QString::number(flag));
    if (channel) children += Element("Channel", QString::number(*channel));
    return Document("ReadMemberCard", children);
}

QByteArray PoliceRequest()
{
    return Document("GetGuest", QByteArray());
}

// Example: for answer "<A><CardNo>0012</CardNo></A>" and name "CardNo", the open tag is at 3,
// valueStart is 11 and the close tag is at 15, giving "0012". An element with attributes or a
// self-closing one is not found, and entities come back as written.
std::optional<QString> AnswerElement(const QString& answer, const QString& name)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype start = answer.indexOf(open);
    if (start < 0) return std::nullopt;
    const qsizetype valueStart = start + open.size();
    const qsizetype end = answer.indexOf(close, valueStart);
    if (end < 0) return std::nullopt;
    return answer.mid(valueStart, end - valueStart);
}

int ExitStatusOf(const QString& answer)
{
    const std::optional<QString> code = AnswerElement(answer, QStringLiteral("ResultCode"));
    // The police answer counts only when the text begins exactly with <PoliceResponse>; leading
    // whitespace or an XML declaration gives 2.
    if (!code) return answer.startsWith(QLatin1String("<PoliceResponse>")) ? 0 : 2;
    // The code must match exactly: " 200" gives 2.
    if (*code == QLatin1String("200")) return 0;
    if (*code == QLatin1String("500")) return 1;
    return 2;
}

TExchangeResult ExchangeRequest(const QString& host, quint16 port, const QByteArray& request, int timeoutMs)
{
    // One deadline covers connecting, sending and receiving together.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    TExchangeResult result;
    TSocket socket;
    if (!Connect(socket, host, port, deadline, result.Error)) return result;

    // The zero byte ends the request.
    const QByteArray bytes = request + QByteArray(1, '\0');
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal that
        // would end the process.
        const ssize_t n = ::send(socket.Fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(socket.Fd, POLLOUT, deadline)) {
                result.Error = TPmsClient::tr("发送请求超时");
                return result;
            }
        } else {
            result.Error = SystemError(TPmsClient::tr("无法发送请求"));
            return result;
        }
    }

    for (;;) {
        if (!WaitFor(socket.Fd, POLLIN, deadline)) {
            // The seconds are shown from the milliseconds, so 2500 prints as 2.5.
            result.Error = TPmsClient::tr("%1 秒内没有应答").arg(timeoutMs / 1000.0);
            return result;
        }
        char buffer[4096];
        const ssize_t n = ::recv(socket.Fd, buffer, sizeof buffer, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // A receive error before any byte is a failure; after some bytes it ends reading like a
        // close.
        if (n < 0 && result.Answer.isEmpty()) {
            result.Error = SystemError(TPmsClient::tr("应答到来之前连接已断开"));
            return result;
        }
        if (n <= 0) break; // the close (or a reset after some answer)
        // Bytes after the first zero in this chunk are dropped, so an answer never holds a zero
        // byte.
        const char* zero = static_cast<const char*>(std::memchr(buffer, '\0', size_t(n)));
        if (zero) {
            result.Answer.append(buffer, zero - buffer);
            result.Answered = true;
            return result;
        }
        result.Answer.append(buffer, n);
    }
    // Closed without the zero byte: what came is the answer, if anything came.
    result.Answered = !result.Answer.isEmpty();
    // A close before any byte arrived is the only way to get here unanswered.
    if (!result.Answered) result.Error = TPmsClient::tr("服务器未应答就关闭了连接");
    return result;
}
