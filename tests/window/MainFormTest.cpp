// The main window: the server of its kind that it shows, and the guards on
// its actions, with a request handler written here.

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/Listener.h"
#include "platform/ErrorDisplay.h"
#include "platform/MessageBox.h"
#include "platform/RequestFraming.h"
#include "service/InterfaceKindUnit.h"
#include "service/KeystelServerUnit.h"
#include "window/MainFormUnit.h"
#include "settings/SysOptionUnit.h"

#include "TcpClient.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QToolBar>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <list>
#include <optional>
#include <thread>

namespace {

// Answers every message with "echo:" + the message.
class TEchoHandler : public TMessageHandler {
public:
    void ProcessMessage(TConnection& connection, const QString& message) override
    {
        // Exchange sees this answer followed by a zero byte, so "hello" comes back as
        // "echo:hello\0".
        SendAnswer(connection, QStringLiteral("echo:") + message);
    }
};

// Holds its connection until released: a stop that cannot end in time.
std::atomic<bool> HeldConnectionsReleased{false};
// These counters are globals shared by every test. TearDown sets the flag so that no handler from
// an earlier test keeps a server from stopping.
std::atomic<int> HeldConnections{0};

class THoldingHandler : public TMessageHandler {
public:
    void ProcessMessage(TConnection&, const QString&) override
    {
        // The count rises before the handler blocks, so a test can wait until the request is being
        // held.
        ++HeldConnections;
        while (!HeldConnectionsReleased) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

class TOptionsDoorlock : public TBaseDoorlock {
public:
    // Counts calls to ShowOptions, so a test can see whether the options action reached the
    // driver.
    int OptionsShown = 0;
    void ShowOptions() override { ++OptionsShown; }
};

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh process on its own folder. A port from FreePort keeps the test
        // off the default port and away from other tests.
        process.emplace(folder);
        process->Settings().DoorlockPortNo = FreePort();
        MessageBox::ClearHistory();
        // An automatic Ok keeps message boxes from blocking a test that expects none.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
    }
    void TearDown() override
    {
        // Held handlers are released before the servers stop, and the servers go before the
        // process whose objects they were built from.
        HeldConnectionsReleased = true;
        servers.clear();
        process.reset();
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    static std::unique_ptr<TMessageHandler> Echo(const TServerObjects&)
    {
        return std::make_unique<TEchoHandler>();
    }

    // A server of the kind whose requests TEchoHandler answers, with the
    // door-lock driver given; not started (the window starts it).
    TKeystelServer& Server(int mode = DoorlockMode, TBaseDoorlock* doorlock = nullptr,
                           std::unique_ptr<TMessageHandler> (*makeHandler)(const TServerObjects&) = &Echo)
    {
        // A std::list keeps earlier kinds at the same address when another is added.
        kinds.push_back(*FindInterfaceKind(mode));
        kinds.back().MakeHandler = makeHandler;
        TServerObjects objects = process->Objects();
        // A null doorlock means the server has no door-lock driver.
        objects.Doorlock = doorlock;
        servers.push_back(std::make_unique<TKeystelServer>(kinds.back(), objects));
        return *servers.back();
    }

    // Answers the password prompt that the next action opens.
    static void AnswerPassword(const QString& password, bool* prompted = nullptr)
    {
        AnswerNextModal([password, prompted](QWidget* dialog) {
            // Set true only when the dialog that opened carries the Chinese administrator-password
            // title.
            if (prompted) *prompted = dialog->windowTitle() == QStringLiteral("请输入管理员密码");
            Child<QLineEdit>(dialog, "edtPswd")->setText(password);
            Child<QPushButton>(dialog, "btnOK")->click();
            // A refused password leaves the prompt open. Rejecting it lets the blocked trigger
            // return.
            if (dialog->isVisible()) static_cast<QDialog*>(dialog)->reject();
        });
    }

    TestFolder folder;
    std::optional<TTestProcess> process;
    std::list<TInterfaceKind> kinds;
    std::list<std::unique_ptr<TKeystelServer>> servers;
};

TEST_F(MainFormTest, DefaultsListenOnTheDoorlockPortWithItsTitleAndStartLine)
{
    // A fresh start over the folder, whose Option.ini holds nothing.
    process.reset();
    // Making the process again drops the FreePort setting from SetUp, so the built-in default of
    // 8886 applies.
    process.emplace(folder);
    TMainForm form(Server());
    EXPECT_FALSE(form.ListenerFailed());
    EXPECT_EQ(form.ListenerPort(), 8886);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("澄枢Ovira门锁接口"));
    EXPECT_EQ(ApplicationTitle(), QStringLiteral("澄枢Ovira门锁接口"));
    EXPECT_EQ(form.InfoMemo()->toPlainText(), QStringLiteral("门锁接口监听服务器已经启动..."));
    EXPECT_EQ(Exchange(8886, QByteArray("hello\0", 6)), QByteArray("echo:hello\0", 11));

