#pragma once
// The console's own settings, keys of [SysOption] in Option.ini: its port
// (0 = no console), the IPv4 address it listens on, further host names it
// answers to, and the PEM certificate and key that make it HTTPS.

#include "settings/SettingsModelUnit.h"

#include <QString>
#include <QStringList>

class TLogFile;

struct TConsoleSettings {
    int Port = SettingDefault(TSettingId::ConsolePort).toInt();
    QString Address = SettingDefault(TSettingId::ConsoleAddress);
    QStringList Hosts;
    QString Certificate;
    QString Key;

    // Reads the five keys; a port or address that cannot be used takes its
    // default, said in the log given and on stderr.
    static TConsoleSettings Load(const QString& fileName, TLogFile* log = nullptr);

    // The value in force of one of the console's keys, as the file would hold it.
    QString ValueText(TSettingId id) const;

    bool Loopback() const;
    bool Tls() const { return !Certificate.isEmpty() || !Key.isEmpty(); }
};

// The names of a ConsoleHosts value: separated by commas or blanks, in
// lower case. Empty when one is not a host name (letters, digits, '-', '.').
bool ParseConsoleHosts(const QString& text, QStringList& hosts);
// A dotted IPv4 address.
bool IsIpv4Address(const QString& text);
