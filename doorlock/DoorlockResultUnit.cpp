/*
 * Maps request type names to card operations and turns an operation's outcome into the response
 * code, message and card number. It also builds the matching log line. Success answers "200" and
 * failure answers "500"; the message handler and the console test both build their answers here.
 */
#include "doorlock/DoorlockResultUnit.h"

namespace {

const QString Succeeded = QStringLiteral("200");
const QString Failed = QStringLiteral("500");

} // namespace

bool CardOperationOfType(const QString& type, TCardOperation& operation)
{
    // Matching is exact and case-sensitive, so "issuecard" names no operation.
    if (type == QLatin1String("IssueCard")) operation = TCardOperation::IssueCard;
    else if (type == QLatin1String("ReadCard")) operation = TCardOperation::ReadCard;
    else if (type == QLatin1String("EraseCard")) operation = TCardOperation::EraseCard;
    else return false;
    return true;
}

TDoorlockAnswer DoorlockAnswer(TCardOperation operation, bool succeeded, qint64 cardNo)
{
    const QString& code = succeeded ? Succeeded : Failed;
    switch (operation) {
    case TCardOperation::IssueCard:
        // An issue passes cardNo through even on failure. The driver sets the number only on
        // success, so a failed issue carries whatever value the caller reset it to.
        return {code, succeeded ? QStringLiteral("发卡成功") : QStringLiteral("发卡失败"), cardNo};
    case TCardOperation::ReadCard:
        // A failed read answers 0 whatever number was passed in.
        return {code, succeeded ? QStringLiteral("读卡成功") : QStringLiteral("读卡失败"), succeeded ? cardNo : 0};
    case TCardOperation::EraseCard:
        // The cancel's messages end in a blank, as the PMS has always had them.
        return {code, succeeded ? QStringLiteral("注销卡成功 ") : QStringLiteral("注销卡失败 "), 0};
    }
    // This is reached only for a value outside the three enumerators, and it answers failure with
    // an empty message.
    return {Failed, QString(), 0};
}

QString DoorlockAnswerLogLine(TCardOperation operation, bool succeeded, const QString& roomNo, qint64 cardNo)
{
    switch (operation) {
    case TCardOperation::IssueCard:
        // For example, room "0812" with success gives 房间(0812)发卡成功.
        return QStringLiteral("房间(") + roomNo + (succeeded ? QStringLiteral(")发卡成功") : QStringLiteral(")发卡失败"));
    case TCardOperation::ReadCard:
        return succeeded ? QStringLiteral("读卡成功，卡号为：") + QString::number(cardNo) : QStringLiteral("读卡失败");
    case TCardOperation::EraseCard:
        return succeeded ? QStringLiteral("注销卡成功") : QStringLiteral("注销卡失败");
    }
    return QString();
}
