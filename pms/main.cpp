// keystel-pms: a small command-line PMS. Sends one request to Keystel, prints
// the answer and exits 0 for "200", 1 for "500", 2 for no answer, a timeout,
// a connection error or a command line it cannot use.

#include "i18n/LanguageUnit.h"
#include "pms/PmsClientUnit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTime>

#include <cstdio>
#include <stdexcept>

namespace {

// ExitStatusOf's own numbers are what main returns, so these must stay equal to its 0 and 2.
constexpr int ExitAnswered200 = 0;
constexpr int ExitNoAnswer = 2;

// The tool's own texts, for the catalogue.
class TPmsTool {
    Q_DECLARE_TR_FUNCTIONS(TPmsTool)
};

// The help text: Chinese in the code, English from the catalogue.
QString HelpText()
{
    // Printed as it stands for --help; every option is registered with an empty description, so
    // the parser's own help text is never used.
    return TPmsTool::tr(
        "用法: keystel-pms [--host H] [--port P] [--timeout S] 动作 [选项]\n"
        "\n"
        "像酒店的 PMS 那样向 Keystel 发送一个请求(XML 文本和一个零字节,经 TCP),\n"
        "打印应答;发卡或读卡成功时,最后一行单独打印卡号。\n"
        "\n"
        "连接:\n"
        "  --host H          服务器地址(默认 127.0.0.1)\n"
        "  --port P          服务器端口(默认 8886,门锁端口)\n"
        "  --timeout S       整个交换允许的秒数(默认 30)\n"
        "\n"
        "动作:\n"
        "  issue             \"IssueCard\": 为房间写一张宾客卡\n"
        "      --building B      楼号(必填)\n"
        "      --floor F         楼层号(必填)\n"
        "      --room R          房号(必填)\n"
        "      --guest NAME      宾客姓名(默认为空)\n"
        "      --register-id ID  本次入住在 PMS 中的登记号(默认为空)\n"
        "      --checkin-date D  yyyy-MM-dd(默认今天)\n"
        "      --checkin-time T  hh:mm[:ss](默认现在)\n"
        "      --checkout-date D yyyy-MM-dd(默认明天)\n"
        "      --checkout-time T hh:mm[:ss](默认 12:00:00)\n"
        "      --copy            复制房间现有的卡(默认写新卡)\n"
        "  read              \"ReadCard\": 读取放在发卡器上的卡\n"
        "  erase             \"EraseCard\": 注销放在发卡器上的卡\n"
        "  member-write      \"WriteMemberCard\"(会员卡接口,端口 8883)\n"
        "      --card N          卡号(必填)\n"
        "      --text2 T, --text3 T, --text4 T   给设备的其他文本(默认为空)\n"
        "      --channel C       -1 酒店会员卡,11 联盟卡(默认不发送,即 -1)\n"
        "  member-read       \"ReadMemberCard\"(会员卡接口,端口 8883)\n"
        "      --flag N          给设备的标志,1 或 0(默认 0)\n"
        "      --channel C       同 member-write\n"
        "  police            向公安接口(端口 8885)查询其宾客记录\n"
        "  send FILE         原样发送文件中的字节(末尾加一个零字节)\n"
        "\n"
        "退出状态: 0 应答 \"200\"(或公安接口的应答),1 应答 \"500\",\n"
        "2 无应答、超时、连接错误或用法错误。\n"
        "\n"
        "示例:\n"
        "  keystel-pms issue --building 01 --floor 02 --room 03 --guest \"Li Si\" \\\n"
        "      --checkout-date 2026-12-20 --checkout-time 12:00\n"
        "  keystel-pms read\n"
        "  keystel-pms erase\n"
        "  keystel-pms --host 192.0.2.10 --timeout 10 send request.xml\n");
}

// Every command-line mistake is thrown as this and caught in main as a std::exception, so it exits
// with status 2, the same as a failed exchange.
class TUsageError : public std::runtime_error {
public:
    explicit TUsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

void PrintError(const QString& message)
{
    // Messages go to stderr through the local 8-bit encoding, while the answer goes to stdout as
    // its raw UTF-8 bytes.
    std::fprintf(stderr, "keystel-pms: %s\n", message.toLocal8Bit().constData());
}

// Qt's parser says what is wrong in English only: its three kinds of
// mistake, in the tool's language, naming the option.
QString ParseError(const QCommandLineParser& parser)
{
    // Unknown options come from the parser's own list, so they are named together, joined with ",
    // ", without reading its English text.
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) return TPmsTool::tr("未知选项: %1").arg(unknown.join(QStringLiteral(", ")));
    const QString qtText = parser.errorText();
    // The first single-quoted part of Qt's text is taken as the option name, so a text starting
    // "Missing value" that quotes --port becomes the translated message naming --port.
    const QString option = QRegularExpression(QStringLiteral("'([^']*)'")).match(qtText).captured(1);
    // Nothing quoted, or a kind not matched below, passes Qt's English text on unchanged.
    if (option.isEmpty()) return qtText;
    if (qtText.startsWith(QLatin1String("Missing value"))) return TPmsTool::tr("%1 缺少取值").arg(option);
    if (qtText.startsWith(QLatin1String("Unexpected value"))) return TPmsTool::tr("%1 不取值").arg(option);
    return qtText;
}

QString Required(const QCommandLineParser& parser, const QString& name)
{
    const QString value = parser.value(name);
    // A value given empty counts as missing: --room "" fails just as a missing --room does.
    if (!parser.isSet(name) || value.isEmpty()) throw TUsageError(TPmsTool::tr("--%1 为必填项").arg(name));
    return value;
}

QString DateOption(const QCommandLineParser& parser, const QString& name, const QDate& fallback)
{
    // The fallback is formatted with the same pattern the check below demands.
    if (!parser.isSet(name)) return fallback.toString(QStringLiteral("yyyy-MM-dd"));
    const QString text = parser.value(name);
    // Strict pattern: a month or day without its leading zero fails. A valid text is returned
    // exactly as typed.
    if (!QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid()) {
        throw TUsageError(TPmsTool::tr("--%1 '%2' 不是日期(yyyy-MM-dd)").arg(name, text));
    }
    return text;
}

QString TimeOption(const QCommandLineParser& parser, const QString& name, const QString& fallback)
{
    // The fallback is not checked. A given text is kept as typed, so "09:30" is sent without
    // seconds, which TIssueCardFields allows.
    if (!parser.isSet(name)) return fallback;
    const QString text = parser.value(name);
    if (!QTime::fromString(text, QStringLiteral("hh:mm:ss")).isValid()
        && !QTime::fromString(text, QStringLiteral("hh:mm")).isValid()) {
        throw TUsageError(TPmsTool::tr("--%1 '%2' 不是时间(hh:mm 或 hh:mm:ss)").arg(name, text));
    }
    return text;
}

int IntOption(const QCommandLineParser& parser, const QString& name)
{
    bool ok = false;
    // Decimal only: "12a", an empty value and a number past int's range all leave ok false and are
    // quoted in the message.
    const int value = parser.value(name).toInt(&ok);
    if (!ok) throw TUsageError(TPmsTool::tr("--%1 '%2' 不是整数").arg(name, parser.value(name)));
    return value;
}

std::optional<int> ChannelOption(const QCommandLineParser& parser)
{
    // Not set gives none, so the Channel element is left out of the request entirely.
    if (!parser.isSet(QStringLiteral("channel"))) return std::nullopt;
    return IntOption(parser, QStringLiteral("channel"));
}

// Options that only one verb uses.
const QStringList IssueOptions = {"building", "floor", "room", "guest", "register-id", "checkin-date",
                                  "checkin-time", "checkout-date", "checkout-time", "copy"};
// channel sits in both member lists, so either member verb accepts it. host, port and timeout are
// in no list and go with every verb.
const QStringList MemberWriteOptions = {"card", "text2", "text3", "text4", "channel"};
const QStringList MemberReadOptions = {"flag", "channel"};

void RefuseForeignOptions(const QCommandLineParser& parser, const QString& verb, const QStringList& allowed)
{
    // Only the verb-specific options are checked. Each verb passes its own list, and the plain
    // verbs pass an empty one; so "read --room 03" is refused as --room not applying to read.
    for (const QStringList* own : {&IssueOptions, &MemberWriteOptions, &MemberReadOptions}) {
        for (const QString& name : *own) {
            if (parser.isSet(name) && !allowed.contains(name)) {
                throw TUsageError(TPmsTool::tr("--%1 不适用于 %2").arg(name, verb));
            }
        }
    }
}

// The request the verb and its options describe.
QByteArray BuildRequest(const QCommandLineParser& parser, const QString& verb, const QStringList& args)
{
    // args[0] is the verb. send wants one file name after it and every other verb none, and this
    // is checked before the verb is known, so "foo bar" reports the extra argument bar.
    const int operands = verb == QLatin1String("send") ? 1 : 0;
    if (args.size() != 1 + operands) {
        throw TUsageError(operands ? TPmsTool::tr("send 需要一个文件")
                                    : TPmsTool::tr("多余的参数 '%1'").arg(args.value(1)));
    }
    if (verb == QLatin1String("issue")) {
        RefuseForeignOptions(parser, verb, IssueOptions);
        // A single snapshot, so the default check-in date and time come from the same moment.
        // Check-out defaults to the next day at 12:00:00.
        const QDateTime now = QDateTime::currentDateTime();
        TIssueCardFields fields;
        fields.Building = Required(parser, QStringLiteral("building"));
        fields.Floor = Required(parser, QStringLiteral("floor"));
        fields.Room = Required(parser, QStringLiteral("room"));
        // guest and register-id are empty when absent and still sent as empty elements.
        fields.GuestName = parser.value(QStringLiteral("guest"));
        fields.RegisterId = parser.value(QStringLiteral("register-id"));
        fields.CheckInDate = DateOption(parser, QStringLiteral("checkin-date"), now.date());
        fields.CheckInTime = TimeOption(parser, QStringLiteral("checkin-time"), now.time().toString(QStringLiteral("hh:mm:ss")));
        fields.CheckOutDate = DateOption(parser, QStringLiteral("checkout-date"), now.date().addDays(1));
        fields.CheckOutTime = TimeOption(parser, QStringLiteral("checkout-time"), QStringLiteral("12:00:00"));
        fields.IsCopy = parser.isSet(QStringLiteral("copy"));
        return IssueCardRequest(fields);
    }
    if (verb == QLatin1String("member-write")) {
        RefuseForeignOptions(parser, verb, MemberWriteOptions);
        return WriteMemberCardRequest(Required(parser, QStringLiteral("card")), parser.value(QStringLiteral("text2")),
                                      parser.value(QStringLiteral("text3")), parser.value(QStringLiteral("text4")),
                                      ChannelOption(parser));
    }
    if (verb == QLatin1String("member-read")) {
        RefuseForeignOptions(parser, verb, MemberReadOptions);
        // Absent means flag 0; a given flag must be an integer but is not limited to 1 or 0.
        const int flag = parser.isSet(QStringLiteral("flag")) ? IntOption(parser, QStringLiteral("flag")) : 0;
        return ReadMemberCardRequest(flag, ChannelOption(parser));
    }
    // Reached by read, erase, police, send and unknown verbs alike, so an unknown verb given with
    // a verb option reports the option first.
    RefuseForeignOptions(parser, verb, {});
    if (verb == QLatin1String("read")) return ReadCardRequest();
    if (verb == QLatin1String("erase")) return EraseCardRequest();
    if (verb == QLatin1String("police")) return PoliceRequest();
    if (verb == QLatin1String("send")) {
        // args.at(1) exists because the count check required exactly two arguments for send.
        QFile file(args.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            throw TUsageError(TPmsTool::tr("无法读取 %1: %2").arg(args.at(1), file.errorString()));
        }
        // The file's bytes are sent without escaping or checks, so send can deliver malformed
        // requests.
        QByteArray bytes = file.readAll();
        // A file saved with its terminator already: send it once only.
        if (bytes.endsWith('\0')) bytes.chop(1);
        return bytes;
    }
    // Reached only after the option check above found nothing foreign.
    throw TUsageError(TPmsTool::tr("未知的动作 '%1'(见 --help)").arg(verb));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keystel-pms"));
    // No settings file: Chinese unless the locale asks for English.
    InstallLanguage(LocaleLanguage());

    QCommandLineParser parser;
    // Options may follow the verb, as in "issue --room 03"; otherwise everything after the first
    // positional argument would count as positional.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    parser.addOption(help);
    for (const char* name : {"host", "port", "timeout", "building", "floor", "room", "guest", "register-id",
                             "checkin-date", "checkin-time", "checkout-date", "checkout-time", "card", "text2",
                             "text3", "text4", "channel", "flag"}) {
        // Every value option is registered for every verb; RefuseForeignOptions then decides which
        // verb may use which.
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    }
    parser.addOption(QCommandLineOption(QStringLiteral("copy")));

    try {
        // Help is looked at only after a successful parse, so --help together with an unknown
        // option still fails with status 2.
        if (!parser.parse(QCoreApplication::arguments())) throw TUsageError(ParseError(parser));
        if (parser.isSet(help)) {
            std::fputs(HelpText().toUtf8().constData(), stdout);
            return 0;
        }
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty()) throw TUsageError(TPmsTool::tr("没有给出动作(见 --help)"));
        const QString verb = args.first();

        const QString host = parser.isSet(QStringLiteral("host")) ? parser.value(QStringLiteral("host"))
                                                                  : QStringLiteral("127.0.0.1");
        // 8886 is the default; the member interface (8883) and the police interface (8885) need
        // --port.
        int port = 8886;
        if (parser.isSet(QStringLiteral("port"))) {
            port = IntOption(parser, QStringLiteral("port"));
            // Range-checked before the narrowing to quint16 below, where 65536 would wrap to 0.
            if (port < 1 || port > 65535) throw TUsageError(TPmsTool::tr("--port 必须在 1 到 65535 之间"));
        }
        double timeoutSeconds = 30;
        if (parser.isSet(QStringLiteral("timeout"))) {
            bool ok = false;
            timeoutSeconds = parser.value(QStringLiteral("timeout")).toDouble(&ok);
            // The upper bound keeps the milliseconds within int: 86400 s gives 86400000. A
            // fraction is kept, so 2.5 gives 2500 ms.
            if (!ok || timeoutSeconds <= 0 || timeoutSeconds > 86400) {
                throw TUsageError(TPmsTool::tr("--timeout 必须是大于 0 的秒数"));
            }
        }

        const QByteArray request = BuildRequest(parser, verb, args);
        const TExchangeResult result =
            ExchangeRequest(host, quint16(port), request, int(timeoutSeconds * 1000));
        if (!result.Answered) {
            PrintError(result.Error);
            return ExitNoAnswer;
        }
        // Decoded only for searching; stdout gets the raw bytes, which hold no zero byte, so %s
        // prints all of them.
        const QString answer = QString::fromUtf8(result.Answer);
        std::printf("%s\n", result.Answer.constData());
        const int status = ExitStatusOf(answer);
        // The answer is already printed; the note goes to stderr and the status stays 2.
        if (status == 2) PrintError(TPmsTool::tr("应答中没有已知的结果代码"));
        const bool readsACard = verb == QLatin1String("issue") || verb == QLatin1String("read")
                             || verb == QLatin1String("member-read");
        if (status == ExitAnswered200 && readsACard) {
            // A successful answer without a CardNo element prints an empty line, so the card line
            // is still the last one.
            std::printf("%s\n", AnswerElement(answer, QStringLiteral("CardNo")).value_or(QString()).toUtf8().constData());
        }
        return status;
    } catch (const std::exception& error) {
        PrintError(QString::fromStdString(error.what()));
        return ExitNoAnswer;
    }
}
