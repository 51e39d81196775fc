#pragma once
// What door-lock work (a PMS request, the test window, the console) works
// with, handed over by the owner of the process. A missing driver makes card
// operations fail; a missing log or store drops what it would keep. All of it
// is fixed before the listener starts and outlives it.

class TBaseDoorlock;
class TDoorlockRecordManager;
class TLogFile;
class TSysOption;

struct TDoorlockContext {
    TSysOption* SysOption = nullptr;
    TLogFile* Log = nullptr;
    TDoorlockRecordManager* Store = nullptr;
    TBaseDoorlock* Doorlock = nullptr;
};
