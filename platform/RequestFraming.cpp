/*
 * Shared helpers that log, parse and answer one request. A handler logs what arrived with
 * ReceivedMessageLogText, parses it with LoadRequest, reads fields by position through
 * ChildElement and ChildText, and builds its reply with XmlElement. SendAnswer then writes the
 * reply with its closing zero byte. The nodes handed out point into the pugi document given to
 * LoadRequest, so that document must outlive them.
 */
#include "platform/RequestFraming.h"

#include "platform/Errors.h"
#include "platform/Listener.h"
#include "platform/TextCodec.h"

#include <algorithm>

#include <strings.h>

QString ReceivedMessageLogText(const QString& message, const QByteArray& received)
{
    const QString head = QStringLiteral("收到消息: \r\n");
    // This check comes before the length cut, so bytes that are not UTF-8 are always logged as hex
    // and never as message text.
    if (!received.isEmpty() && !IsUtf8(received)) {
        return head + QStringLiteral("(不是有效的UTF-8文本,共%1字节,前%2字节为 %3)")
                          .arg(received.size())
                          .arg(std::min<qsizetype>(received.size(), MaxLoggedHexBytes))
                          .arg(QString::fromLatin1(received.left(MaxLoggedHexBytes).toHex(' ')));
    }
    const QByteArray utf8 = message.toUtf8();
    if (utf8.size() <= MaxLoggedMessageBytes) return head + message;
    // Cut before a character, never inside one.
    qsizetype cut = MaxLoggedMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80) --cut;
    return head + QString::fromUtf8(utf8.left(cut))
        + QStringLiteral("\r\n(消息共%1字节,只记前%2字节)").arg(utf8.size()).arg(MaxLoggedMessageBytes);
}

pugi::xml_node LoadRequest(pugi::xml_document& document, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    const pugi::xml_parse_result parsed =
        document.load_buffer(utf8.constData(), std::size_t(utf8.size()), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        throw ERequestError(QStringLiteral("XML parse error: %1 at offset %2")
                                .arg(QString::fromUtf8(parsed.description()))
                                .arg(parsed.offset));
    }
    // Takes the first child that is an element, passing over any other kind of node at the top
    // level.
    const pugi::xml_node root = document.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    if (!root) {
        throw ERequestError(QStringLiteral("XML document has no root element"));
    }
    return root;
}

QString AttributeValue(const pugi::xml_node& element, const char* name)
{
    for (const pugi::xml_attribute& a : element.attributes()) {
        // strcasecmp compares with ASCII case rules, so "Type" and "TYPE" both match; when several
        // attributes differ only in case, the first one wins.
        if (strcasecmp(a.name(), name) == 0) {
            return QString::fromUtf8(a.value());
        }
    }
    return QString();
}

pugi::xml_node ChildElement(const pugi::xml_node& element, int position)
{
    int index = 0;
    for (const pugi::xml_node& child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        if (index++ == position) return child;
    }
    return pugi::xml_node();
}

bool HasChildElement(const pugi::xml_node& element, int position)
{
    return bool(ChildElement(element, position));
}

QString ChildText(const pugi::xml_node& element, int position)
{
    const pugi::xml_node child = ChildElement(element, position);
    if (!child) {
        throw ERequestError(QStringLiteral("List index out of bounds (%1)").arg(position));
    }
    return QString::fromUtf8(child.text().get());
}

QString XmlElement(const char* name, const QString& value)
{
    const QString tag = QString::fromLatin1(name);
    return QLatin1Char('<') + tag + QLatin1Char('>') + value + QStringLiteral("</") + tag + QLatin1Char('>');
}

void SendAnswer(TConnection& connection, const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The zero byte ends the answer just as it ends the request, and the peer reads up to it.
    bytes.append('\0');
    try {
        connection.Write(bytes);
    } catch (const std::exception&) {
        // Ignored: the answer's reader has gone.
    }
}
