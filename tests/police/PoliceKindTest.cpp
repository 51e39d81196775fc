// The police interface kind: requests over TCP through the real listener of
// the main window, against a police device written here.

#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "police/BasePoliceUnit.h"
#include "police/PoliceMessageHandlerUnit.h"
#include "window/MainFormUnit.h"
#include "service/InterfaceKindUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include "FileContents.h"
#include "KindWindow.h"
#include "QStringPrinter.h"
#include "TcpClient.h"
#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Gives the record it holds, or none; counts what it was asked.
class TTestPolice : public TBasePolice {
public:
    // The record GetGuest hands out; left empty it makes GetGuest return null, which is the
    // no-record path of the tests below.
    std::optional<TGuest> Guest;
    // Counts every lookup, whether it comes from a TCP message or from the test action, so tests
    // can check one lookup per request and that a window rebuilt without a device no longer
    // reaches this object.
    int GetGuestCalls = 0;
    int ShowOptionsCalls = 0;

    void ShowOptions() override { ++ShowOptionsCalls; }
    // Returns a pointer into Guest, valid only until Guest is reset or reassigned, or null when
    // Guest holds nothing.
    const TGuest* GetGuest() override
    {
        ++GetGuestCalls;
        return Guest ? &*Guest : nullptr;
    }
};

// A record with every field set, with & and < > in Address so the answer can be checked for
// carrying them unescaped.
TGuest SampleGuest()
{
    TGuest guest;
    guest.RoomNo = QStringLiteral("0801");
    guest.EnterTime = QStringLiteral("2024-05-01 14:00");
    guest.IdCardType = QStringLiteral("90"); // never answered
    guest.IdCardNo = QStringLiteral("110101199001011234");
    guest.Name = QStringLiteral("张三");
    guest.Nationality = QStringLiteral("汉");
    guest.GenderID = QStringLiteral("1");
    guest.Salutation = QStringLiteral("Mr"); // never answered
    guest.CountryCode = QStringLiteral("CHN");
    guest.ProvinceCode = QStringLiteral("11");
    guest.Address = QStringLiteral("A & B <Road> 5");
    guest.Birthday = QStringLiteral("19900101");
    return guest;
}

// The exact Guest element expected for SampleGuest: IdCardTypeID is 11 although the record says
// 90, and SalutationID is 2 because GenderID is 1, not taken from the record's Mr.
const char* const SampleGuestXml =
    "<Guest><RoomNo>0801</RoomNo><EnterTime>2024-05-01 14:00</EnterTime><IdCardTypeID>11</IdCardTypeID>"
    "<IdCardNo>110101199001011234</IdCardNo><Name>张三</Name><Nationality>汉</Nationality>"
    "<GenderID>1</GenderID><SalutationID>2</SalutationID><CountryCode>CHN</CountryCode>"
    "<ProvinceCode>11</ProvinceCode><Address>A & B <Road> 5</Address><Birthday>19900101</Birthday></Guest>";

class PoliceKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Message boxes are answered Ok automatically so no dialog blocks the test; the history is
        // cleared again once the window is made, so each test sees only the boxes it caused.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        MessageBox::ClearHistory();
        window.emplace(folder, PoliceMode, &device);
        // The window listens on the configured police port, not on a free port of its own
        // choosing.
        ASSERT_EQ(window->Form().ListenerPort(), window->Settings().PolicePortNo);
        MessageBox::ClearHistory();
    }
    void TearDown() override
    {
        // The window goes first, so any box shown while it shuts down still gets the automatic
        // answer.
        window.reset();
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // The server takes its device when it is made: the window is made
    // again, in the same folder, with none.
    void RemoveDevice()
    {
        // Only the window is rebuilt; the fixture's device object stays, so its counters keep
        // their values and show whether the new window still calls it.
        window.reset();
        window.emplace(folder, PoliceMode);
    }

    // Frames the text, sends it to the listener and returns the raw framed reply; the reply is
    // empty when the server closes the connection without answering.
    QByteArray Send(const QString& message) { return Exchange(window->Form().ListenerPort(), Framed(message)); }

    // The logged messages; a message spanning lines gives one entry a line.
    QStringList LogMessages() { return LogMessageLines(window->Log().FileName()); }

    TestFolder folder;
    TTestPolice device;
    std::optional<TKindWindow> window;
};

