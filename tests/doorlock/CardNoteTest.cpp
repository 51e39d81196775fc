// The note of the card being written, against the simulated encoder, a real
// record store and the start-up wiring: saved with the counter, closed by
// the record or by the driver, and at the next start a note left open (the
// program killed mid-card) becomes the card's record and a warning.

#include "doorlock/IssueRecordsUnit.h"
#include "doorlock/KeystelUnit.h"
#include "platform/Clock.h"
#include "settings/ProfileFileUnit.h"

#include "ClientDb.h"
#include "EncoderSim.h"
#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

class CardNoteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::SetNow(EncodeDateTime(2024, 5, 1, 15, 0, 0));
        Sim({"reset"});
        Sim({"place", "0001E240"});
    }
    void TearDown() override { Clock::Reset(); }

    // Starts the process objects and the driver, as a program start does.
    void Start(bool saveRecords)
    {
        process.emplace(folder);
        process->Settings().SetInForce({.SaveDoorlockRecord = saveRecords});
        process->OpenDriver({}, 10ms);
    }

    // A card for room 0102 of building 00, floor 01 with a guest name the
    // settings file cannot hold as it is.
    TResult IssueCard(qint64& cardNo)
    {
        TDoorlockContext context = process->DoorlockContext();
        context.Doorlock = process->Driver();
        TCardRequest card;
        card.RegisterId = QStringLiteral("R7");
        card.BuildingCode = QStringLiteral("00");
        card.FloorCode = QStringLiteral("01");
        card.RoomNo = QStringLiteral("02");
        card.GuestName = QStringLiteral("张三");
        card.CheckIn = EncodeDateTime(2024, 5, 1, 14, 0, 0);
        card.CheckOut = EncodeDateTime(2024, 5, 3, 12, 0, 0);
        return IssueCardKeepingRecords(context, card, cardNo);
    }

    QString Note() const
    {
        return ReadProfileString(folder.File(QStringLiteral("Option.ini")), QStringLiteral("DoorlockOption"),
                                 QStringLiteral("CardInProgress"), QStringLiteral("<none>"));
    }
    QString Records() const
    {
        return QueryText(folder.File(QStringLiteral("Client.mdb")),
                         QStringLiteral("select RegisterId, CardNo, RoomNo, CheckInTime, CheckOutTime, GuestName"
                                        " from T_IssueCardRecord order by rowid"));
    }
    QStringList Warnings()
    {
        return LogMessageLines(process->Log().FileName()).filter(QStringLiteral("上次运行在发卡途中中断"));
    }

    // Ends the process as a kill would have left the files: Option.ini as it
    // was when the card ended (a clean end closes the note).
    void Kill()
    {
        const QByteArray options = FileBytes(folder.File(QStringLiteral("Option.ini")));
        process.reset();
        SetFileBytes(folder.File(QStringLiteral("Option.ini")), options);
    }

    TestFolder folder;
    std::optional<TTestProcess> process;
};

const QString Recorded = QStringLiteral("R7|123456|000102|2024-05-01T14:00:00.000|2024-05-03T12:00:00.000|张三");

TEST_F(CardNoteTest, ACardWithItsRecordLeavesANoteThatTheNextStartClosesQuietly)
{
    Start(true);
    qint64 cardNo = 0;
    ASSERT_TRUE(IssueCard(cardNo));
    // Saved with the counter; one line of ASCII, the room named.
    const QString note = Note();
    EXPECT_TRUE(note.contains(QStringLiteral("\"RoomNo\":\"000102\""))) << note.toStdString();
    EXPECT_TRUE(note.contains(QStringLiteral("\\u5f20\\u4e09"))) << note.toStdString();
    Kill();

    Start(true);
    EXPECT_EQ(Records(), Recorded);
    EXPECT_EQ(Warnings(), QStringList());
    EXPECT_EQ(Note(), QString());
}

TEST_F(CardNoteTest, ACardCutShortBeforeItsRecordIsRecordedAtTheNextStartAndNamed)
{
    struct Case {
        const char* name;
        bool cardLeftOnEncoder;
        bool saveRecords;
        QString records;
        QString warning;
    };
    const Case cases[] = {
        {"card on the encoder", true, true, Recorded,
         QStringLiteral("上次运行在发卡途中中断:房间000102的卡可能已写入,卡号:123456(发卡器上的卡);已补记发卡记录。该卡如不应使用,请注销")},
        {"card taken away", false, true, QString(Recorded).replace(QStringLiteral("|123456|"), QStringLiteral("|0|")),
         QStringLiteral("上次运行在发卡途中中断:房间000102的卡可能已写入,卡号:0(发卡器上没有可读的卡,卡号不明);已补记发卡记录。该卡如不应使用,请注销")},
        {"records not kept", true, false, QString(),
         QStringLiteral("上次运行在发卡途中中断:房间000102的卡可能已写入,卡号:123456(发卡器上的卡);未保存发卡记录。该卡如不应使用,请注销")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* file : {"Client.mdb", "Option.ini", "20240501.LOG"}) QFile::remove(folder.File(QString::fromLatin1(file)));
        Sim({"reset"});
        Sim({"place", "0001E240"});
        Start(true);
        qint64 cardNo = 0;
        ASSERT_TRUE(IssueCard(cardNo));
        Kill();
        // As if killed between the counter's save and the record.
        TDirectDb(folder.File(QStringLiteral("Client.mdb"))).Exec(QStringLiteral("delete from T_IssueCardRecord"));
        if (!c.cardLeftOnEncoder) Sim({"remove"});

        Start(c.saveRecords);
        EXPECT_EQ(Records(), c.records);
        EXPECT_EQ(Warnings(), QStringList{c.warning});
        EXPECT_EQ(Note(), QString());
        // Named once.
        process.reset();
        Start(c.saveRecords);
        EXPECT_EQ(Warnings(), QStringList{c.warning});
    }
}

TEST_F(CardNoteTest, WithoutRecordsTheDriverClosesTheNoteItself)
{
    Start(false);
    qint64 cardNo = 0;
    ASSERT_TRUE(IssueCard(cardNo));
    EXPECT_EQ(Note(), QString());
    Kill();
    Start(false);
    EXPECT_EQ(Warnings(), QStringList());
}

} // namespace
