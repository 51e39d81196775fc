#pragma once
// The start-up wiring: the one place that makes the server's process-wide
// objects, in this order, and sets the process-wide references to them:
//   1. door-lock settings (Option.ini, loaded)
//   2. the log, named after the start day
//   3. system settings (the same Option.ini, loaded)
//   4. the record store, its database opened (a failure is logged)
//   (5. the application object: the caller's, made between 4 and 6)
//   6. the TKeystel driver, and 7. its Open (the result is not examined)
//   then the interface kind, its device and the server that listens.
// Shut-down runs the other way: server, driver (closed), store, log. The
// settings are not saved at the end.

#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/DateTime.h"
#include "platform/MessageHandler.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "server/KeystelServerUnit.h"
#include "server/ServerStatsUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QString>

#include <chrono>
#include <memory>

class TKeystelProcess {
public:
    // Steps 1 to 4 for the files in `folder`: Option.ini, the start day's log
    // and Client.mdb.
    TKeystelProcess(const QString& folder, TDateTime startDay,
                    const QString& defaultPassword = TSysOption::DefaultAdministratorPassword());
    ~TKeystelProcess();
    TKeystelProcess(const TKeystelProcess&) = delete;
    TKeystelProcess& operator=(const TKeystelProcess&) = delete;

    // Steps 6 and 7. The settings dialog, when given, is what the driver's
    // ShowOptions opens; readBackWait is the driver's (tests shorten it).
    TKeystel& OpenDriver(TKeystel::TOptionsDialog optionsDialog = {},
                         std::chrono::milliseconds readBackWait = std::chrono::milliseconds(2000));

    // Fixes InterfaceMode to the kind and DoorlockDevice to the driver given
    // (a police or member device is set by its deliverable beforehand), and
    // makes the kind's server with the context of these objects. Not started.
    TKeystelServer& MakeServer(const TInterfaceKind& kind, TBaseDoorlock* doorlock = nullptr);

    // What a handler works with: these objects and the kind's device.
    THandlerContext Context() const;

    TOption& DoorlockSettings() { return *m_option; }
    TLogFile& Log() { return *m_log; }
    TSysOption& Settings() { return *m_sysOption; }
    TDoorlockRecordManager& Store() { return *m_store; }
    // The driver and the server once made (null before).
    TKeystel* Driver() { return m_driver.get(); }
    TKeystelServer* Server() { return m_server.get(); }
    // What the server counts (requests, connections), for the console.
    TServerStats& Stats() { return m_stats; }

private:
    TServerStats m_stats; // outlives the server, which updates it
    std::unique_ptr<TOption> m_option;
    std::unique_ptr<TLogFile> m_log;
    std::unique_ptr<TSysOption> m_sysOption;
    std::unique_ptr<TDoorlockRecordManager> m_store;
    std::unique_ptr<TKeystel> m_driver;
    std::unique_ptr<TKeystelServer> m_server;
};
