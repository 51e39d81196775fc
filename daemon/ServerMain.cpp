// keystel-server: the interface server as a daemon, with no window. The same
// process objects, settings, log and record store as the window program;
// what a window would show goes to the log and to stderr (the journal under
// systemd). SIGTERM or SIGINT stop it gracefully with status 0.
//
// `keystel-server --backup DIR` serves nothing: it writes one backup of
// Client.mdb and Option.ini into DIR and ends (BackupUnit).
// `keystel-server --dump-settings` prints the settings a start would put in
// force and ends (SettingsDumpUnit). `keystel-server --help` says all this.
//
// What the program itself prints for a person follows [SysOption] Language
// when Option.ini can be read, else the locale. The day's log lines, the
// service manager's notices and --dump-settings's output never change.
//
// Exit statuses: 0 after a stop; 78 (EX_CONFIG) when the listener cannot
// start for what the settings or the machine's configuration ask (a bad
// port or AllowedPeers, a port taken): restarting would not mend it.

#include "console/ConsoleUnit.h"
#include "console/SettingsDumpUnit.h"
#include "doorlock/EncoderLibrariesUnit.h"
#include "i18n/LanguageUnit.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileLimit.h"
#include "platform/StderrLine.h"
#include "service/BackupUnit.h"
#include "service/ServiceNotifyUnit.h"
#include "service/ServiceWatchdogUnit.h"
#include "service/ShutdownSignalsUnit.h"
#include "service/StartupUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

constexpr int ExitConfigError = 78; // sysexits.h EX_CONFIG
constexpr int ExitUsage = 2;

// The program's own texts, for the catalogue.
class TServerMain {
    Q_DECLARE_TR_FUNCTIONS(TServerMain)
};

void SayInfo(const QString& line)
{
    WriteStderrLine(TLinePriority::Info, line);
}

// The language of Option.ini's Language key when the file can be read, the
// locale's when it cannot. What the file holds amiss is the start's to
// report, in the log: here only the one key is wanted.
QString ChosenLanguage()
{
    const QString fileName = QDir(DataDir()).filePath(QStringLiteral("Option.ini"));
    if (!QFile(fileName).open(QIODevice::ReadOnly)) return LocaleLanguage();
    TSysOption settings(fileName);
    settings.Read(TProfileText::FromFile(fileName));
    return ResolveLanguage(settings.Language);
}

QString UsageLine()
{
    return TServerMain::tr("用法: keystel-server [--backup DIR | --dump-settings | --help]");
}

// --help on stdout (status 0), or the usage line on stderr for a command
// line the program does not know (status 2).
int SayUsage(int argc, char** argv, bool asked)
{
    QCoreApplication application(argc, argv);
    InstallLanguage(ChosenLanguage());
    if (!asked) {
        WriteStderrLine(TLinePriority::Error, UsageLine());
        return ExitUsage;
    }
    const QString help = UsageLine() + QLatin1Char('\n')
                         + TServerMain::tr(
                             "\n"
                             "门锁卡接口服务器,没有窗口:酒店的 PMS 通过它在发卡器上发卡、读卡和注销卡。\n"
                             "设置、发卡登记和每日日志都在数据文件夹中($KEYSTEL_DATA_DIR,现在是 %1)。\n"
                             "\n"
                             "  (无参数)          提供服务,直到收到 SIGTERM 或 SIGINT\n"
                             "  --backup DIR      把 Client.mdb 和 Option.ini 备份到 DIR 中的一个新文件夹,然后退出\n"
                             "  --dump-settings   打印启动时会生效的设置(UTF-8 INI 文本),然后退出\n"
                             "  --help            本说明\n"
                             "\n"
                             "退出状态: 0 已停止或已完成;78 设置使监听无法启动;2 用法错误;1 其他失败。\n")
                               .arg(QDir::toNativeSeparators(DataDir()));
    std::fputs(help.toUtf8().constData(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Clock::PinLocalTimeZone();
    if (argc == 3 && std::strcmp(argv[1], "--backup") == 0) {
        return RunBackupCommand(DataDir(), QFile::decodeName(argv[2]));
    }
    if (argc == 2 && std::strcmp(argv[1], "--dump-settings") == 0) return RunDumpSettingsCommand(DataDir());
    if (argc > 1) {
        const bool asked = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
        return SayUsage(argc, argv, asked);
    }
    RaiseOpenFileLimit(); // room for the connection cap and the files
    QCoreApplication application(argc, argv);
    InstallLanguage(ChosenLanguage());

    // Watched from the start: a signal that comes while the process starts
    // neither kills it nor is lost.
    TShutdownSignals shutdownSignals;
    TKeystelProcess process(DataDir(), Clock::Now());
    // Which encoder libraries won, the real encoder's folder or the simulated
    // ones: in the log only, as the start stays quiet on stderr.
    process.Log().WriteLine(EncoderLibrariesLogLine());
    TKeystel& driver = process.OpenDriver();
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), &driver);
    ArmServiceWatchdog(server);
    QObject::connect(&server, &TKeystelServer::LineReported, &server, SayInfo);
    bool started = false;
    QObject::connect(&server, &TKeystelServer::ErrorReported, &server, [&process, &started](const QString& message) {
        // A start error is reported below, with the port.
        if (started) ReportProblem(&process.Log(), TLinePriority::Error, message);
    });

    // The operator console, made now so that the listener keeps free the
    // descriptors it may hold; it starts once the listener is up, and goes
    // before the process objects it shows.
    TConsole console(process);
    server.SetDescriptorsSetAside(console.DescriptorsWanted());
    if (!server.Start()) {
        WriteStderrLine(TLinePriority::Error, server.StartError());
        NotifyServiceStatus(server.StartError());
        return ExitConfigError;
    }
    QString status = QStringLiteral("Listening for PMS requests on port %1").arg(server.Port());
    if (!process.StartProblems().isEmpty()) {
        status += QStringLiteral("; ") + process.StartProblems().join(QStringLiteral("; "));
    }
    started = true;
    NotifyServiceReady(status);
    console.Start();

    QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &application, [&] {
        NotifyServiceStopping();
        server.Stop();
        application.quit();
    });
    shutdownSignals.Start();
    // The driver is closed and freed, then the store and the log, when the
    // process object goes.
    return application.exec();
}
