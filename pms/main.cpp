// keystel-pms: a small command-line PMS. Sends one request to Keystel, prints
// the answer and exits 0 for "200", 1 for "500", 2 for no answer, a timeout,
// a connection error or a command line it cannot use.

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

constexpr int ExitAnswered200 = 0;
constexpr int ExitNoAnswer = 2;

const char* const HelpText = R"(Usage: keystel-pms [--host H] [--port P] [--timeout S] VERB [OPTIONS]

Sends one request to Keystel as a hotel's PMS does (the XML text and one zero
byte over TCP), prints the answer and, for a good issue or read, the card
number alone on the last line.

Connection:
  --host H          server address (default 127.0.0.1)
  --port P          server port (default 8886, the door-lock port)
  --timeout S       seconds allowed for the whole exchange (default 30)

Verbs:
  issue             "IssueCard": write a guest card for a room
      --building B      building code (required)
      --floor F         floor code (required)
      --room R          room number (required)
      --guest NAME      guest name (default empty)
      --register-id ID  the stay's registration id in the PMS (default empty)
      --checkin-date D  yyyy-MM-dd (default today)
      --checkin-time T  hh:mm[:ss] (default now)
      --checkout-date D yyyy-MM-dd (default tomorrow)
      --checkout-time T hh:mm[:ss] (default 12:00:00)
      --copy            a copy of the room's current card (default a new card)
  read              "ReadCard": read the card lying on the encoder
  erase             "EraseCard": cancel the card lying on the encoder
  member-write      "WriteMemberCard" (member-card interface, port 8883)
      --card N          card number (required)
      --text2 T, --text3 T, --text4 T   further texts for the device (default empty)
      --channel C       -1 hotel member card, 11 alliance card (default: not sent, -1)
  member-read       "ReadMemberCard" (member-card interface, port 8883)
      --flag N          flag for the device, 1 or 0 (default 0)
      --channel C       as for member-write
  police            ask the police interface (port 8885) for its guest record
  send FILE         send the file's bytes as they are (a zero byte is added)

Exit status: 0 answer "200" (or a police answer), 1 answer "500",
2 no answer, a timeout, a connection error or a usage error.

Examples:
  keystel-pms issue --building 01 --floor 02 --room 03 --guest "Li Si" \
      --checkout-date 2026-12-20 --checkout-time 12:00
  keystel-pms read
  keystel-pms erase
  keystel-pms --host 192.0.2.10 --timeout 10 send request.xml
)";

class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void PrintError(const QString& message)
{
    std::fprintf(stderr, "keystel-pms: %s\n", message.toLocal8Bit().constData());
}

QString Required(const QCommandLineParser& parser, const QString& name)
{
    const QString value = parser.value(name);
    if (!parser.isSet(name) || value.isEmpty()) throw TUsageError(("--" + name + " is required").toStdString());
    return value;
}

QString DateOption(const QCommandLineParser& parser, const QString& name, const QDate& fallback)
{
    if (!parser.isSet(name)) return fallback.toString(QStringLiteral("yyyy-MM-dd"));
    const QString text = parser.value(name);
    if (!QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid()) {
        throw TUsageError(("--" + name + " '" + text + "' is not a date (yyyy-MM-dd)").toStdString());
    }
    return text;
}

QString TimeOption(const QCommandLineParser& parser, const QString& name, const QString& fallback)
{
    if (!parser.isSet(name)) return fallback;
    const QString text = parser.value(name);
    if (!QTime::fromString(text, QStringLiteral("hh:mm:ss")).isValid()
        && !QTime::fromString(text, QStringLiteral("hh:mm")).isValid()) {
        throw TUsageError(("--" + name + " '" + text + "' is not a time (hh:mm or hh:mm:ss)").toStdString());
    }
    return text;
}

int IntOption(const QCommandLineParser& parser, const QString& name)
{
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok) throw TUsageError(("--" + name + " '" + parser.value(name) + "' is not a whole number").toStdString());
    return value;
}

std::optional<int> ChannelOption(const QCommandLineParser& parser)
{
    if (!parser.isSet(QStringLiteral("channel"))) return std::nullopt;
    return IntOption(parser, QStringLiteral("channel"));
}

// Options that only one verb uses.
const QStringList IssueOptions = {"building", "floor", "room", "guest", "register-id", "checkin-date",
                                  "checkin-time", "checkout-date", "checkout-time", "copy"};
const QStringList MemberWriteOptions = {"card", "text2", "text3", "text4", "channel"};
const QStringList MemberReadOptions = {"flag", "channel"};

