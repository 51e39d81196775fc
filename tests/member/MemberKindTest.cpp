// The member-card interface kind: requests over TCP through the real listener
// of the main window, against a member-card device written here.

#include "member/BaseMemberUnit.h"
#include "member/MemberMessageHandlerUnit.h"
#include "member/MemberTestFormUnit.h"
#include "platform/MessageBox.h"
#include "window/MainFormUnit.h"
#include "service/InterfaceKindUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include "FileContents.h"
#include "KindWindow.h"
#include "QStringPrinter.h"
#include "TcpClient.h"
#include "TestMember.h"
#include "TestSupport.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Children are named C0, C1, ... in list order, so a position in the list is the child index the
// handler reads; type "X" with {"a","b"} gives <Member type="X"><C0>a</C0><C1>b</C1></Member>
// after the declaration. Values go in raw, which lets a test put entities in them.
QString Request(const QString& type, const QStringList& children)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Member type=\"%1\">").arg(type);
    for (int i = 0; i < children.size(); ++i) {
        xml += QStringLiteral("<C%1>%2</C%1>").arg(i).arg(children[i]);
    }
    return xml + QStringLiteral("</Member>");
}

// The eight answer elements in wire order: code, message, card number,
// expiry date, guest name, score, password.
QByteArray Answer(const QString& code, const QString& message, const QString& cardNo = QString(),
                  const QString& expireDate = QString(), const QString& guestName = QString(),
                  const QString& score = QString(), const QString& password = QString())
{
    // Every answer carries an empty RequestID and all the named elements, with the defaulted ones
    // left empty, so comparing whole answers also checks that unwanted fields stay blank.
    return Framed(QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>") + code
                  + QStringLiteral("</ResultCode><ResultMessage>") + message + QStringLiteral("</ResultMessage><CardNo>")
                  + cardNo + QStringLiteral("</CardNo><ExpireDate>") + expireDate
                  + QStringLiteral("</ExpireDate><GuestName>") + guestName + QStringLiteral("</GuestName><Score>") + score
                  + QStringLiteral("</Score><Password>") + password + QStringLiteral("</Password></DoorResponse>"));
}

// Each test gets a fresh folder, a device that records its calls, and a main window in member mode
// listening for requests.
class MemberKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Message boxes answer Ok by themselves, so no modal box blocks a test.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        MessageBox::ClearHistory();
        window.emplace(folder, MemberMode, nullptr, &device);
        // ASSERT stops the test at once if the listener is not on the configured member port,
        // since every Send connects to that port.
        ASSERT_EQ(window->Form().ListenerPort(), window->Settings().MemberPortNo);
        // Cleared again so that boxes raised while the window started do not count in a test's
        // history.
        MessageBox::ClearHistory();
    }
    void TearDown() override
    {
        // The window goes before the auto-answer is switched off, so a box raised while it closes
        // is still answered.
        window.reset();
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // The server takes its device when it is made: the window is made
    // again, in the same folder, with none.
    void RemoveDevice()
    {
        // The old window is destroyed first, so two windows never exist at once on the same
        // folder.
        window.reset();
        window.emplace(folder, MemberMode);
    }

    // Sends the message with a fresh log; gives the answer bytes.
    QByteArray Send(const QString& message)
    {
        // Removing the log first makes LogMessages show only what this one request wrote.
        QFile::remove(window->Log().FileName());
        // An empty result means the listener gave no answer, as the unanswered-type test relies
        // on.
        return Exchange(window->Form().ListenerPort(), Framed(message));
    }

    // The logged messages; a message spanning lines gives one entry a line.
    QStringList LogMessages() { return LogMessageLines(window->Log().FileName()); }

    // The log of one served request: the received message, then the outcome.
    QStringList Logged(const QString& message, const QString& outcome)
    {
        // One entry for the prefix line, one for the message itself, then the outcome text.
        return {QStringLiteral("收到消息: "), message, outcome};
    }

    TestFolder folder;
    TTestMember device;
    std::optional<TKindWindow> window;
};

TEST_F(MemberKindTest, WriteAnswersWithTheRequestsCardNumberEitherWay)
{
    // C0 never reaches the device: C1 is the card number, C2 to C4 are the three texts and C5 is
    // the channel, as the expected Write call shows.
    const QString message = Request(QStringLiteral("WriteMemberCard"),
                                    {QStringLiteral("ignored"), QStringLiteral("M-0001"), QStringLiteral("two"),
                                     QStringLiteral("three"), QStringLiteral("four"), QStringLiteral("11")});
    EXPECT_EQ(Send(message), Answer(QStringLiteral("200"), QStringLiteral("写卡成功"), QStringLiteral("M-0001")));
    EXPECT_EQ(LogMessages(), Logged(message, QStringLiteral("写卡成功,卡号为:M-0001")));

    // With the device refusing, the code turns to 500 but the answer still carries the request's
    // card number; the device was called both times.
    device.Result = false;
    EXPECT_EQ(Send(message), Answer(QStringLiteral("500"), QStringLiteral("写卡失败"), QStringLiteral("M-0001")));
    EXPECT_EQ(LogMessages(), Logged(message, QStringLiteral("写卡失败,卡号为:M-0001")));
    EXPECT_EQ(device.Calls, QStringList(2, QStringLiteral("Write(M-0001|two|three|four|11)")));
}

