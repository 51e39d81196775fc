#include "service/StartupUnit.h"

#include "doorlock/IssueRecordsUnit.h"
#include "service/WritableFilesUnit.h"
#include "settings/LogKeepUnit.h"

#include <QDir>

TKeystelProcess::TKeystelProcess(const QString& folder, TDateTime startDay, const QString& defaultPassword)
    : m_folder(folder)
{
    const QString settingsFile = QDir(folder).filePath(QStringLiteral("Option.ini"));
    const QString storeFile = QDir(folder).filePath(QStringLiteral("Client.mdb"));

    m_option = std::make_unique<TOption>(settingsFile);
    m_option->Load();

    m_log = std::make_unique<TLogFile>(folder, startDay);

    m_sysOption = std::make_unique<TSysOption>(settingsFile, defaultPassword);
    m_sysOption->Load(m_log.get());
    CheckSettingsKeys(m_log.get(), *m_sysOption, TOption::KeyNames());
    for (const QString& note : RemoveOldDayLogs(folder, startDay, m_sysOption->LogKeepDays)) m_log->WriteLine(note);
    m_log->SetKeepDays(m_sysOption->LogKeepDays);

    // The store writes a failed open to the log it was given; start-up goes
    // on, and later operations try the open again.
    m_store = std::make_unique<TDoorlockRecordManager>(storeFile, *m_log);
    (void)m_store->Open();

    m_objects.SysOption = m_sysOption.get();
    m_objects.Log = m_log.get();
    m_objects.Store = m_store.get();

    // Said now, not at the first card that would fail for it.
    m_startProblems = UnwritableFiles(folder, {settingsFile, storeFile});
    for (const QString& problem : m_startProblems) {
        ReportProblem(m_log.get(), TLinePriority::Error, problem);
    }
}

TKeystelProcess::~TKeystelProcess()
{
    // The server first: it waits for the connection threads, which use
    // everything below.
    m_server.reset();
    if (m_driver) {
        (void)m_driver->Close();
        m_driver.reset();
    }
    m_store.reset();
    m_log.reset();
}

TKeystel& TKeystelProcess::OpenDriver(TKeystel::TOptionsDialog optionsDialog, std::chrono::milliseconds readBackWait)
{
    m_driver = std::make_unique<TKeystel>(*m_option, *m_log, readBackWait, &m_encoderHealth);
    m_driver->SetOptionsDialog(std::move(optionsDialog));
    (void)m_driver->Open(); // the driver logs how it went; requests then fail in the driver
    // Before any request: a card cut short by the last run's end is
    // recorded and reported first.
    RecordCardLeftOpen(m_objects.DoorlockContext(), *m_driver);
    return *m_driver;
}

TKeystelServer& TKeystelProcess::MakeServer(const TInterfaceKind& kind, TBaseDoorlock* doorlock)
{
    if (doorlock) {
        m_objects.Doorlock = doorlock;
    }
    m_server = std::make_unique<TKeystelServer>(kind, m_objects);
    m_server->SetStats(&m_stats);
    return *m_server;
}
