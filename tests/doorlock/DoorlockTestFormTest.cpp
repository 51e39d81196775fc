// The door-lock test window driven through its controls: the V9RFL32 driver
// on the simulated encoder, a real record store, a real log, and the
// standard error display answered without showing it.

#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockTestFormUnit.h"
#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/Clock.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "service/InterfaceKindUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include "ClientDb.h"
#include "EncoderSim.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "QueuedCards.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

class DoorlockTestFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is set before the process starts. Every expected time below follows from
        // 2024-05-01 15:00.
        Clock::SetNow(EncodeDateTime(2024, 5, 1, 15, 0, 0));
        process.emplace(folder);
        // As the program runs: the driver opened and set for the door-lock kind.
        driver = &process->OpenDriver({}, 10ms);
        process->MakeServer(*FindInterfaceKind(DoorlockMode), driver);
        context = process->DoorlockContext();
        // The tests look only at what the window makes the driver do: the
        // start-up's encoder calls and log lines are cleared.
        Sim({QStringLiteral("reset")});
        QFile::remove(process->Log().FileName());
        // Message boxes are answered with Ok without being shown, and are recorded, so ShownErrors
        // can read them.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        MessageBox::ClearHistory();
    }
    void TearDown() override
    {
        // The auto answer is switched off and the history cleared, so nothing carries over into
        // the next test.
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
        MessageBox::ClearHistory();
        process.reset();
        Clock::Reset();
    }

    // Rows joined by newlines, columns by "|".
    QString Query(const QString& sql) { return QueryText(folder.File(QStringLiteral("Client.mdb")), sql); }

    QString Rooms() { return Query(QStringLiteral("select RoomNo, LastCheckInTime from T_Room")); }
    QString Records() { return Query(QStringLiteral("select * from T_IssueCardRecord")); }

    // The log's messages, time stamps stripped.
    QStringList LogMessages() { return ::LogMessages(process->Log().FileName()); }

    // Collects the texts of every box shown since the last clear, and checks that each carried the
    // critical icon.
    QStringList ShownErrors()
    {
        QStringList texts;
        for (const MessageBox::Shown& shown : MessageBox::History()) {
            EXPECT_EQ(shown.Icon, QMessageBox::Critical);
            texts << shown.Text;
        }
        return texts;
    }

    // native and save switch the room table and the issue records. The 45 minutes never appear in
    // any expected check-out time.
    void Configure(bool native, bool save, int delay = 0)
    {
        // DelayMinutes2 is never applied by the test window.
        process->Settings().SetInForce({.DelayMinutes = delay, .DelayMinutes2 = 45, .UseNativeDoorlockDb = native,
                                        .SaveDoorlockRecord = save});
    }

    // A form with the stay typed in: room 00 01 01, 2024-05-01 14:00 until
    // 2024-05-03 12:00.
    struct Form {
        TDoorlockTestForm window;
        // The check-in is typed without seconds and the check-out with them, so the window must
        // read both forms.
        explicit Form(const TDoorlockContext& context) : window(context)
        {
            Text("CheckInDateTimeTxt")->setText(QStringLiteral("2024-05-01 14:00"));
            Text("CheckOutDateTimeTxt")->setText(QStringLiteral("2024-05-03 12:00:00"));
        }
        QLineEdit* Text(const char* name) { return Child<QLineEdit>(&window, name); }
        void Click(const char* name) { Child<QPushButton>(&window, name)->click(); }
        void SetCopy(bool copy) { Child<QCheckBox>(&window, "IsCopyCheckBox")->setChecked(copy); }
    };

    TestFolder folder;
    std::optional<TTestProcess> process;
    TKeystel* driver = nullptr;
    TDoorlockContext context; // the process's, with the driver of the test
};

