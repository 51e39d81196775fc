#include "window/RunInterfaceUnit.h"

#include "console/ConsoleUnit.h"
#include "service/InterfaceKindUnit.h"
#include "window/MainFormUnit.h"
#include "service/ServiceNotifyUnit.h"
#include "service/ShutdownSignalsUnit.h"
#include "service/StartupUnit.h"

#include <QApplication>
#include <QEventLoop>

bool RunningHeadless()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

int RunInterface(QApplication& application, TKeystelProcess& process, TBaseDoorlock* driver)
{
    (void)application; // Qt has one application object; nothing to replace
    // Watched from the start: a signal that comes while the window is being
    // made (or while it stops, below) neither kills the process nor is lost.
    TShutdownSignals shutdownSignals;
    TKeystelServer& server = process.MakeServer(*FindInterfaceKind(DoorlockMode), driver);
    // The operator console, made before the window starts the listener so
    // that the listener keeps free the descriptors it may hold; it starts
    // once the listener is up, and stops before the process objects it
    // shows go.
    TConsole console(process);
    server.SetDescriptorsSetAside(console.DescriptorsWanted());

    TMainForm form(server);
    if (form.ListenerFailed() && RunningHeadless()) {
        return 1;
    }
    if (!form.ListenerFailed()) {
        NotifyServiceReady(QStringLiteral("Listening for PMS requests on port %1").arg(server.Port()));
    }
    if (!form.ListenerFailed()) console.Start();

    // The main window's own loop serves as the program's loop; dialogs and
    // test windows run nested inside it. A signal cancels those first (see
    // CloseConfirmed), so the close reaches this loop once they have ended.
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::Closed, &loop, &QEventLoop::quit);
    QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &form, [] { NotifyServiceStopping(); });
    QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &form, &TMainForm::CloseConfirmed);
    shutdownSignals.Start();
    form.show();
    loop.exec();
    return 0;
}
