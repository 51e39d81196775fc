#pragma once
// The settings as the console reads and changes them: the door-lock keys
// (TOption) and the system keys (TSysOption and the console's own), by their
// Option.ini names. A change is checked as a whole first, as the loader
// would read it, then written through the settings file's safe writer.
// Door-lock keys are applied to the driver's settings at once, under the
// card lock as the settings dialog does; system keys mostly wait for the
// next start.

#include "console/ConsoleLanguageUnit.h"
#include "console/MainThreadUnit.h"
#include "settings/SettingsModelUnit.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class TFifoLock;
class TOption;
class TSysOption;

struct TSettingsTarget {
    TOption& Doorlock;
    TSysOption& System;
    TFifoLock* CardLock; // null without a driver
    TMainThread& MainThread;
};

// {"doorlock": {...}, "system": {...}, "keys": [...]}: the two objects give
// every key but the password with its value as a start would read it,
// typed (numbers, true/false, texts), under the name a change uses for it;
// "keys" describes every key of the model in the file's order: its group
// (what it is for: pms, encoder, records, console, log), value, type, range
// or choices, default, whether a change applies now and may be made here,
// label and help in the language asked for. The password is only "set" or
// "default".
QJsonObject ReadSettings(const QString& fileName, TConsoleLanguage language);

struct TSettingsChange {
    bool Ok = false;
    int Status = 200;   // 400 for a change refused, 500 for a failed write
    QString Error;      // why, when not Ok
    QString Key;        // the key whose value was refused, if one was
    QStringList Saved;  // keys written
    QStringList Now;    // in effect at once
    QStringList Restart; // in effect at the next start
};

// Applies {"doorlock": {...}, "system": {...}} holding only what changes,
// each key under the object the answer of ReadSettings lists it in.
// Refusals come in `language`.
TSettingsChange ChangeSettings(const TSettingsTarget& target, const QJsonObject& change, TConsoleLanguage language);