TEST_F(MemberKindTest, WriteChannelComesFromTheSixthChildOrIsMinusOne)
{
    // Five children fix the card number at "42"; each row adds or omits a sixth child to show how
    // the channel is read.
    const QStringList five{QString(), QStringLiteral("42"), QString(), QString(), QString()};
    // A number is used as given, a leading blank allowed (" 7" gives 7); a missing, empty or
    // non-numeric sixth child gives -1; a seventh child is ignored, so "-1","9" gives -1.
    const std::pair<QStringList, int> cases[] = {
        {five + QStringList{QStringLiteral("11")}, 11},
        {five, -1},
        {five + QStringList{QStringLiteral("abc")}, -1},
        {five + QStringList{QString()}, -1},
        {five + QStringList{QStringLiteral(" 7")}, 7},
        {five + QStringList{QStringLiteral("-1"), QStringLiteral("9")}, -1},
    };
    for (const auto& [children, channel] : cases) {
        SCOPED_TRACE(children.join(QLatin1Char(',')).toStdString());
        // Cleared every round so the check sees only this request's call.
        device.Calls.clear();
        EXPECT_EQ(Send(Request(QStringLiteral("WriteMemberCard"), children)),
                  Answer(QStringLiteral("200"), QStringLiteral("写卡成功"), QStringLiteral("42")));
        EXPECT_EQ(device.Calls, QStringList{QStringLiteral("Write(42||||%1)").arg(channel)});
    }
}

TEST_F(MemberKindTest, ReadAnswersWithTheCleanedCardNumberAndTheDevicesTexts)
{
    // Everything but ASCII letters and digits is dropped from the card number, so " 12-34 AB.c/9_z
    // " comes back as "1234ABc9z".
    device.CardNoOut = QStringLiteral(" 12-34 AB.c/9_z ");
    device.PasswordOut = QStringLiteral("pw&<1>");
    device.ExpireDateOut = QStringLiteral("2025-12-31");
    device.GuestNameOut = QStringLiteral("李四");
    device.ScoreOut = QStringLiteral("300");
    // For a read, C1 "1" gives flag true, and with no C2 the channel is -1.
    const QString message = Request(QStringLiteral("ReadMemberCard"), {QStringLiteral("x"), QStringLiteral("1")});
    // Values go in unchanged, "<" and "&" included; Password comes last.
    EXPECT_EQ(Send(message), Answer(QStringLiteral("200"), QStringLiteral("读卡成功"), QStringLiteral("1234ABc9z"),
                                    QStringLiteral("2025-12-31"), QStringLiteral("李四"), QStringLiteral("300"),
                                    QStringLiteral("pw&<1>")));
    // This log text uses a full-width comma and colon, unlike the write outcome's ASCII ones, so
    // the exact texts must stay as they are.
    EXPECT_EQ(LogMessages(), Logged(message, QStringLiteral("读卡成功，卡号为：1234ABc9z")));
    EXPECT_EQ(device.Calls, QStringList{QStringLiteral("Read(true|-1)")});
}

TEST_F(MemberKindTest, ReadFlagAndChannel)
{
    // Of these rows only C1 "1" gives true; "0", "2" and "-1" give false. A non-numeric C2 such as
    // "no" gives channel -1 without an error, while a non-numeric C1 fails the whole request, as
    // the unreadable-request test shows.
    const std::pair<QStringList, const char*> cases[] = {
        {{QString(), QStringLiteral("1"), QStringLiteral("11")}, "Read(true|11)"},
        {{QString(), QStringLiteral("0")}, "Read(false|-1)"},
        {{QString(), QStringLiteral("2"), QStringLiteral("no")}, "Read(false|-1)"},
        {{QString(), QStringLiteral("-1"), QStringLiteral("-1")}, "Read(false|-1)"},
    };
    for (const auto& [children, call] : cases) {
        SCOPED_TRACE(call);
        device.Calls.clear();
        Send(Request(QStringLiteral("ReadMemberCard"), children));
        EXPECT_EQ(device.Calls, QStringList{QString::fromUtf8(call)});
    }
}

