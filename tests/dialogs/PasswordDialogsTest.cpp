// The administrator password prompt and change dialog, driven through their
// controls as an operator would.

#include "dialogs/ChangePasswordFormUnit.h"
#include "dialogs/CheckPasswordFormUnit.h"
#include "platform/MessageBox.h"
#include "settings/SysOptionUnit.h"

#include "TestSupport.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>


#include <optional>

namespace {

// Each test gets a fresh folder and a TSysOption for Option.ini, with "Secret" accepted while no
// file exists. Load runs before any dialog, and message boxes are answered automatically and
// recorded.
class PasswordDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sysOption.emplace(folder.File(QStringLiteral("Option.ini")), QStringLiteral("Secret"));
        sysOption->Load();
        // The history is cleared so each test sees only its own messages. Auto-answering Ok keeps
        // the message boxes from blocking.
        MessageBox::ClearHistory();
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
    }
    void TearDown() override
    {
        // The auto-answer is reset so later tests in the same binary are not answered.
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // Opens the prompt, types each entry in turn and presses OK; gives the
    // routine's answer and how many entries the prompt refused.
    bool Ask(const QStringList& entries, int* refused = nullptr)
    {
        // Entries are tried until the dialog closes, and each click that leaves it open counts as
        // refused. For example, {"secret", "SECRET", "Secret"} gives two refusals, and then the
        // third entry closes the prompt.
        AnswerNextModal([entries, refused](QWidget* dialog) {
            auto* edit = Child<QLineEdit>(dialog, "edtPswd");
            int count = 0;
            for (const QString& entry : entries) {
                if (!dialog->isVisible()) break;
                edit->setText(entry);
                Child<QPushButton>(dialog, "btnOK")->click();
                if (dialog->isVisible()) {
                    ++count;
                    EXPECT_EQ(edit->text(), entry); // the entry stays for another try
                }
            }
            if (refused) *refused = count;
            // Rejects a prompt that no entry closed, so AskAdministratorPassword returns false
            // instead of blocking.
            if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
        });
        return AskAdministratorPassword(*sysOption);
    }

    // Opens the change dialog, fills both fields and presses OK; true when
    // the dialog closed.
    bool Change(const QString& password, const QString& confirmation)
    {
        bool closed = false;
        AnswerNextModal([&](QWidget* dialog) {
            Child<QLineEdit>(dialog, "edtPswd")->setText(password);
            Child<QLineEdit>(dialog, "edtConfirmPswd")->setText(confirmation);
            Child<QPushButton>(dialog, "btnOK")->click();
            // Read right after the click: a refused change leaves the dialog open.
            closed = !dialog->isVisible();
            if (!closed) {
                EXPECT_EQ(Child<QLineEdit>(dialog, "edtPswd")->text(), password);
                EXPECT_EQ(Child<QLineEdit>(dialog, "edtConfirmPswd")->text(), confirmation);
                // Cancel is pressed so that ChangeAdministratorPassword returns.
                Child<QPushButton>(dialog, "btnCancel")->click();
            }
        });
        ChangeAdministratorPassword(*sysOption);
        return closed;
    }

    QString LastMessage() const
    {
        return MessageBox::History().empty() ? QString() : MessageBox::History().back().Text;
    }

    TestFolder folder;
    std::optional<TSysOption> sysOption;
};

TEST_F(PasswordDialogsTest, PromptTrimsBlanksKeepsCaseAndStaysOpenAfterRefusal)
{
    // Surrounding blanks, including a tab, are trimmed before comparing, and acceptance shows no
    // message.
    EXPECT_TRUE(Ask({QStringLiteral("  Secret \t")}));
    EXPECT_TRUE(MessageBox::History().empty());

    int refused = 0;
    EXPECT_TRUE(Ask({QStringLiteral("secret"), QStringLiteral("SECRET"), QStringLiteral("Secret")}, &refused));
    EXPECT_EQ(refused, 2);
    ASSERT_EQ(MessageBox::History().size(), 2u);
    // Each refusal shows one critical message with this exact text and title.
    EXPECT_EQ(MessageBox::History()[0].Text, QStringLiteral("密码错误 ！"));
    EXPECT_EQ(MessageBox::History()[0].Title, QStringLiteral("提示"));
    EXPECT_EQ(MessageBox::History()[0].Icon, QMessageBox::Critical);
}

