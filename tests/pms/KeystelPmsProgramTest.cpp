// keystel-pms against the built keystel program over TCP: keystel runs from a
// private folder with its own Option.ini, Client.mdb and encoder state, the
// tool is run as a user runs it, and each exit status is seen.

#include "ClientDb.h"
#include "FileContents.h"
#include "EncoderSim.h"
#include "TcpClient.h"
#include "InstalledKeystel.h" // WaitForListener
#include "TestSupport.h"

#include "platform/TextCodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ExitCode stays -1 unless the tool exited normally, so a crash never matches an expected status.
struct TPmsRun {
    int ExitCode = -1;
    QStringList Lines; // standard output, line by line
    QString Err;
};

// Runs the built keystel-pms with the given arguments and collects its exit code and both outputs,
// with standard output split into its non-empty lines.
TPmsRun RunPms(const QStringList& args)
{
    QProcess tool;
    // The English texts, which the tests below look for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    tool.setProcessEnvironment(environment);
    tool.start(BuiltFile(QStringLiteral("keystel-pms")), args);
    // A run that outlasts 60 s is reported as a failure, but its output is still read and
    // returned.
    EXPECT_TRUE(tool.waitForFinished(60000)) << "keystel-pms " << args.join(QLatin1Char(' ')).toStdString();
    TPmsRun run;
    if (tool.exitStatus() == QProcess::NormalExit) run.ExitCode = tool.exitCode();
    // Skipping empty parts drops the empty piece after the final newline, so a one-line answer
    // yields a list of one.
    run.Lines = QString::fromUtf8(tool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.Err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// keystel in folder app/, its files in data/ (KEYSTEL_DATA_DIR), as the
// installed service has them; stopped with SIGTERM at the end of the test.
class KeystelPmsTest : public ::testing::Test {
protected:
    // The server and its two libraries are copied into app/, and a fresh Client.mdb and an
    // Option.ini naming a free port go into data/, all before keystel starts. The test then waits
    // for keystel to listen on that port.
    void SetUp() override
    {
        ASSERT_TRUE(QDir(folder.Path()).mkpath(QStringLiteral("app")));
        ASSERT_TRUE(QDir(folder.Path()).mkpath(QStringLiteral("data")));
        for (const char* file : {"keystel-server", "libV9RFL32.so", "libRFL32.so"}) {
            ASSERT_TRUE(QFile::copy(BuiltFile(QString::fromLatin1(file)), App(QString::fromLatin1(file)))) << file;
        }
        // The copy is made executable for its owner so that it can be started below.
        QFile::setPermissions(App(QStringLiteral("keystel-server")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An empty database of the test's own, not the developer's in build/bin.
        LayClientDb(Data(QStringLiteral("Client.mdb")));
        port = FreePort();
        QFile ini(Data(QStringLiteral("Option.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Each line ends in CRLF and the text is written as Latin-1; DoorlockPortNo carries the
        // free port found above.
        ini.write(QStringLiteral("[SysOption]\r\nDoorlockPortNo=%1\r\n[DoorlockOption]\r\nHotelId=12\r\n"
                                 "SaveDoorlockRecord=1\r\n")
                      .arg(port)
                      .toLatin1());
        ini.close();

        // Stands in for systemd's notification socket.
        notifySocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray notifyPath = QFile::encodeName(folder.File(QStringLiteral("notify")));
        // The path must be strictly shorter than sun_path, so the byte after it, zeroed by the
        // brace initializer, ends the name.
        ASSERT_LT(size_t(notifyPath.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, notifyPath.constData(), size_t(notifyPath.size()));
        // The socket is bound before keystel starts, so a notice sent early finds it ready.
        ASSERT_EQ(::bind(notifySocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // keystel sends its notices to this path, and its Option.ini, Client.mdb and log live in
        // the data folder named next.
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), QFile::decodeName(notifyPath));
        environment.insert(QStringLiteral("KEYSTEL_DATA_DIR"), folder.File(QStringLiteral("data")));
        keystel.setProcessEnvironment(environment);
        keystel.start(App(QStringLiteral("keystel-server")), {});
        ASSERT_TRUE(keystel.waitForStarted(10000));
        // If keystel fails to listen, its standard error is shown to explain why.
        ASSERT_TRUE(WaitForListener(port)) << keystel.readAllStandardError().toStdString();
    }

    // Closes the notify socket. Then, unless keystel has already stopped, it sends SIGTERM and
    // expects a normal exit with status 0 within 15 s.
    void TearDown() override
    {
        if (notifySocket >= 0) ::close(notifySocket);
        // A test that stopped keystel itself returns here, so the process is not signalled twice.
        if (keystel.state() == QProcess::NotRunning) return;
        ::kill(pid_t(keystel.processId()), SIGTERM);
        EXPECT_TRUE(keystel.waitForFinished(15000));
        EXPECT_EQ(keystel.exitCode(), 0);
    }

    QString App(const QString& name) const { return folder.File(QStringLiteral("app/") + name); }
    QString Data(const QString& name) const { return folder.File(QStringLiteral("data/") + name); }
    QStringList Connection() const { return {QStringLiteral("--port"), QString::number(port)}; }

    // Gives the data folder's log, decoded by FromAnsi, when exactly one *.LOG file is there. It
    // gives empty text when there is none or several, so content checks then fail.
    QString Log() const
    {
        const QStringList logs = QDir(folder.File(QStringLiteral("data"))).entryList({QStringLiteral("*.LOG")});
        return logs.size() == 1 ? FromAnsi(FileBytes(Data(logs.first()))) : QString();
    }

    // The next notice keystel sent to the service manager; empty when none
    // came within 15 s.
    QByteArray NextNotice()
    {
        // Waits up to 15 s for one datagram; each recv takes a single notice, at most 512 bytes of
        // it.
        pollfd entry{notifySocket, POLLIN, 0};
        if (::poll(&entry, 1, 15000) != 1) return {};
        char buffer[512];
        const ssize_t n = ::recv(notifySocket, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }

    TestFolder folder;
    std::uint16_t port = 0;
    QProcess keystel;
    int notifySocket = -1;
};

TEST_F(KeystelPmsTest, TellsTheServiceManagerWhenReadyAndWhenStopping)
{
    // READY=1 must be the first notice; after SIGTERM the next one must be exactly STOPPING=1.
    EXPECT_TRUE(NextNotice().startsWith("READY=1"));
    ::kill(pid_t(keystel.processId()), SIGTERM);
    EXPECT_EQ(NextNotice(), QByteArray("STOPPING=1"));
    // The test waits for the exit itself, so TearDown finds keystel stopped and returns early.
    ASSERT_TRUE(keystel.waitForFinished(15000));
    EXPECT_EQ(keystel.exitCode(), 0);
}

TEST_F(KeystelPmsTest, IssueReadAndEraseAGuestCardWithTheCardNumberLast)
{
    Sim({QStringLiteral("place"), QStringLiteral("0001E240")});
    const TPmsRun issue = RunPms(Connection() + QStringList{
        QStringLiteral("issue"), QStringLiteral("--building"), QStringLiteral("01"), QStringLiteral("--floor"),
        QStringLiteral("02"), QStringLiteral("--room"), QStringLiteral("03"), QStringLiteral("--guest"),
        QStringLiteral("Smith & <Sons> 李四"), QStringLiteral("--register-id"), QStringLiteral("R-77"),
        QStringLiteral("--checkout-date"), QStringLiteral("2030-01-02"), QStringLiteral("--checkout-time"),
        QStringLiteral("11:00")});
    EXPECT_EQ(issue.ExitCode, 0) << issue.Err.toStdString();
    // Two lines are expected: the whole answer first, then the card number on its own.
    ASSERT_EQ(issue.Lines.size(), 2) << issue.Lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(issue.Lines.first().contains(QStringLiteral("<ResultCode>200</ResultCode>")));
    EXPECT_EQ(issue.Lines.last(), QStringLiteral("123456"));

    // The guest name went through escaped and arrived as typed.
    EXPECT_TRUE(Log().contains(QStringLiteral("Smith &amp; &lt;Sons&gt; 李四"))) << "request logged as received";
    // The server's log also records the issue for room 03.
    EXPECT_TRUE(Log().contains(QStringLiteral("房间(03)发卡成功")));

    const TPmsRun read = RunPms(Connection() + QStringList{QStringLiteral("read")});
    EXPECT_EQ(read.ExitCode, 0);
    // value() returns an empty string when no line was printed, so a silent run fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(read.Lines.value(read.Lines.size() - 1), QStringLiteral("123456"));

    const TPmsRun erase = RunPms(Connection() + QStringList{QStringLiteral("erase")});
    EXPECT_EQ(erase.ExitCode, 0) << erase.Err.toStdString();
    EXPECT_EQ(erase.Lines.size(), 1); // no card number line after an erase

    // The server's files are all in the data folder, none beside the program.
    EXPECT_FALSE(Log().isEmpty());
    // Serving cards leaves a CurrentCardNo entry in the data folder's Option.ini.
    EXPECT_TRUE(FileBytes(Data(QStringLiteral("Option.ini"))).contains("CurrentCardNo="));
    // The app folder still holds exactly the three files copied in SetUp.
    EXPECT_EQ(QDir(folder.File(QStringLiteral("app"))).entryList(QDir::Files).size(), 3);
}

TEST_F(KeystelPmsTest, FailedReadExitsOneWithoutACardNumber)
{
    // With the card removed the read fails: the answer carries result code 500, the tool exits 1
    // and prints only that answer.
    Sim({QStringLiteral("remove")});
    const TPmsRun read = RunPms(Connection() + QStringList{QStringLiteral("read")});
    EXPECT_EQ(read.ExitCode, 1);
    ASSERT_EQ(read.Lines.size(), 1);
    EXPECT_TRUE(read.Lines.first().contains(QStringLiteral("<ResultCode>500</ResultCode>")));
}

TEST_F(KeystelPmsTest, NoAnswerTimeoutAndRefusedConnectionExitTwo)
{
    // The door-lock server does not answer a member-card request.
    const TPmsRun unanswered = RunPms(Connection() + QStringList{QStringLiteral("member-read")});
    EXPECT_EQ(unanswered.ExitCode, 2);
    EXPECT_TRUE(unanswered.Lines.isEmpty());
    EXPECT_TRUE(unanswered.Err.contains(QStringLiteral("without an answer"))) << unanswered.Err.toStdString();

    // A card write waits 2 s for its read-back: longer than allowed here.
    Sim({QStringLiteral("place")});
    // --timeout is given before the verb and accepts fractions of a second; the error text repeats
    // the value given.
    const TPmsRun slow = RunPms(Connection() + QStringList{
        QStringLiteral("--timeout"), QStringLiteral("0.5"), QStringLiteral("issue"), QStringLiteral("--building"),
        QStringLiteral("1"), QStringLiteral("--floor"), QStringLiteral("1"), QStringLiteral("--room"),
        QStringLiteral("1")});
    EXPECT_EQ(slow.ExitCode, 2);
    EXPECT_TRUE(slow.Err.contains(QStringLiteral("no answer within 0.5 s"))) << slow.Err.toStdString();

    // A port found free has no listener, so the connection is refused. Connection() is not used
    // here because it names keystel's port.
    const TPmsRun refused = RunPms({QStringLiteral("--port"), QString::number(FreePort()), QStringLiteral("read")});
    EXPECT_EQ(refused.ExitCode, 2);
    EXPECT_TRUE(refused.Err.contains(QStringLiteral("cannot connect"))) << refused.Err.toStdString();
}

TEST_F(KeystelPmsTest, SendPassesTheFileAsItIs)
{
    QFile file(folder.File(QStringLiteral("read.xml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The attribute value keeps its inner spaces; the log must show the file byte for byte, so
    // nothing was rewritten on the way.
    file.write("<Request type=\" ReadCard \"/>");
    file.close();
    Sim({QStringLiteral("place"), QStringLiteral("00000042")});
    const TPmsRun sent = RunPms(Connection() + QStringList{QStringLiteral("send"), file.fileName()});
    // A blank card reads as a failure; what matters is that it was served.
    EXPECT_TRUE(sent.ExitCode == 0 || sent.ExitCode == 1) << sent.Err.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("<Request type=\" ReadCard \"/>")));
}

// Needs no server. Help exits 0 and names every verb and option; each usage error exits 2 with its
// reason on standard error and nothing on standard output.
TEST(KeystelPmsCommandLine, HelpAndUsageErrors)
{
    const TPmsRun help = RunPms({QStringLiteral("--help")});
    EXPECT_EQ(help.ExitCode, 0);
    const QString text = help.Lines.join(QLatin1Char('\n'));
    for (const char* word : {"IssueCard", "ReadCard", "EraseCard", "issue", "read", "erase", "member-write",
                             "member-read", "police", "send FILE", "--host", "--port", "--timeout", "Example"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word;
    }

    // Each case names words its error must contain. Port 70000 lies above 65535, the largest TCP
    // port, and \x07 is a control character the guest name may not carry.
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{}, "no verb"},
        {{QStringLiteral("shout")}, "unknown verb"},
        {{QStringLiteral("issue"), QStringLiteral("--building"), QStringLiteral("1"), QStringLiteral("--floor"),
          QStringLiteral("1")}, "--room is required"},
        {{QStringLiteral("issue"), QStringLiteral("--building"), QStringLiteral("1"), QStringLiteral("--floor"),
          QStringLiteral("1"), QStringLiteral("--room"), QStringLiteral("1"), QStringLiteral("--checkin-date"),
          QStringLiteral("17.12.2026")}, "is not a date"},
        {{QStringLiteral("read"), QStringLiteral("--room"), QStringLiteral("1")}, "does not apply to read"},
        {{QStringLiteral("--port"), QStringLiteral("70000"), QStringLiteral("read")}, "--port"},
        {{QStringLiteral("send")}, "one file"},
        {{QStringLiteral("issue"), QStringLiteral("--building"), QStringLiteral("1"), QStringLiteral("--floor"),
          QStringLiteral("1"), QStringLiteral("--room"), QStringLiteral("1"), QStringLiteral("--guest"),
          QStringLiteral("a\x07")}, "control character"},
    };
    for (const auto& c : cases) {
        const TPmsRun run = RunPms(c.args);
        EXPECT_EQ(run.ExitCode, 2) << c.message;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.message))) << c.message << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Lines.isEmpty()) << c.message;
    }
}

// The police answer has no result code: any answer counts as served.
TEST(KeystelPmsPolice, AnswerWithoutResultCodeExitsZero)
{
    // A plain local TCP server stands in for keystel, so both the tool's police request and its
    // answer can be seen byte for byte.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QProcess tool;
    tool.start(BuiltFile(QStringLiteral("keystel-pms")),
               {QStringLiteral("--port"), QString::number(server.serverPort()), QStringLiteral("police")});
    ASSERT_TRUE(server.waitForNewConnection(30000));
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray request;
    while (!request.endsWith('\0') && peer->waitForReadyRead(30000)) request += peer->readAll();
    ASSERT_TRUE(request.endsWith('\0'));
    // The answer is also ended by a zero byte and holds a bare &, which is not valid XML. The tool
    // still prints it unchanged with a newline added and exits 0.
    peer->write(QByteArray("<PoliceResponse><Guest><Name>A&B</Name></Guest></PoliceResponse>") + QByteArray(1, '\0'));
    peer->waitForBytesWritten(5000);
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_EQ(tool.readAllStandardOutput(), QByteArray("<PoliceResponse><Guest><Name>A&B</Name></Guest></PoliceResponse>\n"));
}

} // namespace
