// Cardbench's window, driven through its controls by name against the
// simulated encoder. The encoder-sim tool places cards, forces faults and
// shows what the libraries were called with.

#include "bench/Unit1.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/ErrorDisplay.h"
#include "platform/MessageBox.h"

#include "EncoderSim.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

// The card UID the simulator places; the real-wait test finds these same eight characters again
// inside the block read back from the card.
const QString CardUid = QStringLiteral("1A2B3C4D");

// Every test gets a fresh window on a reset simulated encoder. Message boxes are answered
// automatically and recorded, and the program's clock is fixed, so the default check-out date and
// the date checks do not depend on when the test runs.
class BenchWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Boxes are answered Ok without being shown, and History records each one, so a test reads
        // what a click asked for instead of blocking on a modal dialog.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        MessageBox::ClearHistory();
        // Set before the window is made, because the window's check-out date starts as the day
        // after the program's clock: 2024-06-01 gives 2024-06-02.
        Clock::SetNow(EncodeDateTime(2024, 6, 1, 10, 15));
        // Reset before the window is created, since creating the window opens the encoder; the
        // first test counts exactly one OpenPort.
        Sim({QStringLiteral("reset")});
        form = std::make_unique<TForm1>();
        // A zero read-back wait keeps each write from sleeping. Only the real-wait test rebuilds
        // the window and so keeps the default wait.
        form->SetReadBackWait(0);
    }

    // The window is destroyed first, while the fixed clock and the automatic answers are still in
    // place; NoButton then turns the automatic answer off for whatever runs next.
    void TearDown() override
    {
        form.reset();
        Clock::Reset();
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
    }

    // Controls are looked up by their object names (Edit1 to Edit7, Button1 to Button6), which is
    // how every test reaches them.
    QLineEdit* Edit(const char* name) { return Child<QLineEdit>(form.get(), name); }
    void Click(const char* name) { Child<QPushButton>(form.get(), name)->click(); }

    // One case of a table: a fresh encoder and no boxes shown, then each
    // step ("verb args") of the encoder-sim tool.
    void StartCase(const QStringList& steps)
    {
        // Reset first, so a case starts with no card and no forced fault left over from the case
        // before it.
        Sim({QStringLiteral("reset")});
        MessageBox::ClearHistory();
        for (const QString& step : steps) {
            // Steps are split on single spaces, so "fail verify" reaches the tool as the two words
            // "fail" and "verify". An empty step list leaves the encoder as reset left it, with no
            // card.
            Sim(step.split(QLatin1Char(' ')));
        }
    }

    // Building, floor and room go to Edit4, Edit2 and Edit3, and the agent code to Edit1. The
    // parameter order is not the order of the edits' numbers.
    void FillRoom(const QString& building, const QString& floor, const QString& room, const QString& agent)
    {
        Edit("Edit4")->setText(building);
        Edit("Edit2")->setText(floor);
        Edit("Edit3")->setText(room);
        Edit("Edit1")->setText(agent);
    }

    // The date and the time sit in two pickers. 12:30 matches the window's opening time, so only
    // the date changes unless a case gives a time.
    void SetCheckOut(QDate date, QTime time = QTime(12, 30))
    {
        Child<QDateEdit>(form.get(), "DateTimePicker1")->setDate(date);
        Child<QTimeEdit>(form.get(), "DateTimePicker2")->setTime(time);
    }

    // The one message box the last click asked for.
    MessageBox::Shown OnlyBox()
    {
        // Checks the count of boxes, so a stray second box fails the test even when the last one
        // matches.
        EXPECT_EQ(MessageBox::History().size(), 1u);
        // With no box shown, an empty NoIcon box is returned instead of reading past the end of
        // History, so the callers' comparisons fail plainly.
        return MessageBox::History().empty() ? MessageBox::Shown{QMessageBox::NoIcon, {}, {}}
                                             : MessageBox::History().back();
    }

    void ExpectBox(QMessageBox::Icon icon, const QString& title, const QString& text)
    {
        const MessageBox::Shown box = OnlyBox();
        EXPECT_EQ(box.Icon, icon);
        EXPECT_EQ(box.Title, title);
        EXPECT_EQ(box.Text, text);
    }

    // Places a card and writes it through the window with the room fields
    // as they stand.
    void WriteGuestCard()
    {
        // A card must be on the encoder before the click; without one, the write cannot be read
        // back and fails.
        Sim({QStringLiteral("place"), CardUid});
        Click("Button1");
        ASSERT_EQ(OnlyBox().Text, QStringLiteral("发卡成功！"));
        // Cleared so that the step that follows sees only its own boxes.
        MessageBox::ClearHistory();
    }

    // Declared before form, so it is built first and destroyed last, and it outlives the window
    // even apart from TearDown.
    TestFolder folder; // first: the window's encoder calls use its state file
    std::unique_ptr<TForm1> form;
};

