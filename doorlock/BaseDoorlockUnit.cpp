#include "doorlock/BaseDoorlockUnit.h"

// This is the process-wide driver pointer; it starts null and nothing here sets it.
TBaseDoorlock* DoorlockDevice = nullptr;
