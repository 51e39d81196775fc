#include "server/RunInterfaceUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "server/ServiceNotifyUnit.h"
#include "server/ShutdownSignalsUnit.h"
#include "settings/InterfaceModeUnit.h"

#include <QApplication>
#include <QEventLoop>

bool RunningHeadless()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

int RunInterface(QApplication& application, TBaseDoorlock* driver, const THandlerFactory& handlerFactory)
{
    (void)application; // Qt has one application object; nothing to replace
    InterfaceMode = DoorlockMode;
    if (driver) {
        DoorlockDevice = driver;
    }

    TMainForm form(handlerFactory);
    if (form.ListenerFailed() && RunningHeadless()) {
        return 1;
    }
    if (!form.ListenerFailed()) NotifyServiceReady();

    // The main window's own loop serves as the program's loop; dialogs and
    // test windows run nested inside it.
    QEventLoop loop;
    QObject::connect(&form, &TMainForm::Closed, &loop, &QEventLoop::quit);
    TShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &form, [] { NotifyServiceStopping(); });
    QObject::connect(&shutdownSignals, &TShutdownSignals::Requested, &form, &TMainForm::CloseConfirmed);
    form.show();
    loop.exec();
    return 0;
}