TEST_F(BenchWindow, OpensWithItsCaptionsSampleValuesAndTomorrow)
{
    // Captions are compared exactly as the window holds them, so a changed text or another
    // installed language shows up here.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("接口函数"));
    EXPECT_EQ(Child<QGroupBox>(form.get(), "GroupBox1")->title(), QStringLiteral("发卡接口函数"));
    EXPECT_EQ(Child<QGroupBox>(form.get(), "GroupBox2")->title(), QStringLiteral("发卡信息"));
    QGroupBox* notes = Child<QGroupBox>(form.get(), "GroupBox3");
    EXPECT_EQ(notes->title(), QStringLiteral("使用说明"));
    QStringList lines;
    for (QLabel* label : notes->findChildren<QLabel*>()) {
        lines << label->text();
    }
    EXPECT_EQ(lines, QStringList({QStringLiteral("1,按说明正确填写相应信息是能发卡，关键步聚的一步；"),
                                  QStringLiteral("2,客人代号，是实现后卡覆盖前卡功能的，一般默认为0即可；"),
                                  QStringLiteral("3,读宾客卡，读出卡的原始数据;"),
                                  QStringLiteral("4，退房时间在2009-2025年之年间，否则将出错;")}));

    // The hotel field starts from the build's sample hotel id, not from a literal, so the test
    // follows that build setting.
    EXPECT_EQ(Edit("Edit7")->text(), QStringLiteral(CARDBENCH_SAMPLE_HOTEL_ID));
    EXPECT_EQ(Edit("Edit4")->text(), QStringLiteral("12"));
    EXPECT_EQ(Edit("Edit2")->text(), QStringLiteral("23"));
    EXPECT_EQ(Edit("Edit3")->text(), QStringLiteral("88"));
    EXPECT_EQ(Edit("Edit5")->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit("Edit1")->text(), QStringLiteral("12"));
    // Edit6 shows the card's data only after a write, so it starts empty.
    EXPECT_EQ(Edit("Edit6")->text(), QString());
    EXPECT_FALSE(Child<QCheckBox>(form.get(), "CheckBox1")->isChecked());
    EXPECT_EQ(Child<QCheckBox>(form.get(), "CheckBox1")->text(), QStringLiteral("能开反锁"));

    // Tomorrow by the program's clock, and 12:30 shown as HH:mm.
    EXPECT_EQ(Child<QDateEdit>(form.get(), "DateTimePicker1")->date(), QDate(2024, 6, 2));
    // The displayed text is checked as well as the value, which pins the HH:mm display format; a
    // format with seconds would fail.
    QTimeEdit* time = Child<QTimeEdit>(form.get(), "DateTimePicker2");
    EXPECT_EQ(time->time(), QTime(12, 30));
    EXPECT_EQ(time->text(), QStringLiteral("12:30"));

    // Creating the window opened the encoder.
    EXPECT_EQ(SimCalls(QStringLiteral("OpenPort")).size(), 1);
}

TEST_F(BenchWindow, ButtonsCarryTheirTexts)
{
    // Each name is paired with its caption, and the name is streamed on failure to say which
    // button differed.
    const std::pair<const char*, const char*> buttons[] = {{"Button1", "宾客发卡"}, {"Button2", "复位"},
                                                           {"Button3", "读宾客卡"}, {"Button5", "蜂鸣"},
                                                           {"Button6", "注销卡片"}, {"Button4", "退出"}};
    for (const auto& [name, text] : buttons) {
        EXPECT_EQ(Child<QPushButton>(form.get(), name)->text(), QString::fromUtf8(text)) << name;
    }
}

