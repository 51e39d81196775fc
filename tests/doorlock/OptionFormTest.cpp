// The door-lock settings dialog: what it shows, what OK and Cancel do, a
// save that fails, OK against a card in progress, and the driver's
// ShowOptions followed by a card.

#include "EncoderSim.h"
#include "QStringPrinter.h"
#include "QueuedCards.h"
#include "TestSupport.h"

#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionFormUnit.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "settings/ProfileFileUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Expected text of the information box that OK shows after a save that succeeds. Each OK test
// compares the last MessageBox::History entry against it.
const QString RestartMessage = QStringLiteral("请重新启动程序,以启用设置的参数！");

// Each test gets a fresh TestFolder and a TOption bound to that folder's Option.ini. SetUp loads
// it, so every test starts from the defaults unless it writes the file first.
class OptionFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Auto-answering Ok lets the form's modal message boxes return at once instead of blocking
        // the test. Clearing the history makes the size checks count only this test's boxes.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
        MessageBox::ClearHistory();
        option.Load();
    }
    void TearDown() override
    {
        // Puts the auto-answer back to NoButton so later tests in the same process do not inherit
        // the automatic Ok.
        MessageBox::SetAutoAnswer(QMessageBox::NoButton);
        MessageBox::ClearHistory();
    }

    QString Ini() const { return folder.File("Option.ini"); }
    // "<absent>" comes back only when the key is missing from the section, so a key that was
    // written empty reads as "" and stays distinct.
    QString Stored(const char* key) const { return ReadProfileString(Ini(), "DoorlockOption", key, "<absent>"); }

    // Members are initialised in declaration order, so folder must come before option: option's
    // initialiser calls Ini(), which uses folder.
    TestFolder folder;
    TOption option{Ini()};
};

TEST_F(OptionFormTest, OnDefaultsNoPortIsSelectedAndOkSavesAnEmptyPort)
{
    TOptionForm form(option);
    form.show();
    EXPECT_EQ(form.windowTitle(), "V9RFL32(USB)门锁接口配置");
    QStringList labels;
    for (QLabel* label : form.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains("端    口：")) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("酒店标识：")) << labels.join('|').toStdString();
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());

    auto* port = Child<QComboBox>(&form, "PortNameCmb");
    EXPECT_FALSE(port->isEditable());
    ASSERT_EQ(port->count(), 1);
    EXPECT_EQ(port->itemText(0), "USB");
    EXPECT_EQ(port->currentIndex(), -1); // COM1 is not in the list
    EXPECT_EQ(Child<QLineEdit>(&form, "HotelIdEdit")->text(), "00000001");
    EXPECT_FALSE(Child<QCheckBox>(&form, "LLockChk")->isChecked());
    EXPECT_EQ(Child<QCheckBox>(&form, "LLockChk")->text(), "开反锁");
    EXPECT_TRUE(Child<QPushButton>(&form, "OKBtn")->isDefault());

    Child<QPushButton>(&form, "OKBtn")->click();

    EXPECT_EQ(form.result(), QDialog::Accepted);
    // With no item selected, OK stores an empty port and drops the loaded COM1.
    EXPECT_EQ(option.PortName, "");
    EXPECT_EQ(Stored("PortName"), "");
    EXPECT_EQ(Stored("HotelId"), "00000001");
    EXPECT_EQ(Stored("DoorlockType"), "IC");
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Icon, QMessageBox::Information);
    EXPECT_EQ(MessageBox::History()[0].Title, "提示");
    EXPECT_EQ(MessageBox::History()[0].Text, RestartMessage);
}

TEST_F(OptionFormTest, ShowsTheStoredValuesAndOkSavesTheEditedOnes)
{
    option.PortName = "usb"; // letter case ignored
    option.HotelId = "15";
    option.LLock = true;
    TOptionForm form(option);
    EXPECT_EQ(Child<QComboBox>(&form, "PortNameCmb")->currentText(), "USB");
    EXPECT_EQ(Child<QLineEdit>(&form, "HotelIdEdit")->text(), "15");
    EXPECT_TRUE(Child<QCheckBox>(&form, "LLockChk")->isChecked());

    // Blanks around the number test what the form keeps in memory against what reads back from the
    // file.
    Child<QLineEdit>(&form, "HotelIdEdit")->setText(" 0042 ");
    Child<QCheckBox>(&form, "LLockChk")->setChecked(false);
    Child<QPushButton>(&form, "OKBtn")->click();

    EXPECT_EQ(option.HotelId, " 0042 "); // as typed, blanks included
    EXPECT_EQ(option.PortName, "USB");
    EXPECT_FALSE(option.LLock);
    // The value read back from the file has no blanks, while option.HotelId still holds them.
    EXPECT_EQ(Stored("HotelId"), "0042");
    EXPECT_EQ(Stored("PortName"), "USB");
    EXPECT_EQ(Stored("LLock"), "0");
    // OK also writes the counter, here at its default of 1.
    EXPECT_EQ(Stored("CurrentCardNo"), "1");
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Text, RestartMessage);
}

TEST_F(OptionFormTest, CancelChangesNothing)
{
    TOptionForm form(option);
    Child<QLineEdit>(&form, "HotelIdEdit")->setText("99");
    Child<QComboBox>(&form, "PortNameCmb")->setCurrentIndex(0);
    Child<QCheckBox>(&form, "LLockChk")->setChecked(true);
    Child<QPushButton>(&form, "CancelBtn")->click();

    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(option.HotelId, "00000001");
    EXPECT_EQ(option.PortName, "COM1");
    EXPECT_FALSE(option.LLock);
    // Cancel does not even create the settings file, and it shows no message box.
    EXPECT_FALSE(QFile::exists(Ini()));
    EXPECT_TRUE(MessageBox::History().empty());
}

