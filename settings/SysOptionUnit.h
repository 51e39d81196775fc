#pragma once
// The system settings: listener ports, the administrator password and the
// four switches that steer door-lock requests. Read once at start-up.

#include "platform/Listener.h"
#include "platform/StderrLine.h"

#include <QString>
#include <QStringList>

#include <atomic>

class TLogFile;
class TProfileText;

// A problem found in the settings, for the log and stderr. `Refuses`: the
// listener must not start with the file as it is.
struct TSettingsProblem {
    TLinePriority Priority;
    QString Message;
    bool Refuses = false;
};

class TSysOption {
public:
    int DoorlockPortNo = 8886;
    // The four that steer door-lock requests may be changed while requests
    // are served (the operator console): atomic, so a request reads each
    // whole, the old value or the new.
    std::atomic<bool> UseNativeDoorlockDb = false;
    std::atomic<bool> SaveDoorlockRecord = false;
    int PolicePortNo = 8885;
    int MemberPortNo = 8883;
    int ScanPortNo = 8881;
    QString FileName;
    QString Password; // stored form: a hash record, or plain from older files
    std::atomic<int> DelayMinutes = 0;
    std::atomic<int> DelayMinutes2 = 0;
    // The listener's limits, optional keys of [SysOption]. A bad timeout or
    // cap falls back to its default with a log line; AllowedPeers is kept as
    // text and checked when the listener starts, which a bad list refuses.
    int ReceiveTimeout = DefaultReceiveTimeout; // seconds
    int MaxConnections = DefaultMaxConnections;
    int MaxConnectionsPerPeer = DefaultMaxConnectionsPerPeer;
    QString AllowedPeers; // blank: everyone
    // Blank: every IPv4 address; an address; "::" for both families. Kept
    // as text and checked like AllowedPeers.
    QString ListenAddress;
    // Seconds a card request may wait for the encoder before it is answered
    // "500" without a card.
    int CardWaitTimeout = DefaultCardWaitTimeout;
    // Day log files kept, today's included; 0 keeps every day.
    int LogKeepDays = 0;

    static constexpr int DefaultReceiveTimeout = 30;
    static constexpr int MaxReceiveTimeout = 3600;
    static constexpr int DefaultMaxConnections = 512;
    static constexpr int MaxMaxConnections = 100000;
    static constexpr int DefaultMaxConnectionsPerPeer = 32;
    static constexpr int DefaultCardWaitTimeout = 60;
    static constexpr int MaxCardWaitTimeout = 3600;
    static constexpr int MaxLogKeepDays = 36500;

    // Reads nothing yet. The default password is the deployment's (build
    // setting), used while the file holds no Password key.
    explicit TSysOption(const QString& fileName, const QString& defaultPassword = DefaultAdministratorPassword());

    // Settings that cannot be used are reported to the log given, and stderr.
    void Load(TLogFile* log = nullptr);
    // Load from the file's text, reporting nothing: gives what Load reports.
    QList<TSettingsProblem> Read(const TProfileText& text);
    // Keeps the listener from starting (ListenerOptions throws with the
    // first reason given), whatever the values read.
    void RefuseListener(const QString& reason);
    // Throws EWriteError; keys written before the failing one stay written.
    void Save();
    bool CheckPassword(const QString& candidate) const;
    // The listener options these settings give. Throws EListenerError when
    // the listener was refused, AllowedPeers cannot be read (an unreadable
    // list never means everyone) or ListenAddress is not an address.
    TListenerOptions ListenerOptions() const;
    void SetPassword(const QString& password);

    static QString DefaultAdministratorPassword();

    // The keys of [SysOption] (the console's included, which it reads
    // itself) and those of [DoorlockOption] that these settings read.
    static QStringList SysKeys();
    static QStringList DoorlockKeys();

private:
    QString m_defaultPassword;
    bool m_allowedPeersCut = false; // longer than the reader takes: refused
    QString m_listenerRefusal;
};

// The file's layout as a start judges it, one problem each (in the file's
// order): a section the program does not read, a key given twice in its
// section, a key in a second copy of its section (only the first copy and
// the first of a key are read, as Windows reads them), a key before any
// section, a key of [SysOption] or [DoorlockOption] the program does not
// read (a misspelt key changes nothing and must not pass unseen), and a
// known value read cut. Warnings, except where the key decides who may
// connect or reach the console (AllowedPeers, ListenAddress, ConsolePort,
// ConsoleAddress, ConsoleHosts): the file does not say which copy is meant,
// so the problem refuses the listener. A UTF-16 file, of which no key can be
// read, is one problem that refuses the listener. `otherDoorlockKeys`: the
// door-lock settings' own keys.
QList<TSettingsProblem> CheckSettingsLayout(const TProfileText& text, const QStringList& otherDoorlockKeys);

// At start: reports (log and stderr) each problem of the settings' file's
// layout, and refuses the settings' listener at those that refuse it.
void CheckSettingsKeys(TLogFile* log, TSysOption& settings, const QStringList& otherDoorlockKeys);

// Why a start with this file would not start the listener (the settings
// read, the layout checked, the listener's options taken, as at start), or
// empty when it would start. Reports nothing.
QString StartRefusal(const TProfileText& text, const QStringList& otherDoorlockKeys);
