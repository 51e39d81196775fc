#include "console/TestCardUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/DateTime.h"
#include "settings/LogFileUnit.h"

#include <exception>
#include <functional>

namespace {

// The request's log lines around one operation: what came in (the console's
// own words instead of the PMS's XML), the start, the operation's outcome
// and the end. A fault of the settings (a hotel identifier that is no
// integer, a settings file that cannot be written) is logged and answered
// as a failure, as the listener does for a request.
TTestCardAnswer Logged(const TDoorlockContext& context, const QString& received, TCardOperation operation,
                       const QString& roomNo, const std::function<TResult(qint64& cardNo)>& run)
{
    WriteLog(context.Log, QStringLiteral("收到消息: \r\n") + received);
    WriteLog(context.Log, QStringLiteral("执行操作->"));
    TTestCardAnswer answer;
    try {
        qint64 cardNo = 0;
        const bool succeeded = run(cardNo).Ok();
        WriteLog(context.Log, DoorlockAnswerLogLine(operation, succeeded, roomNo, cardNo));
        answer = DoorlockAnswer(operation, succeeded, cardNo);
    } catch (const std::exception& e) {
        WriteLog(context.Log, QString::fromUtf8(e.what()));
        answer = DoorlockAnswer(operation, false);
    }
    WriteLog(context.Log, QStringLiteral("完成一次操作"));
    return answer;
}

TResult NoDriver()
{
    return TResult::Failed(QStringLiteral("no encoder driver"));
}

} // namespace

TTestCardAnswer IssueTestCard(const TDoorlockContext& context, const TCardRequest& card)
{
    const QString format = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    const QString received = QStringLiteral("控制台测试 IssueCard 楼号=%1 楼层=%2 房号=%3 起始=%4 到=%5 复制=%6")
                                 .arg(card.BuildingCode, card.FloorCode, card.RoomNo,
                                      FormatDateTime(format, card.CheckIn), FormatDateTime(format, card.CheckOut),
                                      card.IsCopy ? QStringLiteral("1") : QStringLiteral("0"));
    return Logged(context, received, TCardOperation::IssueCard, card.RoomNo,
                  [&](qint64& cardNo) { return IssueCardKeepingRecords(context, card, cardNo); });
}

TTestCardAnswer ReadTestCard(const TDoorlockContext& context)
{
    return Logged(context, QStringLiteral("控制台测试 ReadCard"), TCardOperation::ReadCard, QString(),
                  [&](qint64& cardNo) { return context.Doorlock ? context.Doorlock->ReadCard(cardNo) : NoDriver(); });
}

TTestCardAnswer EraseTestCard(const TDoorlockContext& context)
{
    return Logged(context, QStringLiteral("控制台测试 EraseCard"), TCardOperation::EraseCard, QString(),
                  [&](qint64&) { return context.Doorlock ? context.Doorlock->EraseCard() : NoDriver(); });
}