void RefuseForeignOptions(const QCommandLineParser& parser, const QString& verb, const QStringList& allowed)
{
    for (const QStringList* own : {&IssueOptions, &MemberWriteOptions, &MemberReadOptions}) {
        for (const QString& name : *own) {
            if (parser.isSet(name) && !allowed.contains(name)) {
                throw TUsageError(("--" + name + " does not apply to " + verb).toStdString());
            }
        }
    }
}

// The request the verb and its options describe.
QByteArray BuildRequest(const QCommandLineParser& parser, const QString& verb, const QStringList& args)
{
    const int operands = verb == QLatin1String("send") ? 1 : 0;
    if (args.size() != 1 + operands) {
        throw TUsageError(operands ? "send takes one file" : ("unexpected argument '" + args.value(1) + "'").toStdString());
    }
    if (verb == QLatin1String("issue")) {
        RefuseForeignOptions(parser, verb, IssueOptions);
        const QDateTime now = QDateTime::currentDateTime();
        TIssueCardFields fields;
        fields.Building = Required(parser, QStringLiteral("building"));
        fields.Floor = Required(parser, QStringLiteral("floor"));
        fields.Room = Required(parser, QStringLiteral("room"));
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
        const int flag = parser.isSet(QStringLiteral("flag")) ? IntOption(parser, QStringLiteral("flag")) : 0;
        return ReadMemberCardRequest(flag, ChannelOption(parser));
    }
    RefuseForeignOptions(parser, verb, {});
    if (verb == QLatin1String("read")) return ReadCardRequest();
    if (verb == QLatin1String("erase")) return EraseCardRequest();
    if (verb == QLatin1String("police")) return PoliceRequest();
    if (verb == QLatin1String("send")) {
        QFile file(args.at(1));
        if (!file.open(QIODevice::ReadOnly)) {
            throw TUsageError(("cannot read " + args.at(1) + ": " + file.errorString()).toStdString());
        }
        QByteArray bytes = file.readAll();
        // A file saved with its terminator already: send it once only.
        if (bytes.endsWith('\0')) bytes.chop(1);
        return bytes;
    }
    throw TUsageError(("unknown verb '" + verb + "' (see --help)").toStdString());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("keystel-pms"));

    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    parser.addOption(help);
    for (const char* name : {"host", "port", "timeout", "building", "floor", "room", "guest", "register-id",
                             "checkin-date", "checkin-time", "checkout-date", "checkout-time", "card", "text2",
                             "text3", "text4", "channel", "flag"}) {
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    }
    parser.addOption(QCommandLineOption(QStringLiteral("copy")));

    try {
        if (!parser.parse(QCoreApplication::arguments())) throw TUsageError(parser.errorText().toStdString());
        if (parser.isSet(help)) {
            std::fputs(HelpText, stdout);
            return 0;
        }
        const QStringList args = parser.positionalArguments();
        if (args.isEmpty()) throw TUsageError("no verb given (see --help)");
        const QString verb = args.first();

        const QString host = parser.isSet(QStringLiteral("host")) ? parser.value(QStringLiteral("host"))
                                                                  : QStringLiteral("127.0.0.1");
        int port = 8886;
        if (parser.isSet(QStringLiteral("port"))) {
            port = IntOption(parser, QStringLiteral("port"));
            if (port < 1 || port > 65535) throw TUsageError("--port must lie between 1 and 65535");
        }
        double timeoutSeconds = 30;
        if (parser.isSet(QStringLiteral("timeout"))) {
            bool ok = false;
            timeoutSeconds = parser.value(QStringLiteral("timeout")).toDouble(&ok);
            if (!ok || timeoutSeconds <= 0 || timeoutSeconds > 86400) {
                throw TUsageError("--timeout must be a number of seconds above 0");
            }
        }

        const QByteArray request = BuildRequest(parser, verb, args);
        const TExchangeResult result =
            ExchangeRequest(host, quint16(port), request, int(timeoutSeconds * 1000));
        if (!result.Answered) {
            PrintError(result.Error);
            return ExitNoAnswer;
        }
        const QString answer = QString::fromUtf8(result.Answer);
        std::printf("%s\n", result.Answer.constData());
        const int status = ExitStatusOf(answer);
        if (status == 2) PrintError(QStringLiteral("the answer carries no known result code"));
        const bool readsACard = verb == QLatin1String("issue") || verb == QLatin1String("read")
                             || verb == QLatin1String("member-read");
        if (status == ExitAnswered200 && readsACard) {
            std::printf("%s\n", AnswerElement(answer, QStringLiteral("CardNo")).value_or(QString()).toUtf8().constData());
        }
        return status;
    } catch (const std::exception& error) {
        PrintError(QString::fromStdString(error.what()));
        return ExitNoAnswer;
    }
}