// The one test that keeps the real 2000 ms read-back wait.
TEST_F(BenchWindow, WriteIsConfirmedByReadingBackAfterTheRealWait)
{
    // Rebuilt without SetReadBackWait(0). The fixture's window skips the wait; this one keeps the
    // default wait.
    form = std::make_unique<TForm1>(); // default wait
    Sim({QStringLiteral("place"), CardUid});

    std::optional<Qt::CursorShape> cursorDuringWait;
    // A zero-time single shot fires from the event loop. It fires while the click is still running
    // only if the window processes events during its wait, and it records the override cursor at
    // that moment.
    QTimer::singleShot(0, [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        // No override cursor at all is recorded as the arrow, so the later comparison with
        // WaitCursor fails instead of finding an empty optional.
        cursorDuringWait = cursor ? cursor->shape() : Qt::ArrowCursor;
    });
    QElapsedTimer clock;
    clock.start();
    Click("Button1");
    // Measured around the whole click: write, wait and read-back together take at least the 2000
    // ms wait.
    EXPECT_GE(clock.elapsed(), 2000);

    ExpectBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("发卡成功！"));
    EXPECT_EQ(cursorDuringWait, Qt::WaitCursor);
    // The wait cursor is taken away again once the write is confirmed.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const QString block = SimShown(QStringLiteral("block"));
    EXPECT_EQ(SimShown(QStringLiteral("status")), QStringLiteral("guest"));
    // The window shows "000001" ahead of the block the simulator reports. Inside that block, the
    // eight characters from offset 18 carry the card's UID.
    EXPECT_EQ(Edit("Edit6")->text(), QStringLiteral("000001") + block);
    EXPECT_EQ(block.mid(18, 8), CardUid);
    // One beep marks the confirmed write.
    EXPECT_EQ(SimShown(QStringLiteral("beeps")), QStringLiteral("1"));
}