    // Stopping adds the stop line to the memo and sets the reported port back to 0.
    form.StopListener();
    EXPECT_EQ(form.InfoMemo()->toPlainText(),
              QStringLiteral("门锁接口监听服务器已经启动...\n接口监听服务器已经停止。"));
    EXPECT_EQ(form.ListenerPort(), 0);
}

TEST_F(MainFormTest, EachConnectionIsReadAsOneUtf8MessageUpToItsZeroByte)
{
    TMainForm form(Server());
    const std::uint16_t port = form.ListenerPort();
    const QByteArray exact(16384, 'a');
    const QByteArray tooLong(16385, 'a');
    // Exactly 16384 bytes before the zero byte are accepted. One more byte gets no answer at all.
    EXPECT_EQ(Exchange(port, exact + '\0'), "echo:" + exact + '\0');
    EXPECT_EQ(Exchange(port, tooLong + '\0'), QByteArray());
    // Only the text up to the first zero byte is handled, so "two" is ignored.
    EXPECT_EQ(Exchange(port, QByteArray("one\0two\0", 8)), QByteArray("echo:one\0", 9));
    EXPECT_EQ(Exchange(port, QStringLiteral("发卡").toUtf8() + '\0'), QStringLiteral("echo:发卡").toUtf8() + '\0');
    // A message ending in truncated UTF-8 arrives at the handler as empty text.
    EXPECT_EQ(Exchange(port, QByteArray("bad \xE5\x8F\0", 7)), QByteArray("echo:\0", 6)); // truncated UTF-8
}

TEST_F(MainFormTest, EachKindHasItsTitleStartLineAndPort)
{
    struct Case {
        int mode;
        int TSysOption::*port;
        const char* title;
        const char* startLine;
    };
    for (const Case& c : {Case{PoliceMode, &TSysOption::PolicePortNo, "澄枢Ovira公安接口", "公安接口监听服务器已经启动..."},
                          Case{MemberMode, &TSysOption::MemberPortNo, "澄枢Ovira会员卡接口", "会员卡接口监听服务器已经启动..."}}) {
        SCOPED_TRACE(c.mode);
        // The member pointer picks which port setting this kind listens on.
        process->Settings().*c.port = FreePort();
        TMainForm form(Server(c.mode));
        EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.title));
        EXPECT_EQ(form.InfoMemo()->toPlainText(), QString::fromUtf8(c.startLine));
        EXPECT_EQ(form.ListenerPort(), process->Settings().*c.port);
        EXPECT_EQ(Exchange(form.ListenerPort(), QByteArray("x\0", 2)), QByteArray("echo:x\0", 7));
    }
}