TEST_F(OptionFormTest, ASaveThatFailsGoesToTheErrorDisplayAndTheDialogStillCloses)
{
    // The "missing" subfolder does not exist, so the save on OK cannot create the file.
    TOption unwritable(folder.File("missing/Option.ini"));
    unwritable.Load();
    TOptionForm form(unwritable);
    Child<QLineEdit>(&form, "HotelIdEdit")->setText("88");
    Child<QPushButton>(&form, "OKBtn")->click();

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(unwritable.HotelId, "88"); // kept in memory
    ASSERT_EQ(MessageBox::History().size(), 1u); // no confirmation
    EXPECT_EQ(MessageBox::History()[0].Icon, QMessageBox::Critical);
    // The error text carries the full path of the file that could not be written.
    EXPECT_EQ(MessageBox::History()[0].Text, "Unable to write to " + folder.File("missing/Option.ini"));
}

TEST_F(OptionFormTest, OkWaitsForTheCardInProgress)
{
    // The form gets the lock that cards hold, so OK must take it before it applies the new values.
    TFifoLock cardLock;
    TOptionForm form(option, &cardLock);
    Child<QLineEdit>(&form, "HotelIdEdit")->setText("31");

    // A "card" holds the lock and looks at the settings after a while: it
    // must still see the old ones, since OK cannot apply them meanwhile.
    std::atomic<bool> holding{false};
    QString seenByCard;
    // The simulated card keeps the lock for 300 ms and reads HotelId only at the end. It therefore
    // sees the new value only if OK did not wait.
    std::thread card([&] {
        std::lock_guard<TFifoLock> guard(cardLock);
        holding = true;
        std::this_thread::sleep_for(300ms);
        seenByCard = option.HotelId;
    });
    while (!holding) std::this_thread::yield();
    // The click returns only after the card has released the lock, so by then the card has already
    // read the setting.
    Child<QPushButton>(&form, "OKBtn")->click();
    card.join();

    EXPECT_EQ(seenByCard, "00000001");
    EXPECT_EQ(option.HotelId, "31");
    EXPECT_EQ(Stored("HotelId"), "31");
}

TEST_F(OptionFormTest, OkKeepsTheWindowServingItsEventsWhileCardsQueue)
{
    TFifoLock cardLock;
    TOptionForm form(option, &cardLock);
    form.show();
    Child<QLineEdit>(&form, "HotelIdEdit")->setText("31");

    // TQueuedCards queues its cards on cardLock. It records the event-loop ticks and the cursor
    // seen while OK waits among them.
    TQueuedCards cards(cardLock);
    Child<QPushButton>(&form, "OKBtn")->click();
    cards.Join();

    EXPECT_GE(cards.TicksWhileQueued(), 9); // three ticks for each of the three cards
    EXPECT_EQ(cards.CursorWhileQueued(), Qt::WaitCursor);
    // Once OK is done, no override cursor is left behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(Stored("HotelId"), "31");
    ASSERT_EQ(MessageBox::History().size(), 1u);
    EXPECT_EQ(MessageBox::History()[0].Text, RestartMessage);
}

TEST_F(OptionFormTest, ShowOptionsThenACardCarriesTheNewHotelAndDeadbolt)
{
    TLogFile log(folder.File("test.LOG"));
    TKeystel driver(option, log, 10ms);
    // Registers ShowOptionForm as the dialog that ShowOptions opens, letting the test drive the
    // real form through the driver.
    driver.SetOptionsDialog(ShowOptionForm);
    Sim({"place", "00000020"});

    bool sawForm = false;
    // Runs on the next modal widget. It edits the form and clicks OK, so driver.ShowOptions
    // returns with the new settings applied.
    AnswerNextModal([&](QWidget* modal) {
        sawForm = qobject_cast<TOptionForm*>(modal) != nullptr;
        Child<QLineEdit>(modal, "HotelIdEdit")->setText("7");
        Child<QCheckBox>(modal, "LLockChk")->setChecked(true);
        Child<QComboBox>(modal, "PortNameCmb")->setCurrentIndex(0);
        Child<QPushButton>(modal, "OKBtn")->click();
    });
    driver.ShowOptions();
    EXPECT_TRUE(sawForm);

    qint64 cardNo = 0;
    // One value, one unit past now, serves as all four dates of the card.
    const TDateTime end = Clock::Now() + 1;
    // The card is issued after the dialog closes, so it must use the hotel id and deadbolt flag
    // just saved.
    ASSERT_TRUE(driver.IssueCard("", "0", "1", "5", "Test", end, end, end, end, false, cardNo));
    const auto shown = SimShow();
    EXPECT_EQ(shown["hotel"], "7");
    EXPECT_EQ(shown["deadbolt"], "yes");
    EXPECT_EQ(Stored("HotelId"), "7");
    EXPECT_EQ(Stored("PortName"), "USB");
    EXPECT_EQ(Stored("LLock"), "1");
    // The single card issued advances the stored counter from 1 to 2.
    EXPECT_EQ(Stored("CurrentCardNo"), "2");
}

} // namespace
