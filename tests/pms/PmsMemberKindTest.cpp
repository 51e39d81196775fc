// keystel-pms against the member-card kind's real handler (a main window of
// that kind listening in this process, with a recording device): the
// requests the tool builds are read as the handler expects them.

#include "member/BaseMemberUnit.h"
#include "platform/MessageBox.h"
#include "service/InterfaceKindUnit.h"
#include "settings/SysOptionUnit.h"

#include "KindWindow.h"
#include "TestSupport.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Records what the handler passed; reads back a card whose texts hold
// characters that XML would escape.
class TRecordingMember : public TBaseMember {
public:
    bool WriteMemberCard(const QString& CardNo, const QString& Text2, const QString& Text3, const QString& Text4,
                         int Channel) override
    {
        Written = {CardNo, Text2, Text3, Text4, QString::number(Channel)};
        return true;
    }
    bool ReadMemberCard(bool Flag, QString& CardNo, QString& Password, QString& ExpireDate, QString& GuestName,
                        QString& Score, int Channel) override
    {
        ReadFlag = Flag;
        ReadChannel = Channel;
        CardNo = QStringLiteral("M-0042");
        Password = QStringLiteral("p&w");
        ExpireDate = QStringLiteral("2030-01-01");
        GuestName = QStringLiteral("Tom <VIP>");
        Score = QStringLiteral("10");
        return true;
    }

    QStringList Written;
    bool ReadFlag = false;
    int ReadChannel = 0;
};

class PmsMemberKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        window.emplace(folder, MemberMode, nullptr, &device);
        ASSERT_NE(window->Form().ListenerPort(), 0);
    }
    void TearDown() override
    {
        window.reset();
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // Runs keystel-pms on the window's port; its exit code and output lines.
    std::pair<int, QStringList> Pms(const QStringList& args)
    {
        QProcess tool;
        tool.start(BuiltFile(QStringLiteral("keystel-pms")),
                   QStringList{QStringLiteral("--port"), QString::number(window->Form().ListenerPort())} + args);
        EXPECT_TRUE(tool.waitForFinished(30000));
        return {tool.exitCode(),
                QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)};
    }

    TestFolder folder;
    TRecordingMember device;
    std::optional<TKindWindow> window;
};

TEST_F(PmsMemberKindTest, WriteReachesTheDeviceWithEveryTextAndTheChannel)
{
    const auto [status, lines] = Pms({QStringLiteral("member-write"), QStringLiteral("--card"), QStringLiteral("A&1"),
                                      QStringLiteral("--text2"), QStringLiteral("<two>"), QStringLiteral("--text4"),
                                      QStringLiteral("four"), QStringLiteral("--channel"), QStringLiteral("11")});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(device.Written, (QStringList{QStringLiteral("A&1"), QStringLiteral("<two>"), QString(),
                                           QStringLiteral("four"), QStringLiteral("11")}));
    ASSERT_EQ(lines.size(), 1); // no card number line after a write
    EXPECT_TRUE(lines.first().contains(QStringLiteral("<CardNo>A&1</CardNo>")));

    Pms({QStringLiteral("member-write"), QStringLiteral("--card"), QStringLiteral("7")});
    EXPECT_EQ(device.Written.value(4), QStringLiteral("-1")); // no channel sent
}

TEST_F(PmsMemberKindTest, ReadPrintsTheCleanedCardNumberLast)
{
    const auto [status, lines] =
        Pms({QStringLiteral("member-read"), QStringLiteral("--flag"), QStringLiteral("1"), QStringLiteral("--channel"),
             QStringLiteral("11")});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(device.ReadFlag);
    EXPECT_EQ(device.ReadChannel, 11);
    ASSERT_EQ(lines.size(), 2);
    // The answer carries the device's texts unescaped, and is still read.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("<GuestName>Tom <VIP></GuestName>")));
    EXPECT_EQ(lines.last(), QStringLiteral("M0042"));

    Pms({QStringLiteral("member-read")});
    EXPECT_FALSE(device.ReadFlag);
    EXPECT_EQ(device.ReadChannel, -1);
}

} // namespace
