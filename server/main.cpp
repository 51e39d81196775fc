// Keystel: the interface server between a hotel's PMS and the door-lock card
// encoder. The start-up wiring (StartupUnit) makes the process-wide objects;
// the application object comes between the record store and the driver.

#include "doorlock/OptionFormUnit.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileLimit.h"
#include "platform/MessageBox.h"
#include "server/RunInterfaceUnit.h"
#include "server/StartupUnit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    RaiseOpenFileLimit(); // room for the connection cap and the files
    TKeystelProcess process(DataDir(), Clock::Now());

    QApplication application(argc, argv);
    if (RunningHeadless()) {
        // Nobody could answer a message box: errors go to stderr instead.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
    }

    TKeystel& driver = process.OpenDriver(ShowOptionForm);
    // The driver is closed and freed, then the store and the log, when the
    // process object goes.
    return RunInterface(application, process, &driver);
}