TEST_F(MainFormTest, PortInUseIsShownAndTheWindowOpensAnyway)
{
    TMainForm first(Server());
    // Both servers read the same DoorlockPortNo, so the second bind fails. It shows one critical
    // box titled with the window title and still builds its window.
    TMainForm second(Server());
    EXPECT_FALSE(first.ListenerFailed());
    EXPECT_TRUE(second.ListenerFailed());
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Text, QStringLiteral("Could not bind socket. Address and port are already in use."));
    EXPECT_EQ(MessageBox::History()[0].Title, QStringLiteral("澄枢Ovira门锁接口"));
    EXPECT_EQ(MessageBox::History()[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(second.InfoMemo()->toPlainText(), QStringLiteral("门锁接口监听服务器已经启动..."));
    // The first one still serves.
    EXPECT_EQ(Exchange(first.ListenerPort(), QByteArray("x\0", 2)), QByteArray("echo:x\0", 7));
}

TEST_F(MainFormTest, ClosingNeedsTheAdministratorPassword)
{
    TMainForm form(Server());
    form.show();
    int closed = 0;
    QObject::connect(&form, &TMainForm::Closed, [&] { ++closed; });

    bool prompted = false;
    AnswerPassword(QStringLiteral("wrong"), &prompted);
    // close() returns false when the password is refused. The Exchange that follows shows the
    // listener is still serving.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(prompted);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(Exchange(form.ListenerPort(), QByteArray("x\0", 2)), QByteArray("echo:x\0", 7));

    AnswerPassword(QStringLiteral("admin"));
    form.findChild<QAction*>(QStringLiteral("ExitAction"))->trigger();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(closed, 1);
}

TEST_F(MainFormTest, ConfirmedCloseSkipsThePassword)
{
    TMainForm form(Server());
    form.show();
    int closed = 0;
    QObject::connect(&form, &TMainForm::Closed, [&] { ++closed; });
    form.CloseConfirmed();
    EXPECT_EQ(closed, 1);
}

TEST_F(MainFormTest, ConfirmedCloseAlsoCancelsTheBoxOfAStopThatTimedOut)
{
    // Shown for real: nobody is there to click it after a signal.
    MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    HeldConnectionsReleased = false;
    HeldConnections = 0;
    auto form = std::make_unique<TMainForm>(
        Server(DoorlockMode, nullptr, [](const TServerObjects&) -> std::unique_ptr<TMessageHandler> {
            return std::make_unique<THoldingHandler>();
        }));
    form->show();
    QTcpSocket pms;
    pms.connectToHost(QStringLiteral("127.0.0.1"), form->ListenerPort());
    ASSERT_TRUE(pms.waitForConnected(5000));
    pms.write(QByteArray("x\0", 2));
    ASSERT_TRUE(pms.waitForBytesWritten(5000));
    // Waits up to 10 s for the handler to start holding the request.
    for (int i = 0; i < 1000 && HeldConnections == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(HeldConnections, 1);

    form->CloseConfirmed();
    MessageBox::ClearHistory();
    // Destroying the form stops its server, which waits out the 5000 ms stop timeout because the
    // handler is still held.
    form.reset(); // the stop gives up after its 5000 ms and shows why
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Text, QStringLiteral("Terminate Thread Timeout"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Releasing the handler lets its thread finish after the server has given up on it.
    HeldConnectionsReleased = true;
}

TEST_F(MainFormTest, OptionsAskForThePasswordFirst)
{
    TOptionsDoorlock driver;
    TMainForm form(Server(DoorlockMode, &driver));
    auto* options = form.findChild<QAction*>(QStringLiteral("OptionAction"));

    AnswerPassword(QStringLiteral("wrong"));
    options->trigger();
    // A wrong password stops the action before it reaches the driver.
    EXPECT_EQ(driver.OptionsShown, 0);

    AnswerPassword(QStringLiteral("admin"));
    options->trigger();
    EXPECT_EQ(driver.OptionsShown, 1);
}

TEST_F(MainFormTest, PasswordChangeAsksForTheCurrentPasswordFirst)
{
    TMainForm form(Server());
    auto* change = form.findChild<QAction*>(QStringLiteral("ChangePasswordAction"));

    AnswerPassword(QStringLiteral("wrong"));
    change->trigger();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    QString secondTitle;
    AnswerNextModal([&](QWidget* prompt) {
        Child<QLineEdit>(prompt, "edtPswd")->setText(QStringLiteral("admin"));
        // The second answer is registered inside the first, before OK is clicked, so it is already
        // queued when the change dialog opens.
        AnswerNextModal([&](QWidget* dialog) {
            secondTitle = dialog->windowTitle();
            Child<QLineEdit>(dialog, "edtPswd")->setText(QStringLiteral("Other"));
            Child<QLineEdit>(dialog, "edtConfirmPswd")->setText(QStringLiteral("Other"));
            Child<QPushButton>(dialog, "btnOK")->click();
        });
        Child<QPushButton>(prompt, "btnOK")->click();
    });
    change->trigger();
    EXPECT_EQ(secondTitle, QStringLiteral("更改管理员密码"));
    // The new password is stored in the process settings, so the change is checked there rather
    // than in the dialog.
    EXPECT_TRUE(process->Settings().CheckPassword(QStringLiteral("Other")));
}

TEST_F(MainFormTest, TestActionOpensTheDoorlockTestWindowWithoutPassword)
{
    {
        // Without a driver nothing opens.
        TMainForm form(Server());
        // With no driver, the Test action opens no window.
        form.findChild<QAction*>(QStringLiteral("TestAction"))->trigger();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    TOptionsDoorlock driver;
    TMainForm form(Server(DoorlockMode, &driver));
    auto* test = form.findChild<QAction*>(QStringLiteral("TestAction"));
    QString title;
    bool hasWriteButton = false;
    AnswerNextModal([&](QWidget* window) {
        title = window->windowTitle();
        hasWriteButton = window->findChild<QPushButton*>(QStringLiteral("WriteCardBtn")) != nullptr;
        window->close();
    });
    test->trigger();
    EXPECT_EQ(title, QStringLiteral("测试"));
    EXPECT_TRUE(hasWriteButton);
}

TEST_F(MainFormTest, AboutShowsTheRunningKind)
{
    TMainForm form(Server());
    QString title;
    AnswerNextModal([&](QWidget* about) {
        title = about->windowTitle();
        Child<QPushButton>(about, "btnOK")->click();
    });
    form.findChild<QAction*>(QStringLiteral("AboutAction"))->trigger();
    EXPECT_EQ(title, QStringLiteral("关于 澄枢Ovira门锁接口"));
}

TEST_F(MainFormTest, WindowCarriesItsMenuToolBarAndActions)
{
    TMainForm form(Server());
    // The window's size is fixed at 873 x 500 when it is built.
    EXPECT_EQ(form.size(), QSize(873, 500));
    struct Expected {
        const char* action;
        const char* text;
        bool hasIcon;
    };
    for (const Expected& e : {Expected{"ExitAction", "退出(&X)", true}, Expected{"OptionAction", "选项(&O)...", true},
                              Expected{"TestAction", "测试(&T)", false},
                              Expected{"ChangePasswordAction", "更改管理员密码(&C)", true},
                              Expected{"AboutAction", "关于(&A)...", true}}) {
        auto* action = form.findChild<QAction*>(QString::fromLatin1(e.action));
        ASSERT_NE(action, nullptr) << e.action;
        EXPECT_EQ(action->text(), QString::fromUtf8(e.text));
        // Every action except Test carries an icon.
        EXPECT_EQ(!action->icon().isNull(), e.hasIcon) << e.action;
    }
    // The toolbar buttons are found only by their objectName.
    for (const char* button : {"OptionButton", "ChangePasswordButton", "ToolButton1", "HelpButton", "ToolButton2", "ExitButton"}) {
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(button)), nullptr) << button;
    }
}

} // namespace
