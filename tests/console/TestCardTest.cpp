// The console's test card answers from the same table as the PMS's request
// handler: for every operation and outcome, the same code, message and card
// number, and the same outcome line in the log.

#include "console/TestCardUnit.h"
#include "doorlock/BaseDoorlockUnit.h"
#include "doorlock/DoorlockMessageHandlerUnit.h"
#include "platform/Clock.h"
#include "platform/Listener.h"
#include "settings/LogFileUnit.h"

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Succeeds or fails as told, and leaves its number either way.
class TAnsweringDoorlock : public TBaseDoorlock {
public:
    bool Succeeds = true;

    // Sets the card number even when refusing, so both outcomes carry 4321 for the two paths to
    // agree on.
    TResult IssueCard(const QString&, const QString&, const QString&, const QString&, const QString&, TDateTime,
                      TDateTime, TDateTime, TDateTime, bool, qint64& cardNo) override
    {
        cardNo = 4321;
        return Answer();
    }
    TResult ReadCard(qint64& cardNo) override
    {
        cardNo = 4321;
        return Answer();
    }
    TResult EraseCard() override { return Answer(); }

private:
    // All three operations answer through here, so a single flip of Succeeds switches every
    // operation between accepted and refused.
    TResult Answer() const { return TResult::Of(Succeeds, QStringLiteral("the encoder said no")); }
};

class TestCardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        process.emplace(folder);
        context = process->DoorlockContext();
        // Must follow the copy from the process: the handler and the test card then reach this
        // same driver.
        context.Doorlock = &driver;
        // The clock is fixed so that both paths see the same moment.
        Clock::SetNow(EncodeDateTime(2024, 5, 1, 15, 0, 0));
    }
    void TearDown() override
    {
        process.reset();
        Clock::Reset();
    }

    // The bytes the handler answers, less the closing zero.
    QByteArray Serve(const QString& message)
    {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        {
            // The read loop below stops only at end of file or an error, so the handler's end of
            // the pair is finished with inside this block before reading.
            TConnection connection(pair[0]);
            TDoorlockMessageHandler handler(context);
            handler.ProcessMessage(connection, message);
        }
        QByteArray written;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pair[1], buffer, sizeof buffer)) > 0) written.append(buffer, n);
        ::close(pair[1]);
        // The handler ends its answer with a zero byte, and the XML it is compared against has
        // none.
        return written.chopped(1);
    }

    // The line before "完成一次操作": the operation's outcome.
    QString OutcomeLine()
    {
        const QStringList lines = LogMessageLines(process->Log().FileName());
        // Removing the log leaves the next call only the lines of the next operation.
        QFile::remove(process->Log().FileName());
        // With fewer than two lines this gives an empty string, which would equal another empty
        // result.
        return lines.size() >= 2 ? lines[lines.size() - 2] : QString();
    }

    TestFolder folder;
    std::optional<TTestProcess> process;
    TDoorlockContext context;
    TAnsweringDoorlock driver;
};

TEST_F(TestCardTest, AnswersAndLogsAsTheHandlerDoes)
{
    TCardRequest card;
    card.BuildingCode = QStringLiteral("00");
    card.FloorCode = QStringLiteral("01");
    card.RoomNo = QStringLiteral("01");
    card.GuestName = QStringLiteral("Test");
    card.CheckIn = EncodeDateTime(2024, 5, 1, 14, 0);
    card.CheckOut = EncodeDateTime(2024, 5, 3, 12, 0);
    // Carries the card's own fields: C2 to C4 are building, floor and room, and C6 to C9 are the
    // check-in and check-out dates and times.
    const QString issue = QStringLiteral("<Request type=\"IssueCard\"><C0/><C1/><C2>00</C2><C3>01</C3><C4>01</C4>"
                                         "<C5>Test</C5><C6>2024-05-01</C6><C7>14:00</C7><C8>2024-05-03</C8>"
                                         "<C9>12:00</C9><C10>0</C10></Request>");
    const struct {
        const char* Type;
        std::function<TTestCardAnswer()> TestCard;
        QString Request;
    } operations[] = {
        {"IssueCard", [&] { return IssueTestCard(context, card); }, issue},
        {"ReadCard", [&] { return ReadTestCard(context); }, QStringLiteral("<Request type=\"ReadCard\"/>")},
        {"EraseCard", [&] { return EraseTestCard(context); }, QStringLiteral("<Request type=\"EraseCard\"/>")},
    };
    // Six rounds in all: three operations, each accepted and then refused.
    for (const auto& operation : operations) {
        for (const bool succeeds : {true, false}) {
            SCOPED_TRACE(std::string(operation.Type) + (succeeds ? " ok" : " refused"));
            driver.Succeeds = succeeds;
            // The handler runs and its outcome line is taken, deleting the log, before the test
            // card runs, so each line belongs to one path only.
            const QByteArray handlerAnswer = Serve(operation.Request);
            const QString handlerLine = OutcomeLine();
            const TTestCardAnswer answer = operation.TestCard();
            // The code is 200 when the driver succeeds and 500 when it refuses.
            EXPECT_EQ(answer.Code, succeeds ? QStringLiteral("200") : QStringLiteral("500"));

            // Wraps the test card's answer in the handler's response type, so its XML can be
            // compared with the handler's bytes exactly.
            Keystel::Doorlock::TResponse response;
            response.ResultCode = answer.Code;
            response.ResultMessage = answer.Message;
            response.CardNo = answer.CardNo;
            EXPECT_EQ(DoorResponseToXml(response).toUtf8(), handlerAnswer);
            EXPECT_EQ(OutcomeLine(), handlerLine);
        }
    }
}

} // namespace
