#pragma once
// The main window of one interface kind, listening on a free port, with the
// test's own log and system settings standing in for the process-wide ones.
// Set the kind's device global before making one.

#include "server/MainFormUnit.h"
#include "settings/LogFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <cstdint>
#include <memory>

class TestFolder;

class TKindWindow {
public:
    // portField: the TSysOption field that holds the kind's port.
    TKindWindow(const TestFolder& folder, int mode, int TSysOption::*portField);
    // Closes the window and clears the globals it set.
    ~TKindWindow();

    TMainForm& Form() { return *m_form; }
    TLogFile& Log() { return m_log; }
    TSysOption& Settings() { return m_sysOption; }

private:
    TLogFile m_log;
    TSysOption m_sysOption;
    std::unique_ptr<TMainForm> m_form;
};
