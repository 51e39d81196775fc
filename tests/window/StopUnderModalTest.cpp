// SIGTERM and SIGINT while a window is open above the main window: the
// program's run routine over a test folder, the signal raised in-process
// from inside the open window. The windows are cancelled as their Cancel
// would, then the program stops as a confirmed close does.

#include "dialogs/CheckPasswordFormUnit.h"
#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionFormUnit.h"
#include "platform/MessageBox.h"
#include "window/MainFormUnit.h"
#include "window/RunInterfaceUnit.h"
#include "settings/SysOptionUnit.h"

#include "EncoderSim.h"
#include "FileContents.h"
#include "TcpClient.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

namespace {

using TStep = std::function<void(QWidget* modal)>;

// The titles of the modal windows shown, in order.
class TModalsShown : public QObject {
public:
    TModalsShown() { qApp->installEventFilter(this); }
    ~TModalsShown() override { qApp->removeEventFilter(this); }
    QStringList Titles;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow() && widget->isModal()) {
            Titles << widget->windowTitle();
        }
        return false;
    }
};

// Answers the modal windows that open one after the other: step i runs on
// the i-th (a step that opens the next window from within runs nested).
void AnswerModals(std::vector<TStep> steps, std::size_t first = 0)
{
    if (first >= steps.size()) return;
    AnswerNextModal([steps, first](QWidget* modal) {
        AnswerModals(steps, first + 1);
        steps[first](modal);
    });
}

void RaiseSigterm(QWidget*)
{
    ::raise(SIGTERM);
}

void EnterPassword(QWidget* prompt, const char* password)
{
    Child<QLineEdit>(prompt, "edtPswd")->setText(QString::fromLatin1(password));
}

bool Listening(std::uint16_t port)
{
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    return probe.waitForConnected(2000);
}

// The TKeystel driver that raises SIGTERM once a card is under way.
class TSignalledKeystel : public TKeystel {
public:
    using TKeystel::TKeystel;
    TResult IssueCardFor(const TCardCaller& caller, const QString& RegisterId, const QString& RoomBuildingCode,
                         const QString& RoomFloorCode, const QString& RoomNo, const QString& GuestName,
                         TDateTime BeginDate, TDateTime BeginTime, TDateTime EndDate, TDateTime EndTime, bool IsCopy,
                         qint64& CardNo) override
    {
        ::raise(SIGTERM);
        return TKeystel::IssueCardFor(caller, RegisterId, RoomBuildingCode, RoomFloorCode, RoomNo, GuestName,
                                      BeginDate, BeginTime, EndDate, EndTime, IsCopy, CardNo);
    }
};

class StopUnderModalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        process.emplace(folder);
        process->Settings().DoorlockPortNo = FreePort();
        // Every box is shown for real: the signal has to close it.
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // Runs the program's run routine with the driver; once its loop runs,
    // `steps` answer the windows that the main window's `action` opens.
    // Gives the run routine's result.
    int Run(TBaseDoorlock& driver, const char* action, std::vector<TStep> steps)
    {
        QTimer::singleShot(0, [this, action, steps] {
            auto* form = qobject_cast<TMainForm*>(QApplication::activeWindow());
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (!form) form = qobject_cast<TMainForm*>(window);
            }
            ASSERT_NE(form, nullptr);
            port = form->ListenerPort();
            AnswerModals(steps);
            Child<QAction>(form, action)->trigger();
        });
        return RunInterface(*qApp, *process, &driver);
    }

    // After the run: no window is left open, no modal loop is left running
    // and the listener is gone.
    void ExpectStopped() const
    {
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();
        }
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        ASSERT_NE(port, 0);
        EXPECT_FALSE(Listening(port));
    }

    TestFolder folder;
    std::optional<TTestProcess> process;
    std::uint16_t port = 0;
    TModalsShown shown;
};

