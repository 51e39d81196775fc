#pragma once
// The console's own settings, keys of [SysOption] in Option.ini: its port
// (0 = no console), the IPv4 address it listens on, further host names it
// answers to, and the PEM certificate and key that make it HTTPS.

#include <QString>
#include <QStringList>

class TLogFile;

struct TConsoleSettings {
    static constexpr int DefaultPort = 8887;

    int Port = DefaultPort;
    QString Address = QStringLiteral("127.0.0.1");
    QStringList Hosts;
    QString Certificate;
    QString Key;

    // Reads the five keys; a port or address that cannot be used takes its
    // default, said in the log given and on stderr.
    static TConsoleSettings Load(const QString& fileName, TLogFile* log = nullptr);

    bool Loopback() const;
    bool Tls() const { return !Certificate.isEmpty() || !Key.isEmpty(); }
};

// The names of a ConsoleHosts value: separated by commas or blanks, in
// lower case. Empty when one is not a host name (letters, digits, '-', '.').
bool ParseConsoleHosts(const QString& text, QStringList& hosts);
// A dotted IPv4 address.
bool IsIpv4Address(const QString& text);
