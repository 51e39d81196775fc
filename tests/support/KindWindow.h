#pragma once
// The program's process objects (TTestProcess) and the main window of one
// interface kind listening on a free port, with the police or member-card
// device given (the door-lock kind gets none).

#include "window/MainFormUnit.h"
#include "TestProcess.h"

#include <memory>

class TBaseMember;
class TBasePolice;
class TestFolder;

class TKindWindow {
public:
    TKindWindow(const TestFolder& folder, int mode, TBasePolice* police = nullptr, TBaseMember* member = nullptr);
    ~TKindWindow();

    TMainForm& Form() { return *m_form; }
    TKeystelServer& Server() { return *m_server; }
    TLogFile& Log() { return m_process.Log(); }
    TSysOption& Settings() { return m_process.Settings(); }

private:
    TTestProcess m_process;
    TKeystelServer* m_server = nullptr;
    std::unique_ptr<TMainForm> m_form;
};