TEST_F(PoliceKindTest, AnswersEveryMessageWithTheGuestAndLogsBothSides)
{
    device.Guest = SampleGuest();
    const QString answer = QStringLiteral("<PoliceResponse>") + QString::fromUtf8(SampleGuestXml)
        + QStringLiteral("</PoliceResponse>");
    // The message is never parsed: XML, plain text and nothing at all alike.
    const QString messages[] = {QStringLiteral("<Request type=\"GetGuest\"/>"), QStringLiteral("not xml <at all"),
                                QString()};
    for (const QString& message : messages) {
        SCOPED_TRACE(message.toStdString());
        // The log file is removed each round so LogMessages holds only this exchange.
        QFile::remove(window->Log().FileName());
        EXPECT_EQ(Send(message), Framed(answer));
        QStringList expected{QStringLiteral("收到消息: ")};
        // An empty message adds no line of its own after the received header, so the expected list
        // has three entries in that case instead of four.
        if (!message.isEmpty()) expected << message;
        expected << QStringLiteral("返回结果: ") << answer;
        EXPECT_EQ(LogMessages(), expected);
    }
    // One lookup per message, three messages.
    EXPECT_EQ(device.GetGuestCalls, 3);
}

TEST_F(PoliceKindTest, WithoutRecordOrDeviceTheAnswerIsEmpty)
{
    const QByteArray empty = Framed(QStringLiteral("<PoliceResponse></PoliceResponse>"));
    EXPECT_EQ(Send(QStringLiteral("<a/>")), empty);
    // A device with no record is still asked once; mid(2) skips the received header and the
    // message line.
    EXPECT_EQ(device.GetGuestCalls, 1);
    EXPECT_EQ(LogMessages().mid(2), (QStringList{QStringLiteral("返回结果: "), QStringLiteral("<PoliceResponse></PoliceResponse>")}));

    RemoveDevice();
    EXPECT_EQ(Send(QStringLiteral("<a/>")), empty);
    // The count stays at 1: the rebuilt window answers the empty response without reaching the old
    // device.
    EXPECT_EQ(device.GetGuestCalls, 1);
}

// The police answer has no failure form: the connection closes unanswered,
// and the log says why.
TEST_F(PoliceKindTest, GenderThatIsNoIntegerClosesTheConnectionUnanswered)
{
    // None of these converts to an integer, so each one makes the log name the offending value
    // after the error prefix.
    for (const char* gender : {"x", "", "1.5"}) {
        SCOPED_TRACE(gender);
        QFile::remove(window->Log().FileName());
        // A fresh record each round, since the previous round changed its GenderID.
        device.Guest = SampleGuest();
        device.Guest->GenderID = QString::fromUtf8(gender);
        EXPECT_TRUE(Send(QStringLiteral("<a/>")).isEmpty());
        EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("收到消息: "), QStringLiteral("<a/>"),
                                              QStringLiteral("处理请求出错: '%1' is not a valid integer value")
                                                  .arg(QString::fromUtf8(gender))}));
    }
    // The server goes on serving.
    device.Guest->GenderID = QStringLiteral("0");
    // GenderID 0 gives SalutationID 1; the listener still answers after the three failed requests.
    EXPECT_TRUE(Send(QStringLiteral("<a/>")).contains("<GenderID>0</GenderID><SalutationID>1</SalutationID>"));
}

