#pragma once
// The one owner of the server's process objects. It makes them in this
// order and hands them to whoever works with them (the server and its
// handlers, the window, the test windows, the console):
//   1. door-lock settings (Option.ini, loaded)
//   2. the log, named after the start day
//   3. system settings (the same Option.ini, loaded)
//   4. the record store, its database opened (a failure is logged)
//   (5. the application object: the caller's, made between 4 and 6)
//   6. the TKeystel driver, and 7. its Open (the result is not examined)
//   then the interface kind's server, with the kind's device.
// Shut-down runs the other way: server, driver (closed), store, log. The
// settings are not saved at the end.

#include "doorlock/KeystelUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/DateTime.h"
#include "records/DoorlockRecordManagerUnit.h"
#include "service/KeystelServerUnit.h"
#include "service/ServerStatsUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class TBaseMember;
class TBasePolice;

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

    // The devices of the police and member-card kinds, which no deliverable
    // of this system supplies: one that does hands its device over before
    // MakeServer. The process does not own them.
    void SetPoliceDevice(TBasePolice* device) { m_objects.Police = device; }
    void SetMemberDevice(TBaseMember* device) { m_objects.Member = device; }

    // Makes the kind's server with the process objects and the door-lock
    // device given (the driver of OpenDriver, or another). Not started.
    TKeystelServer& MakeServer(const TInterfaceKind& kind, TBaseDoorlock* doorlock = nullptr);

    // The folder of the server's files, and the problems found there at
    // start: a file or folder the running user cannot write (each also
    // logged and written to stderr when found). Empty when all is well.
    QString Folder() const { return m_folder; }
    QStringList StartProblems() const { return m_startProblems; }

    // What handlers and windows work with.
    TServerObjects Objects() const { return m_objects; }
    TDoorlockContext DoorlockContext() const { return m_objects.DoorlockContext(); }

    TOption& DoorlockSettings() { return *m_option; }
    TLogFile& Log() { return *m_log; }
    TSysOption& Settings() { return *m_sysOption; }
    TDoorlockRecordManager& Store() { return *m_store; }
    // None before OpenDriver / MakeServer.
    TKeystel* Driver() { return m_driver.get(); }
    TKeystelServer* Server() { return m_server.get(); }
    // What the server counts (requests, connections), for the console.
    TServerStats& Stats() { return m_stats; }
    // The encoder as its last operations left it, for the console.
    const TEncoderHealth& EncoderHealth() const { return m_encoderHealth; }

private:
    TServerStats m_stats; // outlives the server, which updates it
    TEncoderHealth m_encoderHealth; // outlives the driver, which updates it
    QString m_folder;
    std::unique_ptr<TOption> m_option;
    std::unique_ptr<TLogFile> m_log;
    std::unique_ptr<TSysOption> m_sysOption;
    std::unique_ptr<TDoorlockRecordManager> m_store;
    std::unique_ptr<TKeystel> m_driver;
    std::unique_ptr<TKeystelServer> m_server;
    TServerObjects m_objects;
    QStringList m_startProblems;
};
