// The server object on its own, with no application object and no window:
// the program's wiring over a test folder, the door-lock kind without a
// driver, its reports and its requests over loopback TCP.

#include "server/InterfaceKindUnit.h"
#include "server/KeystelServerUnit.h"
#include "settings/InterfaceModeUnit.h"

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
    EXPECT_EQ(InterfaceMode, DoorlockMode);
    EXPECT_EQ(server.Port(), process.Settings().DoorlockPortNo);
    EXPECT_EQ(reports.Lines, QStringList{QStringLiteral("门锁接口监听服务器已经启动...")});

    // No driver in the context: the request fails, and the handler logs to
    // the process's log.
    EXPECT_EQ(Exchange(server.Port(), Framed(QStringLiteral("<Request type=\"ReadCard\"/>"))),
              Framed(QStringLiteral("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode>"
                                    "<ResultMessage>读卡失败</ResultMessage><CardNo>0</CardNo></DoorResponse>")));
    EXPECT_TRUE(LogMessageLines(process.Log().FileName).contains(QStringLiteral("读卡失败")));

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
    TKeystelServer first(kind, process.Context());
    TKeystelServer second(kind, process.Context());
    TReports reports(second);

    ASSERT_TRUE(first.Start());
    EXPECT_FALSE(second.Start());
    EXPECT_FALSE(second.Active());
    EXPECT_EQ(reports.Lines, QStringList{QStringLiteral("门锁接口监听服务器已经启动...")});
    EXPECT_EQ(reports.Errors, QStringList{QStringLiteral("Could not bind socket. Address and port are already in use.")});
}

} // namespace