// What the encoder is asked to write, for room data and clocks at the edges.
TEST_F(BenchWindow, RoomCardGetsTheDocumentedArguments)
{
    // Each case sets the clock, every room field, the guest code, the hotel, the deadbolt and the
    // check-out. It then compares the whole argument list the simulator logged for RoomCard.
    struct Case {
        const char* what;
        TDateTime now;
        const char *building, *floor, *room, *agent, *guest, *hotel;
        bool deadbolt;
        QDate checkOutDate;
        QTime checkOutTime;
        const char* call;
    };
    // Worked from the cases: cardIndex is agent modulo 16 (37 gives 5, 127 gives 15), guestCode
    // keeps the low byte (300 gives 44), and a checked deadbolt gives 128. lockNo joins the
    // building in two digits with the floor and room in three each (3, 5, 7 give 03005007). Both
    // times count a two-digit year from 2009 (2024 gives 15, 2009 gives 00), then month, day, hour
    // and minute.
    const Case cases[] = {
        {"29 February kept, agent 37 gives index 5", EncodeDateTime(2024, 6, 1, 10, 15), "3", "5", "7", "37", "0", "6",
         false, QDate(2024, 2, 29), QTime(12, 30),
         R"(RoomCard(hotel=6, cardIndex=5, cardKind=201, agent=37, reserved=0, startTime="1506011015", )"
         R"(endTime="1502291230", lockNo="03005007", room=7, deadbolt=0, guestCode=0))"},
        {"lowest values, deadbolt, guest code low byte", EncodeDateTime(2024, 2, 29, 8, 5), "0", "0", "0", "0", "300",
         "9", true, QDate(2009, 1, 1), QTime(0, 0),
         R"(RoomCard(hotel=9, cardIndex=0, cardKind=201, agent=0, reserved=0, startTime="1502280805", )"
         R"(endTime="0001010000", lockNo="00000000", room=0, deadbolt=128, guestCode=44))"},
        {"highest values on the last day", EncodeDateTime(2024, 12, 31, 23, 59), "15", "127", "127", "127", "255",
         "1", false, QDate(2024, 12, 31), QTime(23, 59),
         R"(RoomCard(hotel=1, cardIndex=15, cardKind=201, agent=127, reserved=0, startTime="1512312359", )"
         R"(endTime="1512312359", lockNo="15127127", room=127, deadbolt=0, guestCode=255))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a reset encoder and an empty box history, so the single RoomCard
        // call found belongs to this case.
        Sim({QStringLiteral("reset")});
        MessageBox::ClearHistory();
        // startTime comes from the program's clock, not the system's, so the clock is set for each
        // case.
        Clock::SetNow(c.now);
        FillRoom(QString::fromUtf8(c.building), QString::fromUtf8(c.floor), QString::fromUtf8(c.room),
                 QString::fromUtf8(c.agent));
        Edit("Edit5")->setText(QString::fromUtf8(c.guest));
        Edit("Edit7")->setText(QString::fromUtf8(c.hotel));
        Child<QCheckBox>(form.get(), "CheckBox1")->setChecked(c.deadbolt);
        SetCheckOut(c.checkOutDate, c.checkOutTime);

        WriteGuestCard();

        const QStringList calls = SimCalls(QStringLiteral("RoomCard"));
        ASSERT_EQ(calls.size(), 1);
        // Only the start is compared: " = 0" is the call's return as the tool logs it, and what
        // follows may vary.
        EXPECT_TRUE(calls[0].startsWith(QString::fromUtf8(c.call) + QStringLiteral(" = 0"))) << calls[0].toStdString();
    }
}

TEST_F(BenchWindow, WriteThatCannotBeReadBackFails)
{
    struct Case {
        const char* what;
        QStringList setup;
    };
    // All three end in the same failure box, and in each the window still reads the card back
    // exactly once. Even when the encoder refuses the write, the read-back is what decides the
    // result.
    const Case cases[] = {
        {"the write lands corrupted", {QStringLiteral("place"), QStringLiteral("fail verify")}},
        {"no card on the encoder", {}},
        {"the encoder refuses the write", {QStringLiteral("place"), QStringLiteral("fail roomcard")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase(c.setup);
        Click("Button1");
        ExpectBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("发卡失败"));
        EXPECT_EQ(SimCalls(QStringLiteral("ReadCard")).size(), 1);
        // No failure sounds the buzzer.
        EXPECT_EQ(SimShown(QStringLiteral("beeps")), QStringLiteral("0"));
    }
}

// Range checks run in order and stop the write before the encoder is called.
TEST_F(BenchWindow, RangeErrorsStopTheWrite)
{
    struct Case {
        const char *building, *floor, *room, *agent, *message;
    };
    // The cases fix the order of the checks: building, then floor, then agent, then room. With
    // room 200 and agent -1, the agent's error is the one shown. The ranges are 0 to 15 for the
    // building and 0 to 127 for the other three.
    const Case cases[] = {
        {"16", "23", "88", "12", "楼栋号不在范围内"},
        {"-1", "23", "88", "12", "楼栋号不在范围内"},
        {"16", "200", "200", "200", "楼栋号不在范围内"},
        {"12", "128", "88", "12", "楼层号不在范围内"},
        {"12", "-1", "200", "200", "楼层号不在范围内"},
        {"12", "23", "88", "128", "代理商代号不在范围内"},
        {"12", "23", "200", "-1", "代理商代号不在范围内"},
        {"12", "23", "128", "12", "房间号不在范围内"},
        {"12", "23", "-1", "12", "房间号不在范围内"},
    };
    // One card serves all the cases, since none of them gets as far as the encoder.
    Sim({QStringLiteral("place"), CardUid});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.building) + "/" + c.floor + "/" + c.room + "/" + c.agent);
        MessageBox::ClearHistory();
        FillRoom(QString::fromUtf8(c.building), QString::fromUtf8(c.floor), QString::fromUtf8(c.room),
                 QString::fromUtf8(c.agent));
        // Hotel and guest code are converted after the checks only.
        Edit("Edit7")->setText(QStringLiteral("not a number"));
        Click("Button1");
        ExpectBox(QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(c.message));
    }
    // After all nine refusals, neither the write nor the read-back was ever called.
    EXPECT_TRUE(SimCalls(QStringLiteral("RoomCard")).isEmpty());
    EXPECT_TRUE(SimCalls(QStringLiteral("ReadCard")).isEmpty());
}

TEST_F(BenchWindow, DateErrorsStopTheWrite)
{
    struct Case {
        const char* what;
        TDateTime now;
        QDate checkOut;
        const char* message;
    };
    // A check-out before 2009 gives one message. A check-out in 2025, or a clock already in 2025
    // or later whatever the check-out, gives the other.
    const Case cases[] = {
        {"check-out before 2009", EncodeDateTime(2024, 6, 1), QDate(2008, 12, 31), "时间不对"},
        {"check-out in 2025", EncodeDateTime(2024, 6, 1), QDate(2025, 1, 1), "时间过期"},
        {"today in 2025, whatever the check-out", EncodeDateTime(2025, 1, 1, 0, 0), QDate(2024, 6, 2), "时间过期"},
        {"today in 2026", EncodeDateTime(2026, 3, 1, 9, 0), QDate(2010, 1, 1), "时间过期"},
    };
    Sim({QStringLiteral("place"), CardUid});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageBox::ClearHistory();
        // The clock is set for each case, because the check-out date alone does not decide the
        // result, as the last two cases show.
        Clock::SetNow(c.now);
        SetCheckOut(c.checkOut);
        Click("Button1");
        ExpectBox(QMessageBox::Critical, QStringLiteral("错误"), QString::fromUtf8(c.message));
    }
    EXPECT_TRUE(SimCalls(QStringLiteral("RoomCard")).isEmpty());
}

