#pragma once
// The framework's run routine: fixes the interface kind and its device,
// creates the main window (which starts the listener) and runs it until it
// has been closed and freed.

#include "server/MainFormUnit.h"

class QApplication;
class TBaseDoorlock;

// Returns the process exit status: 0, or 1 when no display is there to show
// that the listener could not start (the server could serve nothing).
int RunInterface(QApplication& application, TBaseDoorlock* driver,
                 const THandlerFactory& handlerFactory);

// True on Qt's offscreen platform (no display).
bool RunningHeadless();
