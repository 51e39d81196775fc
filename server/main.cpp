// Keystel: the interface server between a hotel's PMS and the door-lock card
// encoder. Start-up order: door-lock settings, log, system settings, record
// store, application, driver; shut-down runs the other way.

#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/FileLimit.h"
#include "platform/MessageBox.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "server/MessageHandlerFactoryUnit.h"
#include "server/RunInterfaceUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    RaiseOpenFileLimit(); // room for the connection cap and the files
    const QString settingsFile = BesideExecutable(QStringLiteral("Option.ini"));

    TOption option(settingsFile);
    option.Load();
    Option = &option;

    TLogFile log(DailyLogFileName(ExecutableDir(), Clock::Now()));
    LogFile = &log;

    TSysOption sysOption(settingsFile);
    sysOption.Load();
    SysOption = &sysOption;

    TDoorlockRecordManager store(BesideExecutable(QStringLiteral("Client.mdb")), log);
    DoorlockRecordManager = &store;
    store.Open();

    QApplication application(argc, argv);
    if (RunningHeadless()) {
        // Nobody could answer a message box: errors go to stderr instead.
        MessageBox::SetAutoAnswer(QMessageBox::Ok);
    }

    TKeystel driver(option, log);
    driver.Open();
    const int status = RunInterface(application, &driver, CreateMessageHandler);
    driver.Close();
    return status;
}