TEST(PoliceGuestToXml, SalutationFollowsGenderAndCardTypeIsAlways11)
{
    // SalutationID is GenderID plus one, computed without wrapping at 32 bits: 2147483647 gives
    // 2147483648, -2147483648 gives -2147483647 and -1 gives 0.
    const std::pair<const char*, const char*> cases[] = {{"0", "1"}, {"1", "2"}, {"2", "3"}, {"-1", "0"},
                                                          {"2147483647", "2147483648"}, {"-2147483648", "-2147483647"}};
    for (const auto& [gender, salutation] : cases) {
        TGuest guest = SampleGuest();
        guest.GenderID = QString::fromUtf8(gender);
        const QString xml = GuestToXml(guest);
        EXPECT_TRUE(xml.contains(QStringLiteral("<GenderID>%1</GenderID><SalutationID>%2</SalutationID>")
                                     .arg(QString::fromUtf8(gender), QString::fromUtf8(salutation))))
            << xml.toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("<IdCardTypeID>11</IdCardTypeID>")));
    }
    // A default record with only GenderID set: every other element is empty, IdCardTypeID is still
    // 11 and SalutationID is 6.
    TGuest empty;
    empty.GenderID = QStringLiteral("5");
    EXPECT_EQ(GuestToXml(empty),
              QStringLiteral("<Guest><RoomNo></RoomNo><EnterTime></EnterTime><IdCardTypeID>11</IdCardTypeID>"
                             "<IdCardNo></IdCardNo><Name></Name><Nationality></Nationality><GenderID>5</GenderID>"
                             "<SalutationID>6</SalutationID><CountryCode></CountryCode><ProvinceCode></ProvinceCode>"
                             "<Address></Address><Birthday></Birthday></Guest>"));

    empty.GenderID = QStringLiteral("male");
    try {
        // GuestToXml itself throws EConvertError; its message is the one the server logs behind
        // its prefix.
        GuestToXml(empty);
        ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'male' is not a valid integer value"));
    }
}

TEST(PoliceDeviceContract, DefaultsAreHarmless)
{
    // The base device does nothing on ShowOptions and has no record to give.
    TBasePolice device;
    device.ShowOptions();
    EXPECT_EQ(device.GetGuest(), nullptr);
}

TEST_F(PoliceKindTest, TestActionShowsTheGuestElementWithoutPassword)
{
    device.Guest = SampleGuest();
    // TestAction shows the bare Guest element, not wrapped in PoliceResponse, in a box without an
    // icon.
    Child<QAction>(&window->Form(), "TestAction")->trigger();
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Icon, QMessageBox::NoIcon);
    EXPECT_EQ(MessageBox::History()[0].Text, QString::fromUtf8(SampleGuestXml));
    EXPECT_EQ(MessageBox::History()[0].Title, QStringLiteral("澄枢Ovira公安接口"));

    // No record: the empty answer a PMS would get.
    device.Guest.reset();
    Child<QAction>(&window->Form(), "TestAction")->trigger();
    ASSERT_EQ(MessageBox::History().size(), 2u);
    EXPECT_EQ(MessageBox::History()[1].Text, QStringLiteral("<PoliceResponse></PoliceResponse>"));

    // A record that cannot be converted goes to the error display.
    device.Guest = SampleGuest();
    device.Guest->GenderID = QStringLiteral("x");
    // A record that fails conversion shows the bare error message in a critical box; the lookup
    // count of 3 is one per trigger.
    Child<QAction>(&window->Form(), "TestAction")->trigger();
    ASSERT_EQ(MessageBox::History().size(), 3u);
    EXPECT_EQ(MessageBox::History()[2].Icon, QMessageBox::Critical);
    EXPECT_EQ(MessageBox::History()[2].Text, QStringLiteral("'x' is not a valid integer value"));
    EXPECT_EQ(device.GetGuestCalls, 3);

    // Without a device nothing happens.
    RemoveDevice();
    // The history stays at three entries: no box is shown when there is no device.
    Child<QAction>(&window->Form(), "TestAction")->trigger();
    EXPECT_EQ(MessageBox::History().size(), 3u);
}

TEST_F(PoliceKindTest, OptionActionReachesTheDeviceAfterThePassword)
{
    // A wrong password leaves the device untouched; the second trigger with admin reaches
    // ShowOptions once.
    TriggerWithPassword(&window->Form(), "OptionAction", QStringLiteral("wrong"));
    EXPECT_EQ(device.ShowOptionsCalls, 0);
    TriggerWithPassword(&window->Form(), "OptionAction", QStringLiteral("admin"));
    EXPECT_EQ(device.ShowOptionsCalls, 1);
}

} // namespace
