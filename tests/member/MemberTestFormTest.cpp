// The member-card test window's buttons against a test device.

#include "member/BaseMemberUnit.h"
#include "member/MemberTestFormUnit.h"
#include "platform/MessageBox.h"

#include "TestMember.h"
#include "TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// Each test shows a fresh test window bound to a recording device, with boxes answering Ok by
// themselves.
class MemberTestFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        MessageBox::ClearHistory();
        form.show();
    }
    void TearDown() override
    {
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // Each helper finds a child widget by its object name.
    void Click(const char* button) { Child<QPushButton>(&form, button)->click(); }
    QComboBox* Channel() { return Child<QComboBox>(&form, "ChannelCmb"); }
    QLineEdit* CardNo() { return Child<QLineEdit>(&form, "CardNoEdit"); }
    QLineEdit* Password() { return Child<QLineEdit>(&form, "PasswordEdit"); }

    TestFolder folder;
    TTestMember device;
    // Declared after device, so the form gets a pointer to an already built device and is
    // destroyed before it.
    TMemberTestForm form{&device};
};

TEST_F(MemberTestFormTest, OpensAsDesigned)
{
    EXPECT_EQ(form.windowTitle(), QStringLiteral("测试"));
    EXPECT_EQ(form.size(), QSize(441, 311));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(Channel()->isEditable());
    // ASSERT stops the test before itemText(1) is read when the combo does not hold both entries.
    ASSERT_EQ(Channel()->count(), 2);
    EXPECT_EQ(Channel()->itemText(0), QStringLiteral("酒店会员卡"));
    EXPECT_EQ(Channel()->itemText(1), QStringLiteral("澄枢联盟卡"));
    EXPECT_EQ(Channel()->currentText(), QStringLiteral("酒店会员卡"));
    EXPECT_TRUE(CardNo()->text().isEmpty());
    EXPECT_EQ(Password()->echoMode(), QLineEdit::Normal);
    const std::pair<const char*, const char*> buttons[] = {
        {"OpenPortBtn", "打开串口"}, {"ClosePortBtn", "关闭串口"}, {"ReadCardBtn", "读卡"},
        {"WriteCardBtn", "写卡"},    {"beepBtn", "Beep"},
    };
    for (const auto& [name, text] : buttons) {
        // The button's name is streamed so a failure says which button has the wrong text.
        EXPECT_EQ(Child<QPushButton>(&form, name)->text(), QString::fromUtf8(text)) << name;
    }
    QStringList labels;
    for (const QLabel* label : form.findChildren<QLabel*>()) labels << label->text();
    labels.sort();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("卡号"), QStringLiteral("密码:"), QStringLiteral("类型")}));
    // No button takes Enter away from the fields.
    for (const QPushButton* button : form.findChildren<QPushButton*>()) EXPECT_FALSE(button->isDefault());
}

TEST_F(MemberTestFormTest, PortAndBuzzerButtonsCallTheDevice)
{
    Click("OpenPortBtn");
    Click("ClosePortBtn");
    Click("beepBtn");
    EXPECT_EQ(device.Calls, (QStringList{QStringLiteral("Open"), QStringLiteral("Close"), QStringLiteral("Beep")}));
    EXPECT_TRUE(MessageBox::History().empty());
}

TEST_F(MemberTestFormTest, ChannelFollowsTheComboText)
{
    // The card number reaches the device untrimmed, as " 88 ".
    CardNo()->setText(QStringLiteral(" 88 "));
    Click("WriteCardBtn"); // hotel card chosen at opening
    Channel()->setCurrentIndex(1);
    Click("WriteCardBtn");
    Click("ReadCardBtn");
    Channel()->setCurrentIndex(0);
    Channel()->setEditText(QStringLiteral("酒店会员卡 ")); // typed by hand, with a trailing blank
    Click("ReadCardBtn");
    Channel()->setEditText(QStringLiteral("酒店会员卡"));
    Click("ReadCardBtn");
    // The channel follows the combo text, not the index: entry 0 gives -1, entry 1 gives 11, and
    // entry 0's text with one trailing blank also gives 11. Every read from this window passes
    // flag false.
    EXPECT_EQ(device.Calls, (QStringList{QStringLiteral("Write( 88 ||||-1)"), QStringLiteral("Write( 88 ||||11)"),
                                         QStringLiteral("Read(false|11)"), QStringLiteral("Read(false|11)"),
                                         QStringLiteral("Read(false|-1)")}));
}

TEST_F(MemberTestFormTest, ReadReplacesBothFieldsEvenWithEmptyOutputs)
{
    // Expiry date and score stay null; the guest name is set though the window has no field for
    // it.
    device.CardNoOut = QStringLiteral("12-34");
    device.PasswordOut = QStringLiteral("pw");
    device.GuestNameOut = QStringLiteral("王五");
    Click("ReadCardBtn");
    EXPECT_EQ(CardNo()->text(), QStringLiteral("12-34")); // shown as the device gave it
    EXPECT_EQ(Password()->text(), QStringLiteral("pw"));

    // No card: the device refuses and leaves its outputs alone.
    device.Result = false;
    // Null outputs make the test device leave its outputs alone, so fields that turn empty show
    // the window passes empty strings and displays them even when the read fails.
    device.CardNoOut = QString();
    device.PasswordOut = QString();
    Click("ReadCardBtn");
    EXPECT_TRUE(CardNo()->text().isEmpty());
    EXPECT_TRUE(Password()->text().isEmpty());
    // The test device records this marker when it is handed non-empty outputs, such as the
    // previous read's texts.
    EXPECT_FALSE(device.Calls.contains(QStringLiteral("outputs not empty")));
}

TEST_F(MemberTestFormTest, WriteWithEmptyCardNumberPassesIt)
{
    // An empty field still writes, with an empty card number and channel -1.
    Click("WriteCardBtn");
    EXPECT_EQ(device.Calls, QStringList{QStringLiteral("Write(||||-1)")});
}

TEST_F(MemberTestFormTest, DeviceErrorGoesToTheErrorDisplayAndTheWindowStays)
{
    // Setting BeepError makes the test device throw EKeystelError; the window shows its text in
    // one critical box and stays open.
    device.BeepError = QStringLiteral("蜂鸣器故障");
    Click("beepBtn");
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(MessageBox::History()[0].Text, QStringLiteral("蜂鸣器故障"));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(MemberTestFormTest, WithoutDeviceButtonsDoNothing)
{
    // A window with no device: every button returns without a device call, a box or a change to
    // the fields.
    TMemberTestForm bare(nullptr);
    Child<QLineEdit>(&bare, "CardNoEdit")->setText(QStringLiteral("kept"));
    for (const char* button : {"OpenPortBtn", "ClosePortBtn", "beepBtn", "ReadCardBtn", "WriteCardBtn"}) {
        Child<QPushButton>(&bare, button)->click();
    }
    EXPECT_TRUE(device.Calls.isEmpty());
    EXPECT_EQ(Child<QLineEdit>(&bare, "CardNoEdit")->text(), QStringLiteral("kept"));
    EXPECT_TRUE(MessageBox::History().empty());
}

} // namespace
