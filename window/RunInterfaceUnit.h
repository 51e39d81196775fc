#pragma once
// The framework's run routine: fixes the door-lock kind and its driver,
// creates the main window (which starts the listener) and runs it until it
// has been closed and freed.

class QApplication;
class TBaseDoorlock;
class TKeystelProcess;

// Returns the process exit status: 0, or 1 when no display is there to show
// that the listener could not start (the server could serve nothing).
int RunInterface(QApplication& application, TKeystelProcess& process, TBaseDoorlock* driver);

// True on Qt's offscreen platform (no display).
bool RunningHeadless();
