#pragma once
// Working the simulated encoder from a test with the built encoder-sim tool,
// on the state file ENCODER_SIM_STATE names (see TestFolder).

#include <QMap>
#include <QString>
#include <QStringList>

// One run of the tool: its exit code (-1 when it did not end normally) and
// what it printed.
struct SimRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs encoder-sim with these arguments, whatever its exit code; fails the
// test only when the tool does not start or finish.
SimRun RunSim(const QStringList& args);
// Runs encoder-sim with these arguments; fails the test when the tool does
// not end with status 0. Gives its standard output.
QString Sim(const QStringList& args);
// `encoder-sim show` as key -> value.
QMap<QString, QString> SimShow();
// One value of `encoder-sim show`; fails the test when show has no such key.
QString SimShown(const QString& key);
// The recorded library calls of `function` (e.g. "RoomCard"), or all calls
// when it is empty, oldest first, each from the function's name on (the time
// stamp and pid stripped).
QStringList SimCalls(const QString& function = QString());
// The value of `name=` in a recorded call: a number, or a quoted text
// without its quotes; "<none>" when the call has no such argument.
QString CallArg(const QString& call, const QString& name);
