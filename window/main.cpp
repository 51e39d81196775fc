// Keystel: the interface server between a hotel's PMS and the door-lock card
// encoder, with its operator window. The process object makes the server's
// objects; the application object comes between the record store and the
// driver. keystel-server (ServerMain.cpp) is the same server with no window.

#include "doorlock/OptionFormUnit.h"
#include "i18n/LanguageUnit.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/ErrorDisplay.h"
#include "platform/FileLimit.h"
#include "window/RunInterfaceUnit.h"
#include "service/StartupUnit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    Clock::PinLocalTimeZone();
    RaiseOpenFileLimit(); // room for the connection cap and the files
    TKeystelProcess process(DataDir(), Clock::Now());

    QApplication application(argc, argv);
    // Before any window is made, so that every text is in the language chosen.
    InstallLanguage(ResolveLanguage(process.Settings().Language));
    SetErrorDisplayUnattended(RunningHeadless());

    TKeystel& driver = process.OpenDriver(ShowOptionForm);
    // The driver is closed and freed, then the store and the log, when the
    // process object goes.
    return RunInterface(application, process, &driver);
}
