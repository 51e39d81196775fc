// Reading a request document: its first element, attributes by name
// regardless of case, children by position.
#include "platform/Errors.h"
#include "platform/RequestFraming.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

// The XML declaration, comments and whitespace before the root are skipped, and a comment after
// the root's end does not disturb it; each text yields the same root.
TEST(RequestFraming, RootIsTheFirstElement)
{
    const char* texts[] = {
        "<DoorRequest type=\"IssueCard\"><a/></DoorRequest>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DoorRequest type=\"IssueCard\"/>",
        "<?xml version=\"1.0\"?><!-- from the PMS --><DoorRequest type=\"IssueCard\"/>",
        "  \r\n<!-- a --> <!-- b -->\n<DoorRequest type=\"IssueCard\"></DoorRequest>\n<!-- after -->",
    };
    for (const char* text : texts) {
        pugi::xml_document document;
        const pugi::xml_node root = LoadRequest(document, QString::fromUtf8(text));
        EXPECT_STREQ(root.name(), "DoorRequest") << text;
        EXPECT_EQ(AttributeValue(root, "type"), QStringLiteral("IssueCard")) << text;
    }
}

TEST(RequestFraming, TextWithoutElementIsRefused)
{
    // Each text either holds no element at all or is not well-formed XML (an unclosed tag, a
    // mismatched end tag, an unterminated attribute value), and each must throw ERequestError.
    const char* texts[] = {
        "",
        "   ",
        "<?xml version=\"1.0\"?>",
        "<?xml version=\"1.0\"?><!-- nothing else -->",
        "<open>",
        "<a></b>",
        "<a x=\"1></a>",
    };
    for (const char* text : texts) {
        pugi::xml_document document;
        EXPECT_THROW(LoadRequest(document, QString::fromUtf8(text)), ERequestError) << text;
    }
}

TEST(RequestFraming, AttributeNameIgnoresCase)
{
    pugi::xml_document document;
    // Attribute names are matched regardless of case, and entity references in the values come
    // back decoded.
    const pugi::xml_node root =
        LoadRequest(document, QStringLiteral("<R TYPE=\"ReadCard\" Other=\"门 &amp; 锁\" empty=\"\"/>"));
    EXPECT_EQ(AttributeValue(root, "type"), QStringLiteral("ReadCard"));
    EXPECT_EQ(AttributeValue(root, "Type"), QStringLiteral("ReadCard"));
    EXPECT_EQ(AttributeValue(root, "other"), QStringLiteral("门 & 锁"));
    // An empty attribute and a missing one both read as an empty QString, so a caller cannot tell
    // them apart.
    EXPECT_EQ(AttributeValue(root, "empty"), QString());
    EXPECT_EQ(AttributeValue(root, "missing"), QString());
    // Only the name's case is ignored, not the rest of the name.
    EXPECT_EQ(AttributeValue(root, "typ"), QString());
}

TEST(RequestFraming, ChildrenByPositionCountElementsOnly)
{
    pugi::xml_document document;
    // Text, comments and whitespace between the elements are not counted, so the four elements sit
    // at positions 0 to 3. Entity and numeric character references are decoded, and CDATA comes
    // back as its raw content.
    const pugi::xml_node root = LoadRequest(document, QStringLiteral(
        "<R>text before<!-- c0 --><First>1</First>\n  <!-- c1 -->"
        "<Second>&lt;b&gt; &amp; &#x95E8;&#38145; &quot;q&quot;</Second>tail"
        "<Third/><Fourth><![CDATA[<raw>]]></Fourth></R>"));

    const struct {
        int Position;
        const char* Name;
        QString Text;
    } cases[] = {
        {0, "First", QStringLiteral("1")},
        {1, "Second", QStringLiteral("<b> & 门锁 \"q\"")},
        {2, "Third", QString()},
        {3, "Fourth", QStringLiteral("<raw>")},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(ChildElement(root, c.Position).name(), c.Name) << c.Position;
        EXPECT_TRUE(HasChildElement(root, c.Position)) << c.Position;
        EXPECT_EQ(ChildText(root, c.Position), c.Text) << c.Position;
    }
    EXPECT_FALSE(HasChildElement(root, 4));
    // A negative position gives a null node, which converts to false.
    EXPECT_FALSE(ChildElement(root, -1));
    // Unlike ChildElement, ChildText throws for a position past the last element, and its message
    // carries that position.
    try {
        ChildText(root, 4);
        ADD_FAILURE() << "no error for a missing child";
    } catch (const ERequestError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (4)"));
    }
}

TEST(RequestFraming, GrandchildrenAreNotChildren)
{
    pugi::xml_document document;
    const pugi::xml_node root =
        LoadRequest(document, QStringLiteral("<R><A><Inner>x</Inner></A><B>y</B></R>"));
    // Inner is nested inside A, so it is not counted; B is the second direct child, at position 1.
    EXPECT_STREQ(ChildElement(root, 1).name(), "B");
    EXPECT_EQ(ChildText(root, 1), QStringLiteral("y"));
    EXPECT_FALSE(HasChildElement(root, 2));
}

TEST(RequestFraming, MessagesLongerThan4KBAreLoggedByTheirFirst4KBAndTheirLength)
{
    const QString head = QStringLiteral("收到消息: \r\n");
    const QString exact(4096, QLatin1Char('a'));
    // At exactly 4096 UTF-8 bytes the text is logged whole, with no note; one byte more adds the
    // note giving the total, 4097.
    EXPECT_EQ(ReceivedMessageLogText(exact), head + exact);
    EXPECT_EQ(ReceivedMessageLogText(exact + QLatin1Char('b')),
              head + exact + QStringLiteral("\r\n(消息共4097字节,只记前4096字节)"));
    // A character that would straddle the limit (3 bytes in UTF-8) is left out whole.
    const QString straddling = QString(4095, QLatin1Char('a')) + QStringLiteral("中中");
    // 4095 one-byte characters plus two three-byte ones make 4101 bytes. The first wide character
    // would take bytes 4096 to 4098, past the limit, so both are dropped and 4095 characters
    // remain.
    EXPECT_EQ(ReceivedMessageLogText(straddling),
              head + QString(4095, QLatin1Char('a')) + QStringLiteral("\r\n(消息共4101字节,只记前4096字节)"));
}

TEST(RequestFraming, BytesThatAreNotUtf8AreLoggedByTheirLengthAndFirst32BytesInHex)
{
    const QString head = QStringLiteral("收到消息: \r\n");
    // With no text, the raw bytes are reported instead: four here, all shown in hex because there
    // are fewer than 32.
    EXPECT_EQ(ReceivedMessageLogText(QString(), QByteArray("<a>\xff")),
              head + QStringLiteral("(不是有效的UTF-8文本,共4字节,前4字节为 3c 61 3e ff)"));
    const QByteArray truncated = QByteArray(40, 'a') + "\xe4\xb8"; // half of a character at the end
    // 40 bytes plus the two bytes of the broken character make 42; only the first 32 are shown, as
    // space-separated hex.
    EXPECT_EQ(ReceivedMessageLogText(QString(), truncated),
              head + QStringLiteral("(不是有效的UTF-8文本,共42字节,前32字节为 ") + QString::fromLatin1(QByteArray(32, 'a').toHex(' '))
                  + QStringLiteral(")"));
    // Text, and bytes that are its UTF-8, keep the line as it was.
    EXPECT_EQ(ReceivedMessageLogText(QStringLiteral("<a>门</a>"), QStringLiteral("<a>门</a>").toUtf8()),
              head + QStringLiteral("<a>门</a>"));
}
