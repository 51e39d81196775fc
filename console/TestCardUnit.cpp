#include "console/TestCardUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "platform/DateTime.h"
#include "settings/LogFileUnit.h"

#include <exception>
#include <functional>

namespace {

// The request's log lines around one operation: what came in (the console's
// own words instead of the PMS's XML), the start, and the end.
TTestCardAnswer Logged(const TDoorlockContext& context, const QString& received,
                       const std::function<TTestCardAnswer()>& operation, const QString& failureMessage)
{
    WriteLog(context.Log, QStringLiteral("收到消息: \r\n") + received);
    WriteLog(context.Log, QStringLiteral("执行操作->"));
    TTestCardAnswer answer;
    try {
        answer = operation();
    } catch (const std::exception& e) {
        WriteLog(context.Log, QString::fromUtf8(e.what()));
        answer = {QStringLiteral("500"), failureMessage, 0};
    }
    WriteLog(context.Log, QStringLiteral("完成一次操作"));
    return answer;
}

} // namespace

TTestCardAnswer IssueTestCard(const TDoorlockContext& context, const TCardRequest& card)
{
    const QString format = QStringLiteral("yyyy-mm-dd hh:nn:ss");
    const QString received = QStringLiteral("控制台测试 IssueCard 楼号=%1 楼层=%2 房号=%3 起始=%4 到=%5 复制=%6")
                                 .arg(card.BuildingCode, card.FloorCode, card.RoomNo,
                                      FormatDateTime(format, card.CheckIn), FormatDateTime(format, card.CheckOut),
                                      card.IsCopy ? QStringLiteral("1") : QStringLiteral("0"));
    return Logged(
        context, received,
        [&] {
            qint64 cardNo = 0;
            const bool issued = IssueCardKeepingRecords(context, card, cardNo);
            WriteLog(context.Log, QStringLiteral("房间(") + card.RoomNo
                                      + (issued ? QStringLiteral(")发卡成功") : QStringLiteral(")发卡失败")));
            return issued ? TTestCardAnswer{QStringLiteral("200"), QStringLiteral("发卡成功"), cardNo}
                          : TTestCardAnswer{QStringLiteral("500"), QStringLiteral("发卡失败"), cardNo};
        },
        QStringLiteral("发卡失败"));
}

TTestCardAnswer ReadTestCard(const TDoorlockContext& context)
{
    return Logged(
        context, QStringLiteral("控制台测试 ReadCard"),
        [&] {
            qint64 cardNo = 0;
            if (context.Doorlock && context.Doorlock->ReadCard(cardNo)) {
                WriteLog(context.Log, QStringLiteral("读卡成功，卡号为：") + QString::number(cardNo));
                return TTestCardAnswer{QStringLiteral("200"), QStringLiteral("读卡成功"), cardNo};
            }
            WriteLog(context.Log, QStringLiteral("读卡失败"));
            return TTestCardAnswer{QStringLiteral("500"), QStringLiteral("读卡失败"), 0};
        },
        QStringLiteral("读卡失败"));
}

TTestCardAnswer EraseTestCard(const TDoorlockContext& context)
{
    return Logged(
        context, QStringLiteral("控制台测试 EraseCard"),
        [&] {
            const bool erased = context.Doorlock && context.Doorlock->EraseCard();
            WriteLog(context.Log, erased ? QStringLiteral("注销卡成功") : QStringLiteral("注销卡失败"));
            return erased ? TTestCardAnswer{QStringLiteral("200"), QStringLiteral("注销卡成功 "), 0}
                          : TTestCardAnswer{QStringLiteral("500"), QStringLiteral("注销卡失败 "), 0};
        },
        QStringLiteral("注销卡失败 "));
}
