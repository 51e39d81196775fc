#pragma once
// The request and answer framing shared by every interface kind: one XML
// request per connection, read by position, and one answer written as UTF-8
// followed by a single zero byte.

#include <QString>
#include <pugixml.hpp>

class TConnection;

// At most this many bytes may precede the request's zero byte.
constexpr std::size_t MaxRequestBytes = 16384;

// The log's line for a received message: "收到消息: ", a line break and the
// message. A message longer than 4 KB (as UTF-8) is logged by its first 4 KB
// and its length: a flood of long requests must not fill the disk.
// `received`: the message's bytes as read, when known. Bytes that are not
// UTF-8 reach the handler as empty text; they are logged by their length
// and their first 32 bytes in hexadecimal, so the line says what came.
constexpr int MaxLoggedMessageBytes = 4096;
constexpr int MaxLoggedHexBytes = 32;
QString ReceivedMessageLogText(const QString& message, const QByteArray& received = QByteArray());

// Parses the text into the document and gives its first top-level element.
// Throws ERequestError for text that is not XML or holds no element.
pugi::xml_node LoadRequest(pugi::xml_document& document, const QString& text);

// The value of the attribute, found without regard to the letter case of its
// name; empty when the element has none.
QString AttributeValue(const pugi::xml_node& element, const char* name);

// The child element at the 0-based position, counting elements only; an
// empty node when there is none.
pugi::xml_node ChildElement(const pugi::xml_node& element, int position);
bool HasChildElement(const pugi::xml_node& element, int position);

// The text of the child element at the position, references resolved.
// Throws ERequestError when there is no such child.
QString ChildText(const pugi::xml_node& element, int position);

// "<name>value</name>": answers are joined from literal tags and values,
// with no escaping.
QString XmlElement(const char* name, const QString& value);

// Writes the answer text as UTF-8 plus one zero byte in one write. A failed
// write is swallowed: the peer has gone and there is nobody to tell.
void SendAnswer(TConnection& connection, const QString& text);