TEST_F(BenchWindow, TextThatIsNotANumberReachesTheErrorDisplayAndTheWindowStays)
{
    // Shown, so that isVisible can prove the error left the window open.
    form->show();
    Sim({QStringLiteral("place"), CardUid});

    struct Case {
        const char* edit;
        const char* button;
        const char* text;
    };
    // Conversion failures from every field the write reads, including an empty agent code, plus
    // one from the cancel button, which converts the agent code too.
    const Case cases[] = {
        {"Edit4", "Button1", "abc"}, {"Edit2", "Button1", "1.5"},  {"Edit1", "Button1", ""},
        {"Edit3", "Button1", "x"},   {"Edit7", "Button1", "6a"},   {"Edit5", "Button1", "zero"},
        {"Edit1", "Button6", "12b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + " " + c.button);
        MessageBox::ClearHistory();
        const QString before = Edit(c.edit)->text();
        Edit(c.edit)->setText(QString::fromUtf8(c.text));
        Click(c.button);
        // The message comes from the program's error display under the application title, not from
        // the window's own boxes, and it quotes the text as typed (an empty field gives '').
        ExpectBox(QMessageBox::Critical, ApplicationTitle(),
                  QStringLiteral("'%1' is not a valid integer value").arg(QString::fromUtf8(c.text)));
        EXPECT_TRUE(form->isVisible());
        // Restored, so that the next case has only its own field wrong.
        Edit(c.edit)->setText(before);
    }
    EXPECT_TRUE(SimCalls(QStringLiteral("RoomCard")).isEmpty());
    EXPECT_TRUE(SimCalls(QStringLiteral("ReadCard")).isEmpty());
}

TEST_F(BenchWindow, ResetPutsTheSampleValuesBack)
{
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit7"}) {
        Edit(name)->setText(QStringLiteral("x"));
    }
    Click("Button2");
    // Reset's values differ from the opening ones (agent 125, building 10, floor 88, room 66), and
    // the hotel comes from a second build setting.
    EXPECT_EQ(Edit("Edit1")->text(), QStringLiteral("125"));
    EXPECT_EQ(Edit("Edit4")->text(), QStringLiteral("10"));
    EXPECT_EQ(Edit("Edit2")->text(), QStringLiteral("88"));
    EXPECT_EQ(Edit("Edit3")->text(), QStringLiteral("66"));
    EXPECT_EQ(Edit("Edit5")->text(), QStringLiteral("0"));
    EXPECT_EQ(Edit("Edit7")->text(), QStringLiteral(CARDBENCH_RESET_HOTEL_ID));

    // The reset values make a valid write.
    WriteGuestCard();
    // Building 10, floor 88 and room 66 give the lock number 10088066: two digits, then three,
    // then three.
    EXPECT_EQ(SimShown(QStringLiteral("lock")), QStringLiteral("10088066"));
}

TEST_F(BenchWindow, ReadGuestCardShowsTheEncoderTextOrRefuses)
{
    FillRoom(QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("7"), QStringLiteral("12"));
    WriteGuestCard();
    // The box's text starts with the card's UID on its own line and holds the lock number
    // 03005007, made from building 3, floor 5 and room 7.
    Click("Button3");
    const MessageBox::Shown box = OnlyBox();
    EXPECT_EQ(box.Icon, QMessageBox::Information);
    EXPECT_EQ(box.Title, QStringLiteral("恭喜"));
    EXPECT_TRUE(box.Text.startsWith(QStringLiteral("Card: ") + CardUid + QLatin1Char('\n'))) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains(QStringLiteral("Lock: 03005007"))) << box.Text.toStdString();

    // A blank card (ReadCardData 2) and no card at all (0).
    for (const char* setup : {"place", "remove"}) {
        // "place" puts a blank card on the encoder and "remove" takes it away; both give the same
        // refusal box.
        SCOPED_TRACE(setup);
        MessageBox::ClearHistory();
        Sim({QString::fromUtf8(setup)});
        Click("Button3");
        ExpectBox(QMessageBox::Critical, QStringLiteral("提示"), QStringLiteral("读卡失败此卡不是宾卡"));
    }
    const QStringList reads = SimCalls(QStringLiteral("ReadCardData"));
    // Three ReadCardData calls, one for each click; the write's read-back is logged as ReadCard,
    // not here. The return value tells a blank card (2) from no card (0).
    ASSERT_EQ(reads.size(), 3);
    EXPECT_TRUE(reads[1].startsWith(QStringLiteral("ReadCardData() = 2,")));
    EXPECT_TRUE(reads[2].startsWith(QStringLiteral("ReadCardData() = 0,")));
}

