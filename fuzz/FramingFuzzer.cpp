// The request framing: the bytes a peer sends, read off a real socket up to
// the zero byte, decoded and parsed as the handlers do.

#include "platform/Errors.h"
#include "platform/Listener.h"
#include "platform/RequestFraming.h"
#include "platform/TextCodec.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

// What a correct read gives: the bytes before the first zero byte, when
// there is one and at most the limit precede it.
bool Expected(const std::uint8_t* data, std::size_t size, QByteArray& message)
{
    const void* zero = std::memchr(data, 0, size);
    if (!zero) return false;
    const std::size_t length = std::size_t(static_cast<const std::uint8_t*>(zero) - data);
    if (length > MaxRequestBytes) return false;
    message = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    return true;
}

QByteArray ReadOffSocket(const std::uint8_t* data, std::size_t size, bool& read)
{
    int ends[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0);
    int buffer = 1 << 20; // the whole input fits: no writer thread needed
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    for (std::size_t sent = 0; sent < size;) {
        const ssize_t n = ::send(ends[1], data + sent, size - sent, 0);
        Check(n > 0);
        sent += std::size_t(n);
    }
    ::close(ends[1]);
    TConnection connection(ends[0]);
    read = false;
    try {
        const QByteArray message = connection.ReadMessage(MaxRequestBytes);
        read = true;
        return message;
    } catch (const EKeystelError&) {
        return QByteArray();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray expected;
    const bool complete = Expected(data, size, expected);
    bool read = false;
    const QByteArray message = ReadOffSocket(data, size, read);
    Check(read == complete);
    Check(message == expected);

    const QString text = DecodeUtf8OrEmpty(message);
    pugi::xml_document document;
    try {
        const pugi::xml_node root = LoadRequest(document, text);
        AttributeValue(root, "type");
        for (int position = 0; position < 12; ++position) {
            Check(HasChildElement(root, position) == bool(ChildElement(root, position)));
            try {
                ChildText(root, position);
                Check(HasChildElement(root, position));
            } catch (const ERequestError&) {
                Check(!HasChildElement(root, position));
            }
        }
        XmlElement("Result", text);
    } catch (const ERequestError&) {
        // Not XML, or no element: the handler gives no answer.
    }
    return 0;
}