TEST_F(PasswordDialogsTest, PromptCancelledEveryWayAnswersFalse)
{
    // Cancel, Escape and closing the window each answer false, even with the right password typed.
    AnswerNextModal([](QWidget* dialog) {
        Child<QLineEdit>(dialog, "edtPswd")->setText(QStringLiteral("Secret"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(AskAdministratorPassword(*sysOption));

    AnswerNextModal([](QWidget* dialog) {
        Child<QLineEdit>(dialog, "edtPswd")->setText(QStringLiteral("Secret"));
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    EXPECT_FALSE(AskAdministratorPassword(*sysOption));

    AnswerNextModal([](QWidget* dialog) {
        Child<QLineEdit>(dialog, "edtPswd")->setText(QStringLiteral("Secret"));
        dialog->close();
    });
    EXPECT_FALSE(AskAdministratorPassword(*sysOption));
}

TEST_F(PasswordDialogsTest, PromptOpensWithFocusInTheEntryAndEnterConfirms)
{
    AnswerNextModal([](QWidget* dialog) {
        auto* edit = Child<QLineEdit>(dialog, "edtPswd");
        EXPECT_EQ(dialog->focusWidget(), edit);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, QStringLiteral("Secret"));
        EXPECT_EQ(edit->displayText(), QStringLiteral("******")); // a star per character
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(AskAdministratorPassword(*sysOption));
}

TEST(PasswordChangeForm, BothEntriesShowAStarPerCharacter)
{
    TestFolder folder;
    TSysOption settings(folder.File(QStringLiteral("Option.ini")));
    TChangePasswordForm form(settings);
    for (const char* name : {"edtPswd", "edtConfirmPswd"}) {
        auto* edit = Child<QLineEdit>(&form, name);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
        // "新 pw" is four characters, the CJK character and the space included, so four stars show:
        // one per character, not per UTF-8 byte.
        edit->setText(QStringLiteral("新 pw"));
        EXPECT_EQ(edit->displayText(), QStringLiteral("****")) << name;
    }
}

TEST_F(PasswordDialogsTest, ChangeStoresTheTrimmedPasswordAsAHashRecord)
{
    // The confirmation differs only by a trailing space, so after trimming both texts match.
    EXPECT_TRUE(Change(QStringLiteral("New Pass"), QStringLiteral("New Pass ")));
    EXPECT_EQ(LastMessage(), QStringLiteral("管理员密码更改成功！"));
    EXPECT_EQ(MessageBox::History().back().Icon, QMessageBox::Information);
    EXPECT_TRUE(Ask({QStringLiteral("New Pass")}));
    EXPECT_FALSE(Ask({QStringLiteral("Secret")}));

    QFile file(folder.File(QStringLiteral("Option.ini")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    // Only an argon2id hash record is stored, never the plain text.
    EXPECT_TRUE(content.contains("Password=$argon2id$"));
    EXPECT_FALSE(content.contains("New Pass"));
}

TEST_F(PasswordDialogsTest, ChangeRefusesDifferentTextsAndCancelKeepsThePassword)
{
    // The texts differ only in case, which counts as different. Nothing is written, so Option.ini
    // still does not exist.
    EXPECT_FALSE(Change(QStringLiteral("NewPass"), QStringLiteral("newPass")));
    EXPECT_EQ(LastMessage(), QStringLiteral("您两次输入的密码不一致，请重新输入！"));
    EXPECT_EQ(MessageBox::History().back().Icon, QMessageBox::Critical);
    EXPECT_FALSE(QFile::exists(folder.File(QStringLiteral("Option.ini"))));

    AnswerNextModal([](QWidget* dialog) {
        Child<QLineEdit>(dialog, "edtPswd")->setText(QStringLiteral("x"));
        Child<QLineEdit>(dialog, "edtConfirmPswd")->setText(QStringLiteral("x"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    // Cancel after typing matching texts keeps "Secret" in force.
    ChangeAdministratorPassword(*sysOption);
    EXPECT_TRUE(Ask({QStringLiteral("Secret")}));
}

TEST_F(PasswordDialogsTest, EmptyFieldsSetTheEmptyPassword)
{
    // "  " trims to empty and matches the empty confirmation, so the empty password is set.
    EXPECT_TRUE(Change(QStringLiteral("  "), QString()));
    EXPECT_TRUE(Ask({QString()}));
    EXPECT_FALSE(Ask({QStringLiteral("Secret")}));
}

TEST_F(PasswordDialogsTest, StoringFailureIsShownAndTheDialogStaysOpen)
{
    // A folder in the settings file's place cannot be replaced, even by root.
    ASSERT_TRUE(QDir(folder.Path()).mkdir(QStringLiteral("Option.ini")));
    // The write fails, so the dialog stays open (Change returns false) and the message names the
    // path.
    EXPECT_FALSE(Change(QStringLiteral("NewPass"), QStringLiteral("NewPass")));
    EXPECT_EQ(LastMessage(), QStringLiteral("Unable to write to %1").arg(folder.File(QStringLiteral("Option.ini"))));
    // The new password holds for the rest of the run all the same.
    EXPECT_TRUE(sysOption->CheckPassword(QStringLiteral("NewPass")));
}

} // namespace