TEST_F(DoorlockTestFormTest, CreationShowsControlsAndTheTimesAroundNow)
{
    // At 00:30 the window fills the check-in with the time one hour earlier, which crosses into
    // the previous day, and the check-out with the time two days later.
    Clock::SetNow(EncodeDateTime(2024, 5, 1, 0, 30, 0));
    TDoorlockTestForm form(context);

    EXPECT_EQ(form.windowTitle(), QStringLiteral("测试"));
    // The minimum and maximum sizes are equal, so the window cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const std::pair<const char*, const char*> edits[] = {
        {"RoomBuildingCodeTxt", "00"}, {"RoomFloorCodeTxt", "01"}, {"RoomNoTxt", "01"},
        {"CheckInDateTimeTxt", "2024-04-30 23:30:00"}, {"CheckOutDateTimeTxt", "2024-05-03 00:30:00"},
        {"CardNoTxt", ""},
    };
    for (const auto& [name, text] : edits) {
        EXPECT_EQ(Child<QLineEdit>(&form, name)->text(), QString::fromUtf8(text)) << name;
    }
    const std::pair<const char*, const char*> buttons[] = {
        {"OpenPortBtn", "打开串口"}, {"beepBtn", "Beep"}, {"ClosePortBtn", "关闭串口"},
        {"WriteCardBtn", "写卡"}, {"ReadCardBtn", "读卡"}, {"EraseCardBtn", "销卡"},
    };
    for (const auto& [name, text] : buttons) {
        EXPECT_EQ(Child<QPushButton>(&form, name)->text(), QString::fromUtf8(text)) << name;
    }
    const QCheckBox* copy = Child<QCheckBox>(&form, "IsCopyCheckBox");
    EXPECT_EQ(copy->text(), QStringLiteral("复制"));
    EXPECT_FALSE(copy->isChecked());
}

TEST_F(DoorlockTestFormTest, ConfirmedWriteRecordsTheStayAsTyped)
{
    // The encoder's real read-back wait, end to end through the window.
    TKeystel realWait(process->DoorlockSettings(), process->Log());
    context.Doorlock = &realWait;
    // The room table is off, records are on, and DelayMinutes is 30.
    Configure(false, true, 30);
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    Form form(context);

    form.Click("WriteCardBtn");

    EXPECT_EQ(LogMessages(), QStringList{QStringLiteral("发卡成功,卡号为:123456")});
    // The simulated encoder's state shows a guest card written for lock 000101.
    const auto shown = SimShow();
    EXPECT_EQ(shown["status"], QStringLiteral("guest"));
    EXPECT_EQ(shown["lock"], QStringLiteral("000101"));
    // Neither the check-in nor the check-out is shifted without the native database.
    EXPECT_EQ(Records(), QStringLiteral("|123456|000101|1|2024-05-01T14:00:00.000|2024-05-01T14:00:00.000|"
                                        "2024-05-03T12:00:00.000|0|Test|2024-05-01T15:00:00.000"));
    EXPECT_EQ(Rooms(), QString());
    EXPECT_TRUE(ShownErrors().isEmpty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DoorlockTestFormTest, UnconfirmedWriteStillRecordsCardNumberZeroAndKeepsTheRoom)
{
    Configure(true, true, 30);
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    // The encoder fails its verify step, so the write is never confirmed.
    Sim({QStringLiteral("fail"), QStringLiteral("verify")});
    // The room already has a kept time of 2024-04-20 12:00, which an unconfirmed write must not
    // replace.
    process->Store().InsertRoom(QStringLiteral("000101"), EncodeDateTime(2024, 4, 20, 12, 0));
    Form form(context);

    form.Click("WriteCardBtn");

    const QStringList messages = LogMessages();
    ASSERT_FALSE(messages.isEmpty());
    // Only the opening of the last log line is checked.
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("发卡失败"))) << messages.last().toStdString();
    // The card's start is the present time less DelayMinutes; the room keeps its time.
    EXPECT_EQ(Records(), QStringLiteral("|0|000101|1|2024-05-01T14:30:00.000|2024-05-01T14:00:00.000|"
                                        "2024-05-03T12:00:00.000|0|Test|2024-05-01T15:00:00.000"));
    EXPECT_EQ(Rooms(), QStringLiteral("000101|2024-04-20T12:00:00.000"));
    EXPECT_TRUE(ShownErrors().isEmpty());
}