TEST_F(BenchWindow, CancelIsConfirmedByReadingBack)
{
    // Agent 37 is written and then cancelled, so LogoutCard gets 37 modulo 16, which is 5, the
    // same as the write's card index.
    Edit("Edit1")->setText(QStringLiteral("37"));
    WriteGuestCard();
    Click("Button6");
    ExpectBox(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("注销卡片成功！"));
    EXPECT_EQ(SimShown(QStringLiteral("status")), QStringLiteral("cancelled"));
    // Two beeps: one from the write and one from the cancel.
    EXPECT_EQ(SimShown(QStringLiteral("beeps")), QStringLiteral("2"));
    const QStringList cancels = SimCalls(QStringLiteral("LogoutCard"));
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_TRUE(cancels[0].startsWith(QStringLiteral("LogoutCard(hotel=2, agent=5) = 0"))) << cancels[0].toStdString();
}

// The cancel does not check the agent code; its modulo keeps the sign.
TEST_F(BenchWindow, CancelPassesTheAgentCodeModuloWithItsSign)
{
    WriteGuestCard();
    // Nothing checks the agent's range before the cancel, so -37 goes through, and -37 % 16 is -5.
    Edit("Edit1")->setText(QStringLiteral("-37"));
    Click("Button6");
    const QStringList cancels = SimCalls(QStringLiteral("LogoutCard"));
    ASSERT_EQ(cancels.size(), 1);
    EXPECT_TRUE(cancels[0].startsWith(QStringLiteral("LogoutCard(hotel=2, agent=-5)"))) << cancels[0].toStdString();
}

TEST_F(BenchWindow, CancelThatCannotBeReadBackFails)
{
    // Two faults after a good write: the read-back after the cancel fails, or the encoder refuses
    // LogoutCard. Both give the same failure box.
    for (const char* fault : {"verify", "logout"}) {
        SCOPED_TRACE(fault);
        // Reset each round, so the fault set in the round before is gone before the write.
        Sim({QStringLiteral("reset")});
        WriteGuestCard();
        Sim({QStringLiteral("fail"), QString::fromUtf8(fault)});
        Click("Button6");
        ExpectBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("注销卡片失败"));
        EXPECT_EQ(SimShown(QStringLiteral("beeps")), QStringLiteral("1")); // the write's only
        MessageBox::ClearHistory();
    }
}

TEST_F(BenchWindow, CancelNeedsAValidCardOnTheEncoder)
{
    struct Case {
        const char* what;
        QStringList setup;
    };
    // The cancel reads the card first. When it finds nothing valid, LogoutCard is never called and
    // the same box is shown.
    const Case cases[] = {
        {"no card", {}},
        {"a blank card", {QStringLiteral("place")}},
        {"the reader fails", {QStringLiteral("place"), QStringLiteral("fail readcard")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartCase(c.setup);
        Click("Button6");
        ExpectBox(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("发卡器中没有有效的卡"));
        EXPECT_TRUE(SimCalls(QStringLiteral("LogoutCard")).isEmpty());
    }
}

TEST_F(BenchWindow, BuzzerSoundsAndExitClosesTheWindow)
{
    // Shown, so that Exit's effect can be seen as the window becoming hidden.
    form->show();
    Click("Button5");
    Click("Button5");
    EXPECT_EQ(SimShown(QStringLiteral("beeps")), QStringLiteral("2"));
    // The buzzer shows no box.
    EXPECT_TRUE(MessageBox::History().empty());

    Click("Button4");
    EXPECT_FALSE(form->isVisible());
}

} // namespace