TEST_F(MemberKindTest, ReadWithUnsetOutputsOrRefusedAnswersEmptyFields)
{
    // A device that sets only the card number: the other texts read as empty.
    device.CardNoOut = QStringLiteral("77");
    EXPECT_EQ(Send(Request(QStringLiteral("ReadMemberCard"), {QString(), QStringLiteral("1")})),
              Answer(QStringLiteral("200"), QStringLiteral("读卡成功"), QStringLiteral("77")));

    // A refusal answers nothing but the result, whatever the device left.
    device.Result = false;
    // Set so the check shows a refused read leaves the device's password out of the answer.
    device.PasswordOut = QStringLiteral("secret");
    const QString message = Request(QStringLiteral("ReadMemberCard"), {QString(), QStringLiteral("1")});
    EXPECT_EQ(Send(message), Answer(QStringLiteral("500"), QStringLiteral("读卡失败")));
    EXPECT_EQ(LogMessages(), Logged(message, QStringLiteral("读卡失败")));
}

TEST_F(MemberKindTest, WithoutDeviceEveryKnownRequestFails)
{
    // The window is rebuilt with no device; both request types still get their failure answers,
    // and the write answer still carries C1 as its card number.
    RemoveDevice();
    const QStringList write{QString(), QStringLiteral("5"), QString(), QString(), QString()};
    EXPECT_EQ(Send(Request(QStringLiteral("WriteMemberCard"), write)),
              Answer(QStringLiteral("500"), QStringLiteral("写卡失败"), QStringLiteral("5")));
    EXPECT_EQ(LogMessages().last(), QStringLiteral("写卡失败,卡号为:5"));
    EXPECT_EQ(Send(Request(QStringLiteral("ReadMemberCard"), {QString(), QStringLiteral("1")})),
              Answer(QStringLiteral("500"), QStringLiteral("读卡失败")));
    // The detached device object still exists, so its empty Calls shows neither request reached
    // it.
    EXPECT_TRUE(device.Calls.isEmpty());
}

TEST_F(MemberKindTest, TypeIsTrimmedCaseSensitiveAndOtherTypesGoUnanswered)
{
    const QStringList read{QString(), QStringLiteral("1")};
    // Whitespace around the type attribute is trimmed, so this request is served as a read.
    EXPECT_EQ(Send(Request(QStringLiteral(" \tReadMemberCard \n"), read)),
              Answer(QStringLiteral("200"), QStringLiteral("读卡成功")));

    // A lowercase type, an unknown type and a message with no type attribute all go unanswered:
    // the log holds only the received message, and the device is never called.
    const QString unanswered[] = {Request(QStringLiteral("readmembercard"), read),
                                  Request(QStringLiteral("ReadCard"), read), QStringLiteral("<Member><a>1</a></Member>")};
    for (const QString& message : unanswered) {
        SCOPED_TRACE(message.toStdString());
        EXPECT_TRUE(Send(message).isEmpty());
        EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("收到消息: "), message}));
    }
    // The one recorded read is the trimmed request; none of the unanswered ones reached the
    // device.
    EXPECT_EQ(device.Calls, QStringList{QStringLiteral("Read(true|-1)")});
}

