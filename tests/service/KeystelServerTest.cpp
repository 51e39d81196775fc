// The server object on its own, with no application object and no window:
// the program's wiring over a test folder, the door-lock kind without a
// driver, its reports and its requests over loopback TCP.

#include "service/InterfaceKindUnit.h"
#include "service/KeystelServerUnit.h"
#include "service/StartupUnit.h"

#include <QFile>

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TcpClient.h"
#include "TestProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// What a server reported, in order.
struct TReports {
    QStringList Lines;
    QStringList Errors;
    explicit TReports(TKeystelServer& server)
    {
        QObject::connect(&server, &TKeystelServer::LineReported, [this](const QString& line) { Lines << line; });
        QObject::connect(&server, &TKeystelServer::ErrorReported, [this](const QString& error) { Errors << error; });
    }
};

TEST(KeystelServer, ServesItsKindWithTheContextAndReportsStartAndStop)
{
    TestFolder folder;
    TTestProcess process(folder);
    process.Settings().DoorlockPortNo = FreePort();
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode));
    TReports reports(server);

    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.Kind().Mode, DoorlockMode);
    EXPECT_EQ(server.Port(), process.Settings().DoorlockPortNo);
    EXPECT_EQ(reports.Lines, QStringList{QStringLiteral("门锁接口监听服务器已经启动...")});

    // No driver in the context: the request fails, and the handler logs to
    // the process's log.
    EXPECT_EQ(Exchange(server.Port(), Framed(QStringLiteral("<Request type=\"ReadCard\"/>"))),
              Framed(QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                    "<ResultMessage>读卡失败</ResultMessage><CardNo>0</CardNo></DoorResponse>")));
    EXPECT_TRUE(LogMessageLines(process.Log().FileName()).contains(QStringLiteral("读卡失败")));

    server.Stop();
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Port(), 0);
    EXPECT_EQ(reports.Lines, (QStringList{QStringLiteral("门锁接口监听服务器已经启动..."), QStringLiteral("接口监听服务器已经停止。")}));
    EXPECT_TRUE(reports.Errors.isEmpty());
}

TEST(KeystelServer, PortInUseIsReportedAfterTheStartLine)
{
    TestFolder folder;
    TTestProcess process(folder);
    process.Settings().DoorlockPortNo = FreePort();
    const TInterfaceKind& kind = *FindInterfaceKind(DoorlockMode);
    TKeystelServer first(kind, process.Objects());
    TKeystelServer second(kind, process.Objects());
    TReports reports(second);

    ASSERT_TRUE(first.Start());
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(reports.Lines, QStringList{QStringLiteral("门锁接口监听服务器已经启动...")});
    EXPECT_EQ(reports.Errors, QStringList{QStringLiteral("Could not bind socket. Address and port are already in use.")});
    // The log (and the daemon's stderr) get it with the port.
    const QString named = QStringLiteral("监听端口%1失败: Could not bind socket. Address and port are already in use.")
                              .arg(process.Settings().DoorlockPortNo);
    EXPECT_EQ(second.StartError(), named);
    EXPECT_TRUE(LogMessageLines(process.Log().FileName()).contains(named));
}

const char* const IssueRequest =
    "<Request type=\"IssueCard\"><RequestID/><RegisterId/><B>01</B><F>02</F><R>03</R><G/><D>2024-05-01</D>"
    "<T>14:00:00</T><D>2024-05-02</D><T>12:00:00</T><C>0</C></Request>";

QByteArray FailureAnswer(const char* message)
{
    return Framed(QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>%1"
                                 "</ResultMessage><CardNo>0</CardNo></DoorResponse>")
                      .arg(QString::fromUtf8(message)));
}

// A request whose processing raises is answered as a failed operation and
// its error is logged, where it used to end in a bare close with the log
// stopping at the operation line.
TEST(KeystelServer, RequestThatRaisesGetsTheFailureAnswerAndALoggedReason)
{
    TestFolder folder;
    TTestProcess process(folder);
    process.Settings().DoorlockPortNo = FreePort();
    process.DoorlockSettings().HotelId = QStringLiteral("abc"); // a setting that is no number
    TKeystel& driver = process.OpenDriver({}, std::chrono::milliseconds(1));
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), &driver);
    ASSERT_TRUE(server.Start());

    const struct {
        QString request;
        QByteArray answer;
        QString logged;
    } cases[] = {
        {QString::fromUtf8(IssueRequest), FailureAnswer("发卡失败"),
         QStringLiteral("处理请求出错: 'abc' is not a valid integer value")},
        // Too few children: the PMS learns at once that the card failed.
        {QStringLiteral("<Request type=\"IssueCard\"><a/><b/></Request>"), FailureAnswer("发卡失败"),
         QStringLiteral("处理请求出错: List index out of bounds (2)")},
        // Not XML: there is no operation to answer for; the reason is logged.
        {QStringLiteral("<Request"), QByteArray(),
         QStringLiteral("处理请求出错: XML parse error: Error parsing start element tag at offset 7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        QFile::remove(process.Log().FileName());
        EXPECT_EQ(Exchange(server.Port(), Framed(c.request)), c.answer);
        EXPECT_TRUE(LogMessageLines(process.Log().FileName()).contains(c.logged))
            << LogMessageLines(process.Log().FileName()).join('\n').toStdString();
    }
    EXPECT_EQ(process.DoorlockSettings().CurrentCardNo, 1); // no card number used up
}

// An Option.ini the running user cannot write is said at start, naming the
// file; a card then fails with "500" and the reason in the log, instead of
// no answer at all.
TEST(KeystelServer, UnwritableSettingsAreSaidAtStartAndFailCardsWithAnAnswer)
{
    TestFolder folder;
    const QString settings = folder.File(QStringLiteral("Option.ini"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[DoorlockOption]\r\nHotelId=12\r\n");
    }
    ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner | QFile::ReadGroup));
    TTestProcess process(folder);
    ASSERT_EQ(process.StartProblems().size(), 1);
    EXPECT_TRUE(process.StartProblems()[0].endsWith(settings)) << process.StartProblems()[0].toStdString();
    EXPECT_TRUE(LogMessageLines(process.Log().FileName()).contains(process.StartProblems()[0]));

    process.Settings().DoorlockPortNo = FreePort();
    TKeystel& driver = process.OpenDriver({}, std::chrono::milliseconds(1));
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), &driver);
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(Exchange(server.Port(), Framed(QString::fromUtf8(IssueRequest))), FailureAnswer("发卡失败"));
    EXPECT_TRUE(LogMessageLines(process.Log().FileName())
                    .contains(QStringLiteral("处理请求出错: Unable to write to %1").arg(settings)))
        << LogMessageLines(process.Log().FileName()).join('\n').toStdString();
}

} // namespace
