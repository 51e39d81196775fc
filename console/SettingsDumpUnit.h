#pragma once
// keystel-server --dump-settings: the settings a start would put in force,
// as INI text, every key of the settings model section by section. The
// password is only "set" or "default".

#include "settings/SysOptionUnit.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TSettingsDump {
    QByteArray Text; // UTF-8
    // What a start would report about the file, in its order.
    QList<TSettingsProblem> Problems;
    // Why the start would not start the listener, or empty.
    QString Refusal;
};

// Reads the settings file as the start reads it. Reports nothing but the
// console's fall-backs, which its loader puts on stderr.
TSettingsDump DumpSettings(const QString& fileName);

// The command: the text on stdout, the problems on stderr as the start
// reports them. 0, or 78 when the start would refuse the file.
int RunDumpSettingsCommand(const QString& dataDir);
