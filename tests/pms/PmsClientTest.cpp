// The request builders and answer reading of keystel-pms.

#include "pms/PmsClientUnit.h"

#include <QStringList>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The root's type and its children's texts in document order, as the server
// reads them by position; fails the test when the text is not well-formed.
struct TParsed {
    // The root element's type attribute; empty when the root has none.
    QString Type;
    // The text of each direct child of the root, one entry per child, in order.
    QStringList Children;
};

// Tracks depth to tell the root from its children. readElementText reads a child up to its own end
// tag, so the loop never sees that end tag and lowers depth at once. By default it also raises an
// error on a nested element, so a child with children fails the check below.
TParsed Parse(const QByteArray& xml)
{
    TParsed parsed;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (++depth == 1) parsed.Type = reader.attributes().value(QStringLiteral("type")).toString();
            if (depth == 2) parsed.Children << reader.readElementText(), --depth;
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // Any error in the XML, including text cut short, fails the test and shows the whole text.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " in " << xml.toStdString();
    return parsed;
}

TEST(PmsRequest, IssueCardCarriesTheFieldsAtTheirPositionsEscapedAsTyped)
{
    TIssueCardFields fields;
    fields.RegisterId = QStringLiteral("R<1>");
    fields.Building = QStringLiteral("01");
    fields.Floor = QStringLiteral("02");
    fields.Room = QStringLiteral("03");
    fields.GuestName = QStringLiteral("Smith & Sons \"Ltd\" <VIP> 李四 O'Hara");
    fields.CheckInDate = QStringLiteral("2026-12-17");
    fields.CheckInTime = QStringLiteral("14:00");
    fields.CheckOutDate = QStringLiteral("2026-12-19");
    fields.CheckOutTime = QStringLiteral("12:00:00");
    fields.IsCopy = true;

    const QByteArray xml = IssueCardRequest(fields);
    const TParsed parsed = Parse(xml);
    EXPECT_EQ(parsed.Type, QStringLiteral("IssueCard"));
    // There are eleven positions: the first is left empty, then come the fields in order, with
    // IsCopy as "1". The guest name reads back exactly as set once unescaped.
    const QStringList expected = {QString(), fields.RegisterId, QStringLiteral("01"), QStringLiteral("02"),
                                  QStringLiteral("03"), fields.GuestName, QStringLiteral("2026-12-17"),
                                  QStringLiteral("14:00"), QStringLiteral("2026-12-19"), QStringLiteral("12:00:00"),
                                  QStringLiteral("1")};
    EXPECT_EQ(parsed.Children, expected);
    // In the raw bytes the ampersand must appear as &amp;, not bare.
    EXPECT_TRUE(xml.contains("Smith &amp; Sons")) << xml.toStdString();

    fields.IsCopy = false;
    // IsCopy false becomes "0" at position 10; value() yields an empty string if that position is
    // missing, so a short list still fails.
    EXPECT_EQ(Parse(IssueCardRequest(fields)).Children.value(10), QStringLiteral("0"));
}

TEST(PmsRequest, ReadAndEraseNameTheirType)
{
    EXPECT_EQ(Parse(ReadCardRequest()).Type, QStringLiteral("ReadCard"));
    EXPECT_EQ(Parse(EraseCardRequest()).Type, QStringLiteral("EraseCard"));
    // A read request is the root alone, with no child elements.
    EXPECT_TRUE(Parse(ReadCardRequest()).Children.isEmpty());
}

TEST(PmsRequest, MemberRequestsPutTheChannelLastOnlyWhenGiven)
{
    TParsed write = Parse(WriteMemberCardRequest(QStringLiteral("M&1"), QStringLiteral("a"), QString(),
                                                 QStringLiteral("<d>"), 11));
    EXPECT_EQ(write.Type, QStringLiteral("WriteMemberCard"));
    // The channel, 11, comes last as text; the empty third argument still takes its own, empty,
    // position.
    EXPECT_EQ(write.Children, (QStringList{QString(), QStringLiteral("M&1"), QStringLiteral("a"), QString(),
                                           QStringLiteral("<d>"), QStringLiteral("11")}));
    // Without a channel, only the five leading positions remain.
    EXPECT_EQ(Parse(WriteMemberCardRequest(QStringLiteral("9"), {}, {}, {}, std::nullopt)).Children.size(), 5);

    TParsed read = Parse(ReadMemberCardRequest(1, -1));
    EXPECT_EQ(read.Type, QStringLiteral("ReadMemberCard"));
    // The two numbers are written as decimal text, -1 with its sign; leaving out the channel
    // leaves two positions.
    EXPECT_EQ(read.Children, (QStringList{QString(), QStringLiteral("1"), QStringLiteral("-1")}));
    EXPECT_EQ(Parse(ReadMemberCardRequest(0, std::nullopt)).Children.size(), 2);

    EXPECT_FALSE(Parse(PoliceRequest()).Type.isEmpty());
}

TEST(PmsRequest, ControlCharactersThatXmlCannotHoldAreRefused)
{
    // Code point 1 cannot appear in XML 1.0 text, so escaping it throws; tab and newline are
    // allowed and pass unchanged.
    EXPECT_THROW(XmlEscaped(QStringLiteral("a\x01b")), std::invalid_argument);
    EXPECT_EQ(XmlEscaped(QStringLiteral("a\tb\nc")), QStringLiteral("a\tb\nc"));
    TIssueCardFields fields;
    fields.GuestName = QString(QChar(0x1B));
    // The same refusal reaches a whole request through any field, here an escape character given
    // as the guest name.
    EXPECT_THROW(IssueCardRequest(fields), std::invalid_argument);
}

TEST(PmsAnswer, ResultCodeGivesTheExitStatus)
{
    // Result code 200 gives 0 and 500 gives 1. Any other code, or an answer whose code cannot be
    // read, gives 2, while a police answer gives 0 with or without content.
    const struct {
        const char* answer;
        int status;
    } cases[] = {
        {"<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode><ResultMessage>读卡成功</ResultMessage>"
         "<CardNo>123456</CardNo></DoorResponse>", 0},
        {"<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败</ResultMessage>"
         "<CardNo>0</CardNo></DoorResponse>", 1},
        {"<PoliceResponse></PoliceResponse>", 0},
        {"<DoorResponse><ResultCode>404</ResultCode></DoorResponse>", 2},
        {"<PoliceResponse><Guest><RoomNo>301</RoomNo></Guest></PoliceResponse>", 0},
        {"<DoorResponse><ResultCode>200", 2}, // cut short: no result code can be read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExitStatusOf(QString::fromUtf8(c.answer)), c.status) << c.answer;
    }
}

TEST(PmsAnswer, ElementsAreReadFromUnescapedAnswers)
{
    // Member answers carry the device's texts as they are, "<" and "&" included.
    const QString answer = QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                          "<CardNo>AB12</CardNo><GuestName>Tom & <Jerry></GuestName>"
                                          "<Password></Password></DoorResponse>");
    // The answer is not well-formed XML, yet its elements are still read, and their contents come
    // back as they stand, & and < included.
    EXPECT_EQ(AnswerElement(answer, QStringLiteral("CardNo")), QStringLiteral("AB12"));
    EXPECT_EQ(AnswerElement(answer, QStringLiteral("GuestName")), QStringLiteral("Tom & <Jerry>"));
    // An element that is present but empty gives an empty string; an absent one gives
    // std::nullopt, so the two can be told apart.
    EXPECT_EQ(AnswerElement(answer, QStringLiteral("Password")), QString());
    EXPECT_EQ(AnswerElement(answer, QStringLiteral("Score")), std::nullopt);
}

} // namespace