TEST_F(StopUnderModalTest, SignalCancelsTheOpenWindowsAndStops)
{
    const QString prompt = QStringLiteral("请输入管理员密码");
    struct Case {
        const char* name;
        const char* action;
        std::vector<TStep> steps;
        QStringList expectedShown;
    };
    const std::vector<Case> cases = {
        // The password change never opens: the prompt was cancelled.
        {"password prompt", "ChangePasswordAction",
         {[](QWidget* p) {
              EnterPassword(p, "admin");
              ::raise(SIGTERM);
          }},
         {prompt}},
        // A prompt opened from inside the Options dialog: both cancelled,
        // innermost first; the typed settings are not applied.
        {"Options dialog behind a prompt", "OptionAction",
         {[](QWidget* p) {
              EnterPassword(p, "admin");
              Child<QPushButton>(p, "btnOK")->click();
          },
          [](QWidget* options) {
              Child<QLineEdit>(options, "HotelIdEdit")->setText(QStringLiteral("99"));
              Child<QCheckBox>(options, "LLockChk")->setChecked(true);
              TSysOption unused{QString()}; // the prompt is cancelled, never answered
              AskAdministratorPassword(unused, options);
          },
          &RaiseSigterm},
         {prompt, QStringLiteral("V9RFL32(USB)门锁接口配置"), prompt}},
        // The box over the closing prompt, after a wrong password.
        {"message box", "ExitAction",
         {[](QWidget* p) {
              EnterPassword(p, "wrong");
              Child<QPushButton>(p, "btnOK")->click();
          },
          &RaiseSigterm},
         {prompt, QStringLiteral("提示")}},
        {"About", "AboutAction", {&RaiseSigterm}, {QStringLiteral("关于 澄枢Ovira门锁接口")}},
        {"test window", "TestAction", {&RaiseSigterm}, {QStringLiteral("测试")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        process.reset();
        process.emplace(folder);
        process->Settings().DoorlockPortNo = FreePort();
        shown.Titles.clear();
        port = 0;
        const QString hotelBefore = process->DoorlockSettings().HotelId;
        TKeystel& driver = process->OpenDriver(ShowOptionForm, std::chrono::milliseconds(0));

        EXPECT_EQ(Run(driver, c.action, c.steps), 0);
        ExpectStopped();
        EXPECT_EQ(shown.Titles, c.expectedShown);
        // Nothing a cancelled window held was applied.
        EXPECT_EQ(process->DoorlockSettings().HotelId, hotelBefore);
        EXPECT_FALSE(process->DoorlockSettings().LLock);
        EXPECT_FALSE(FileBytes(folder.File(QStringLiteral("Option.ini"))).contains("HotelId=99"));
        EXPECT_TRUE(process->Settings().CheckPassword(QStringLiteral("admin")));
    }
}

TEST_F(StopUnderModalTest, CardUnderWayInTheTestWindowFinishesThenTheWindowCloses)
{
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    TSignalledKeystel driver(process->DoorlockSettings(), process->Log(), std::chrono::milliseconds(200));
    driver.Open();
    const qint64 counterBefore = process->DoorlockSettings().CurrentCardNo;
    bool openAfterTheCard = false;

    const int status = Run(driver, "TestAction", {[&](QWidget* window) {
                               Child<QLineEdit>(window, "RoomBuildingCodeTxt")->setText(QStringLiteral("01"));
                               Child<QLineEdit>(window, "RoomFloorCodeTxt")->setText(QStringLiteral("02"));
                               Child<QLineEdit>(window, "RoomNoTxt")->setText(QStringLiteral("03"));
                               // The signal comes from inside the card work.
                               Child<QPushButton>(window, "WriteCardBtn")->click();
                               openAfterTheCard = window->isVisible();
                           }});

    EXPECT_EQ(status, 0);
    ExpectStopped();
    EXPECT_TRUE(openAfterTheCard);
    EXPECT_EQ(shown.Titles, QStringList{QStringLiteral("测试")});
    EXPECT_EQ(SimShown(QStringLiteral("lock")), QStringLiteral("010203"));
    EXPECT_EQ(SimCalls(QStringLiteral("RoomCard")).size(), 1);
    EXPECT_EQ(process->DoorlockSettings().CurrentCardNo, counterBefore + 1);
    EXPECT_TRUE(LogMessageLines(process->Log().FileName()).contains(QStringLiteral("发卡成功,卡号为:123456")));
}

} // namespace