TEST_F(DoorlockTestFormTest, NewCardWrittenStoresTheShiftedPresentTimeForTheRoom)
{
    // The room table is on, records are off, and DelayMinutes is 30.
    Configure(true, false, 30);
    Sim({QStringLiteral("place")});
    process->Store().InsertRoom(QStringLiteral("000101"), EncodeDateTime(2024, 4, 20, 12, 0));
    Form form(context);

    form.Click("WriteCardBtn");

    // The successful new card replaces the room's 2024-04-20 time with 15:00 less 30 minutes.
    EXPECT_EQ(Rooms(), QStringLiteral("000101|2024-05-01T14:30:00.000"));
    EXPECT_EQ(Records(), QString()); // the record setting is off
}

TEST_F(DoorlockTestFormTest, CopyForAnUnknownRoomAddsItAndLaterCopiesReuseItsTime)
{
    Configure(true, true, 30);
    Sim({QStringLiteral("place")});
    Form form(context);
    form.SetCopy(true);
    // Room 02 makes the key 000102, which is not yet in the table.
    form.Text("RoomNoTxt")->setText(QStringLiteral("02"));

    form.Click("WriteCardBtn");

    EXPECT_TRUE(LogMessages().contains(QStringLiteral("新建房间000102")));
    EXPECT_EQ(Rooms(), QStringLiteral("000102|2024-05-01T14:30:00.000"));
    // CardNo <> '0' yields 1, so the copy got a nonzero card number. Its start is 15:00 less 30
    // minutes.
    EXPECT_EQ(Query(QStringLiteral("select CardNo <> '0', LastCheckInTime, IsCopy from T_IssueCardRecord")),
              QStringLiteral("1|2024-05-01T14:30:00.000|1"));

    // A copy a day later starts at the room's kept time and leaves it alone.
    Clock::SetNow(EncodeDateTime(2024, 5, 2, 9, 0, 0));
    form.Click("WriteCardBtn");
    EXPECT_EQ(Rooms(), QStringLiteral("000102|2024-05-01T14:30:00.000"));
    // Only the newest record is read. Its start is still the kept 14:30, while the operating time
    // follows the clock to 09:00.
    EXPECT_EQ(Query(QStringLiteral("select LastCheckInTime, OpratingTime from T_IssueCardRecord order by rowid desc "
                                   "limit 1")),
              QStringLiteral("2024-05-01T14:30:00.000|2024-05-02T09:00:00.000"));
}

TEST_F(DoorlockTestFormTest, ReadShowsTheCardNumberOrZero)
{
    Form form(context);
    // A stale number that the read must overwrite.
    form.Text("CardNoTxt")->setText(QStringLiteral("999"));

    form.Click("ReadCardBtn");
    // With no card written yet, the read puts 0 into the field.
    EXPECT_EQ(form.Text("CardNoTxt")->text(), QStringLiteral("0"));

    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    form.Click("WriteCardBtn");
    form.Click("ReadCardBtn");
    EXPECT_EQ(form.Text("CardNoTxt")->text(), QStringLiteral("123456"));
    EXPECT_EQ(LogMessages().last(), QStringLiteral("读卡成功,卡号为:123456"));
}

