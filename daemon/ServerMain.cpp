// keystel-server: the interface server as a daemon, with no window. The same
// process objects, settings, log and record store as the window program;
// what a window would show goes to the log and to stderr (the journal under
// systemd). SIGTERM or SIGINT stop it gracefully with status 0.
//
// `keystel-server --backup DIR` serves nothing: it writes one backup of
// Client.mdb and Option.ini into DIR and ends (BackupUnit).
// `keystel-server --dump-settings` prints the settings a start would put in
// force and ends (SettingsDumpUnit).
//
// Exit statuses: 0 after a stop; 78 (EX_CONFIG) when the listener cannot
// start for what the settings or the machine's configuration ask (a bad
// port or AllowedPeers, a port taken): restarting would not mend it.

#include "console/ConsoleUnit.h"
#include "console/SettingsDumpUnit.h"
#include "doorlock/EncoderLibrariesUnit.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileLimit.h"
#include "platform/StderrLine.h"
#include "service/BackupUnit.h"
#include "service/ServiceNotifyUnit.h"
#include "service/ServiceWatchdogUnit.h"
#include "service/ShutdownSignalsUnit.h"
#include "service/StartupUnit.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>

namespace {

constexpr int ExitConfigError = 78; // sysexits.h EX_CONFIG
constexpr int ExitUsage = 2;

void SayInfo(const QString& line)
{
    WriteStderrLine(TLinePriority::Info, line);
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
        WriteStderrLine(TLinePriority::Error, QStringLiteral("Usage: keystel-server [--backup DIR | --dump-settings]"));
        return ExitUsage;
    }
    RaiseOpenFileLimit(); // room for the connection cap and the files
    QCoreApplication application(argc, argv);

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
