#pragma once
// The program's process objects for a test, made by the start-up wiring in
// the test's folder: its own Option.ini, a fresh Client.mdb (laid when there
// is none), the log named after 1 May 2024 and the password "admin".

#include "service/StartupUnit.h"

class TestFolder;

class TTestProcess : public TKeystelProcess {
public:
    explicit TTestProcess(const TestFolder& folder);
};