TEST_F(DoorlockTestFormTest, SimpleButtonsReachTheDriver)
{
    Sim({QStringLiteral("place")});
    Form form(context);
    form.Click("WriteCardBtn");
    // The beep count after the write is the baseline for the button checks below.
    const int beeps = SimShow()["beeps"].toInt();

    // Opening the port logs success and beeps once.
    form.Click("OpenPortBtn");
    EXPECT_EQ(LogMessages().last(), QStringLiteral("端口打开成功"));
    form.Click("beepBtn");
    EXPECT_EQ(SimShow()["beeps"].toInt(), beeps + 2); // Open beeps too
    form.Click("ClosePortBtn");

    // Closing stops nothing: the card is still cancelled.
    form.Click("EraseCardBtn");
    EXPECT_EQ(LogMessages().last(), QStringLiteral("注销卡成功"));
    EXPECT_EQ(SimShow()["cancelled"], QStringLiteral("yes"));
    EXPECT_TRUE(ShownErrors().isEmpty());
}

TEST_F(DoorlockTestFormTest, BadDateTextIsShownAndNothingIsTouched)
{
    Configure(true, true, 30);
    Sim({QStringLiteral("place")});
    const std::pair<const char*, const char*> cases[] = {
        {"CheckInDateTimeTxt", "2024-13-01 14:00"},
        {"CheckOutDateTimeTxt", "tomorrow"},
        {"CheckOutDateTimeTxt", "2024-05-03 25:00"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(text);
        MessageBox::ClearHistory();
        Form form(context);
        form.SetCopy(true); // would insert the room before the driver is called
        // The window is shown, so the test can check that it stays visible after the error.
        form.window.show();
        form.Text(name)->setText(QString::fromUtf8(text));

        form.Click("WriteCardBtn");

        // Each bad text gives exactly one critical box, naming the whole text.
        EXPECT_EQ(ShownErrors(), QStringList{QStringLiteral("'%1' is not a valid date and time").arg(QString::fromUtf8(text))});
        EXPECT_TRUE(form.window.isVisible());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // Across all three cases the encoder was never called, and nothing was written to the settings
    // file, the rooms, the records or the log.
    EXPECT_EQ(SimShow()["calls"], QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(process->DoorlockSettings().FileName)); // the card counter never moved
    EXPECT_EQ(Rooms(), QString());
    EXPECT_EQ(Records(), QString());
    EXPECT_TRUE(LogMessages().isEmpty());
}

TEST_F(DoorlockTestFormTest, DriverErrorIsShownAndEndsTheWriteBeforeTheRecord)
{
    Configure(true, true, 30);
    Sim({QStringLiteral("place")});
    // A hotel id that is not an integer makes the driver raise a conversion error during the
    // write.
    process->DoorlockSettings().HotelId = QStringLiteral("abc");
    Form form(context);
    form.SetCopy(true);
    form.window.show();

    form.Click("WriteCardBtn");

    // The conversion error's text is shown as it is.
    EXPECT_EQ(ShownErrors(), QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_TRUE(form.window.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Records(), QString());
    // The room added for the copy before the driver was called stays.
    EXPECT_EQ(Rooms(), QStringLiteral("000101|2024-05-01T14:30:00.000"));

    // Cancelling fails the same way before reaching the encoder.
    MessageBox::ClearHistory();
    form.Click("EraseCardBtn");
    EXPECT_EQ(ShownErrors(), QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_EQ(SimShow()["calls"], QStringLiteral("0"));
}

// Notes the cursor while the card is written, and can fail as a driver does.
class TCursorWatchingDoorlock : public TBaseDoorlock {
public:
    // Makes IssueCard throw a conversion error instead of returning a failure.
    bool Throw = false;
    // Stays empty until IssueCard runs. When no override cursor is set, the arrow shape is stored.
    std::optional<Qt::CursorShape> CursorWhileWriting;

    TResult IssueCard(const QString&, const QString&, const QString&, const QString&, const QString&, TDateTime,
                      TDateTime, TDateTime, TDateTime, bool, qint64&) override
    {
        const QCursor* cursor = QApplication::overrideCursor();
        CursorWhileWriting = cursor ? cursor->shape() : Qt::ArrowCursor;
        if (Throw) throw EConvertError(QStringLiteral("encoder error"));
        return TResult::Failed(QStringLiteral("no card"));
    }
};

TEST_F(DoorlockTestFormTest, WaitCursorWhileWritingIsTakenAwayAlsoAfterAnError)
{
    TCursorWatchingDoorlock watcher;
    context.Doorlock = &watcher;
    Form form(context);
    // The write is tried once returning a failure and once throwing.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        watcher.Throw = fails;
        watcher.CursorWhileWriting.reset();
        form.Click("WriteCardBtn");
        EXPECT_EQ(watcher.CursorWhileWriting, Qt::WaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // Only the thrown error is shown; a returned failure shows no box.
    EXPECT_EQ(ShownErrors(), QStringList{QStringLiteral("encoder error")});
}

TEST_F(DoorlockTestFormTest, CardButtonsKeepTheWindowServingItsEventsWhileCardsQueue)
{
    Configure(false, true);
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    Form form(context);
    form.window.show();
    for (const char* button : {"WriteCardBtn", "ReadCardBtn", "EraseCardBtn"}) {
        SCOPED_TRACE(button);
        // Each button gets its own TQueuedCards on the driver's card lock, and Join waits for it
        // before the checks.
        TQueuedCards cards(driver->CardLock());
        form.Click(button);
        cards.Join();
        // The window must keep serving events while the card waits, as the tick count and the wait
        // cursor seen meanwhile show.
        EXPECT_GE(cards.TicksWhileQueued(), 9); // three ticks for each of the three cards
        EXPECT_EQ(cards.CursorWhileQueued(), Qt::WaitCursor);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // The same outcomes as without a queue.
    EXPECT_EQ(LogMessages(), (QStringList{QStringLiteral("发卡成功,卡号为:123456"), QStringLiteral("读卡成功,卡号为:123456"),
                                          QStringLiteral("注销卡成功")}));
    EXPECT_EQ(form.Text("CardNoTxt")->text(), QStringLiteral("123456"));
    // Only the write made a record; the read and the erase add none.
    EXPECT_EQ(Query(QStringLiteral("select CardNo from T_IssueCardRecord")), QStringLiteral("123456"));
    EXPECT_TRUE(ShownErrors().isEmpty());
}

TEST_F(DoorlockTestFormTest, WithoutDriverWritesAreUnconfirmedAndReadsGiveZero)
{
    Configure(false, true);
    context.Doorlock = nullptr;
    Form form(context);
    // Every button is pressed with no driver, and none of them shows an error.
    for (const char* button : {"OpenPortBtn", "beepBtn", "ClosePortBtn", "EraseCardBtn", "WriteCardBtn", "ReadCardBtn"}) {
        form.Click(button);
    }
    // The read gives 0, and the write records card number 0.
    EXPECT_EQ(form.Text("CardNoTxt")->text(), QStringLiteral("0"));
    EXPECT_EQ(Query(QStringLiteral("select CardNo from T_IssueCardRecord")), QStringLiteral("0"));
    EXPECT_TRUE(ShownErrors().isEmpty());
}

TEST_F(DoorlockTestFormTest, ShowDoorlockTestWindowShowsAnOwnerlessModalWindowAndFreesIt)
{
    QString title;
    bool ownerless = false;
    // Runs when the modal window opens. It notes the title and whether the window has a parent,
    // then closes the window so ShowDoorlockTestWindow returns.
    AnswerNextModal([&](QWidget* modal) {
        if (auto* form = qobject_cast<TDoorlockTestForm*>(modal)) {
            title = form->windowTitle();
            ownerless = form->parentWidget() == nullptr;
        }
        modal->close();
    });

    ShowDoorlockTestWindow(context);

    EXPECT_EQ(title, QStringLiteral("测试"));
    EXPECT_TRUE(ownerless);
    // After the call returns, no test window remains among the top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<TDoorlockTestForm*>(widget), nullptr);
    }
}

} // namespace
