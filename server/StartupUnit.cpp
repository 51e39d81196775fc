/*
 * Builds the process objects in a fixed order and publishes them through process-wide pointers
 * only after all of them stand. It tears them down in reverse. Context copies the current device
 * globals, so the device a kind needs must be set before MakeServer makes the server.
 */
#include "server/StartupUnit.h"

#include "doorlock/BaseDoorlockUnit.h"
#include "member/BaseMemberUnit.h"
#include "police/BasePoliceUnit.h"
#include "settings/InterfaceModeUnit.h"

#include <QDir>

TKeystelProcess::TKeystelProcess(const QString& folder, TDateTime startDay, const QString& defaultPassword)
{
    const QString settingsFile = QDir(folder).filePath(QStringLiteral("Option.ini"));

    m_option = std::make_unique<TOption>(settingsFile);
    // TSysOption reads this same Option.ini file below.
    m_option->Load();

    m_log = std::make_unique<TLogFile>(DailyLogFileName(folder, startDay));

    m_sysOption = std::make_unique<TSysOption>(settingsFile, defaultPassword);
    m_sysOption->Load(m_log.get());

    // The store writes a failed open to the log it was given.
    m_store = std::make_unique<TDoorlockRecordManager>(QDir(folder).filePath(QStringLiteral("Client.mdb")), *m_log);
    m_store->Open();

    // Published once all stand, so that a failed start-up leaves none behind.
    LogFile = m_log.get();
    SysOption = m_sysOption.get();
    DoorlockRecordManager = m_store.get();
}

TKeystelProcess::~TKeystelProcess()
{
    // The server first: it waits for the connection threads, which use
    // everything below.
    m_server.reset();
    // Each global is cleared before the object it points at is freed.
    InterfaceMode = 0;
    DoorlockDevice = nullptr;
    if (m_driver) {
        m_driver->Close();
        m_driver.reset();
    }
    DoorlockRecordManager = nullptr;
    m_store.reset();
    SysOption = nullptr;
    LogFile = nullptr;
    m_log.reset();
}

TKeystel& TKeystelProcess::OpenDriver(TKeystel::TOptionsDialog optionsDialog, std::chrono::milliseconds readBackWait)
{
    m_driver = std::make_unique<TKeystel>(*m_option, *m_log, readBackWait);
    m_driver->SetOptionsDialog(std::move(optionsDialog));
    m_driver->Open();
    return *m_driver;
}

TKeystelServer& TKeystelProcess::MakeServer(const TInterfaceKind& kind, TBaseDoorlock* doorlock)
{
    InterfaceMode = kind.Mode;
    if (doorlock) {
        DoorlockDevice = doorlock;
    }
    // DoorlockDevice has to be set above first, because Context reads it at the moment the server
    // is made.
    m_server = std::make_unique<TKeystelServer>(kind, Context());
    m_server->SetStats(&m_stats);
    return *m_server;
}

THandlerContext TKeystelProcess::Context() const
{
    THandlerContext context;
    context.SysOption = m_sysOption.get();
    context.Log = m_log.get();
    context.Store = m_store.get();
    // The device pointers come from the globals, not from members. For a door-lock kind, a null
    // doorlock passed to MakeServer leaves whatever DoorlockDevice already held.
    context.Doorlock = DoorlockDevice;
    context.Police = PoliceDevice;
    context.Member = MemberDevice;
    return context;
}
