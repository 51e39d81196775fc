#pragma once
// The system settings: listener ports, the administrator password and the
// four switches that steer door-lock requests. Read once at start-up.

#include "platform/Listener.h"

#include <QString>
#include <QStringList>

#include <atomic>

class TLogFile;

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
    // Throws EWriteError; keys written before the failing one stay written.
    void Save();
    bool CheckPassword(const QString& candidate) const;
    // The listener options these settings give. Throws EListenerError when
    // AllowedPeers cannot be read: an unreadable list never means everyone.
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
};

// Warns (log and stderr), once per key, of each key in [SysOption] and
// [DoorlockOption] of the file that the program does not read (a misspelt
// key, or one under the wrong section, changes nothing and must not pass
// unseen), and of each known key whose value was cut to the bytes the
// reader takes. `otherDoorlockKeys`: the door-lock settings' own keys.
void CheckSettingsKeys(TLogFile* log, const QString& fileName, const QStringList& otherDoorlockKeys);
