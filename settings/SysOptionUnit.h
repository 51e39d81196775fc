#pragma once
// The system settings: listener ports, the administrator password and the
// four switches that steer door-lock requests. Read once at start-up.

#include "platform/Listener.h"
#include "platform/StderrLine.h"
#include "settings/SettingsModelUnit.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class TLogFile;
class TProfileText;
struct TProfileValue;

// A problem found in the settings, for the log and stderr. `Refuses`: the
// listener must not start with the file as it is.
struct TSettingsProblem {
    TLinePriority Priority;
    QString Message;
    bool Refuses = false;
};

// The four settings that steer door-lock requests, which the console may
// change while requests are served. Never changed once made: a change makes
// a new one that replaces the old whole, so a request that took one works
// with one consistent set to its end.
struct TRequestSettings {
    int DelayMinutes = 0;
    int DelayMinutes2 = 0;
    bool UseNativeDoorlockDb = false;
    bool SaveDoorlockRecord = false;
};

class TSysOption {
public:
    // Every field holds its key's default until Read.
    int DoorlockPortNo = 0;
    int PolicePortNo = 0;
    int MemberPortNo = 0;
    int ScanPortNo = 0;
    QString FileName;
    QString Password; // stored form: a hash record, or plain from older files
    // The listener's limits, optional keys of [SysOption]. A bad timeout or
    // cap falls back to its default with a log line; AllowedPeers is kept as
    // text and checked when the listener starts, which a bad list refuses.
    int ReceiveTimeout = 0; // seconds
    int MaxConnections = 0;
    int MaxConnectionsPerPeer = 0;
    QString AllowedPeers; // blank: everyone
    // Blank: every IPv4 address; an address; "::" for both families. Kept
    // as text and checked like AllowedPeers.
    QString ListenAddress;
    // Seconds a card request may wait for the encoder before it is answered
    // "500" without a card.
    int CardWaitTimeout = 0;
    // Day log files kept, today's included; 0 keeps every day.
    int LogKeepDays = 0;
    // The language of the programs' screens and command-line texts, as the
    // file holds it (zh_CN, en or system); ResolveLanguage says which it is.
    QString Language;

    // The request settings in force. Any thread; a request takes them once
    // and keeps what it took.
    std::shared_ptr<const TRequestSettings> InForce() const;
    // Replaces them whole: Read at start, and the console's change (on the
    // main thread). Not saved.
    void SetInForce(const TRequestSettings& settings);

    // Reads no file: every key holds its default. The default password is the deployment's (build
    // setting), used while the file holds no Password key.
    explicit TSysOption(const QString& fileName, const QString& defaultPassword = DefaultAdministratorPassword());

    // Settings that cannot be used are reported to the log given, and stderr.
    void Load(TLogFile* log = nullptr);
    // Load from the file's text, reporting nothing: gives what Load reports.
    QList<TSettingsProblem> Read(const TProfileText& text);
    // The value in force of one of these settings' keys as the file would
    // hold it (the password in its stored form).
    QString ValueText(TSettingId id) const;
    // Takes new values of its keys (as the file holds them), the request
    // settings replaced in one piece. The listener's keys wait for the next
    // start; they are kept so that a Save writes them back. Main thread.
    void Apply(const QList<TProfileValue>& values);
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

private:
    mutable std::mutex m_inForceLock; // guards the pointer, not what it points to
    std::shared_ptr<const TRequestSettings> m_inForce = std::make_shared<const TRequestSettings>();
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