// A request that cannot be read is never dropped without a word: the log
// says why, and a request of a known type gets its failure answer.
TEST_F(MemberKindTest, UnreadableRequestsAreAnsweredAsFailuresWhereTheTypeIsKnown)
{
    // Four children are C0 to C3, one short of the C4 a write needs, hence "out of bounds (4)".
    const QStringList four{QString(), QStringLiteral("1"), QString(), QString()};
    const QByteArray writeFailed = Answer(QStringLiteral("500"), QStringLiteral("写卡失败"));
    const QByteArray readFailed = Answer(QStringLiteral("500"), QStringLiteral("读卡失败"));
    // Each reason is the logged text after the error prefix; an XML offset here is the message's
    // length, e.g. "not xml" fails at 7, and 37 is the length of the declaration plus the comment.
    // A list index names the first child that is missing.
    const struct {
        QString message;
        QByteArray answer;
        QString reason;
    } cases[] = {
        {QString(), QByteArray(), QStringLiteral("XML parse error: No document element found at offset 0")},
        {QStringLiteral("not xml"), QByteArray(), QStringLiteral("XML parse error: No document element found at offset 7")},
        {QStringLiteral("<?xml version=\"1.0\"?><!-- nothing -->"), QByteArray(),
         QStringLiteral("XML parse error: No document element found at offset 37")},
        {Request(QStringLiteral("WriteMemberCard"), four), writeFailed, QStringLiteral("List index out of bounds (4)")},
        {Request(QStringLiteral("WriteMemberCard"), {}), writeFailed, QStringLiteral("List index out of bounds (0)")},
        {Request(QStringLiteral("ReadMemberCard"), {QString()}), readFailed, QStringLiteral("List index out of bounds (1)")},
        {Request(QStringLiteral("ReadMemberCard"), {QString(), QStringLiteral("yes")}), readFailed,
         QStringLiteral("'yes' is not a valid integer value")},
        {Request(QStringLiteral("ReadMemberCard"), {QString(), QString()}), readFailed,
         QStringLiteral("'' is not a valid integer value")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(Send(c.message), c.answer);
        QStringList expected{QStringLiteral("收到消息: ")};
        // An empty message adds no line of its own, so the error line follows the prefix directly.
        if (!c.message.isEmpty()) expected << c.message;
        expected << QStringLiteral("处理请求出错: ") + c.reason;
        EXPECT_EQ(LogMessages(), expected);
    }
    // No failing request reaches the device, so these errors are raised before any device call.
    EXPECT_TRUE(device.Calls.isEmpty());
}

TEST_F(MemberKindTest, EntitiesAreResolvedAndValuesInsertedUnchanged)
{
    // Entities in child text are decoded first: "A&amp;B&lt;1" reaches the device as A&B<1, and
    // &#x4E2D; as 中.
    const QStringList children{QString(), QStringLiteral("A&amp;B&lt;1"), QStringLiteral("&#x4E2D;"), QString(), QString()};
    // The decoded card number goes back into the answer as it is, not escaped again.
    EXPECT_EQ(Send(Request(QStringLiteral("WriteMemberCard"), children)),
              Answer(QStringLiteral("200"), QStringLiteral("写卡成功"), QStringLiteral("A&B<1")));
    EXPECT_EQ(device.Calls, QStringList{QStringLiteral("Write(A&B<1|中|||-1)")});
}

TEST(MemberCardNo, CleaningKeepsAsciiLettersAndDigitsInOrder)
{
    // Spaces, hyphens, commas and tabs all go, leaving 12345678.
    EXPECT_EQ(CleanMemberCardNo(QStringLiteral("12 34-56,7\t8")), QStringLiteral("12345678"));
    EXPECT_EQ(CleanMemberCardNo(QStringLiteral("aZ09")), QStringLiteral("aZ09"));
    EXPECT_EQ(CleanMemberCardNo(QStringLiteral("卡１２x")), QStringLiteral("x")); // full-width digits are not ASCII
    EXPECT_EQ(CleanMemberCardNo(QString()), QString());
}

TEST(MemberDeviceContract, DefaultsAreHarmless)
{
    // With the base class alone, the calls without results return without throwing, the bool calls
    // give false, and a read leaves its outputs alone.
    TBaseMember device;
    device.ShowOptions();
    device.Reserved();
    device.Beep();
    EXPECT_FALSE(device.Open());
    EXPECT_FALSE(device.Close());
    EXPECT_FALSE(device.WriteMemberCard(QStringLiteral("1"), QString(), QString(), QString(), -1));
    // cardNo starts as "keep" so the check below shows the default read writes nothing to it.
    QString cardNo = QStringLiteral("keep"), password, expireDate, guestName, score;
    EXPECT_FALSE(device.ReadMemberCard(true, cardNo, password, expireDate, guestName, score, 11));
    EXPECT_EQ(cardNo, QStringLiteral("keep"));
}

TEST_F(MemberKindTest, OptionAndTestActionsReachTheDevice)
{
    // The options action asks for a password: a wrong one leaves the device uncalled, "admin"
    // reaches ShowOptions.
    TriggerWithPassword(&window->Form(), "OptionAction", QStringLiteral("wrong"));
    EXPECT_TRUE(device.Calls.isEmpty());
    TriggerWithPassword(&window->Form(), "OptionAction", QStringLiteral("admin"));
    EXPECT_EQ(device.Calls, QStringList{QStringLiteral("ShowOptions")});

    // Test opens the member test window, no password asked.
    bool sawWindow = false;
    // Runs once the test window opens modally: records its type, clicks Beep and rejects the
    // dialog so trigger() below can return.
    AnswerNextModal([&](QWidget* modal) {
        sawWindow = qobject_cast<TMemberTestForm*>(modal) != nullptr;
        Child<QPushButton>(modal, "beepBtn")->click();
        qobject_cast<QDialog*>(modal)->reject();
    });
    Child<QAction>(&window->Form(), "TestAction")->trigger();
    EXPECT_TRUE(sawWindow);
    EXPECT_EQ(device.Calls.last(), QStringLiteral("Beep"));

    // Without a device neither action does anything.
    RemoveDevice();
    device.Calls.clear();
    Child<QAction>(&window->Form(), "TestAction")->trigger();
    TriggerWithPassword(&window->Form(), "OptionAction", QStringLiteral("admin"));
    EXPECT_TRUE(device.Calls.isEmpty());
}

} // namespace
