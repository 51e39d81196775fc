#pragma once
// Every key of Option.ini, once: where it lies, its type and range, its
// default, when a change takes effect, who owns it, the group it is shown
// under, and how the operator sees it (label and one line of help, in
// Chinese and English). The settings objects load and save through it, the
// layout check knows the file's keys from it, the console shows and checks
// changes by it, and keystel-server --dump-settings prints it. A key's name
// is written here and nowhere else in the program.

#include <QList>
#include <QString>
#include <QStringList>

class TProfileText;
struct TSettingsProblem;

// One per key, in the file's order: [SysOption] first, then [DoorlockOption].
enum class TSettingId {
    Password,
    DoorlockPortNo,
    PolicePortNo,
    MemberPortNo,
    ScanPortNo,
    ReceiveTimeout,
    MaxConnections,
    MaxConnectionsPerPeer,
    ListenAddress,
    AllowedPeers,
    CardWaitTimeout,
    LogKeepDays,
    Language,
    ConsolePort,
    ConsoleAddress,
    ConsoleHosts,
    ConsoleCertificate,
    ConsoleKey,
    DelayMinutes,
    DelayMinutes2,
    UseNativeDoorlockDb,
    SaveDoorlockRecord,
    DoorlockType,
    PortName,
    HotelId,
    CurrentCardNo,
    LLock,
    CardInProgress,
};

enum class TSettingType { Text, Integer, Boolean, Choice };

// The object that reads and writes the key; no other object writes it.
enum class TSettingOwner {
    System,   // TSysOption
    Console,  // TConsoleSettings (read only at start; the console writes it)
    Doorlock, // TOption, the driver's settings
};

// What an operator would look for the key under.
enum class TSettingGroup {
    Unplaced, // a key the table forgot to place (no name: the tests catch it)
    Pms,     // the PMS's connections: ports, who may connect, time limits
    Encoder, // the card encoder and what it writes on cards
    Records, // what is kept in Client.mdb
    Console, // the operator's screens: the console, the password, the language
    Log,     // the day's log
};
// "pms", "encoder", "records", "console", "log".
QString SettingGroupName(TSettingGroup group);

// What a text value must be, beyond its type, for the program to use it.
enum class TSettingCheck { None, Integer, PeerList, ListenAddress, Ipv4Address, HostNames, ReadableFile };

struct TSettingKey {
    TSettingId Id;
    const char* Section;
    const char* Name;
    TSettingType Type;
    TSettingOwner Owner;
    TSettingGroup Group;
    int Lowest = 0, Highest = 0; // integers: the range a change must keep to
    const char* Choices = "";    // choices, '|' between them
    const char* Default = "";    // as the file would hold it; see SettingDefault
    bool Now = false;      // a change takes effect at once, not at the next start
    bool Editable = false; // the console may change it
    bool Secret = false;   // shown only as "set" or "default"
    bool Note = false;     // the driver's own note, not a setting
    // Read: out of its range, or not a number, falls back to the default
    // with a line in the log (blank falls back quietly).
    bool FallsBack = false;
    // Written back by its owner's Save (the others only by the console).
    bool Saved = false;
    // Decides who may connect or reach the console: a copy the reader
    // ignores may be the one meant, so the start refuses to guess.
    bool DecidesAccess = false;
    TSettingCheck Check = TSettingCheck::None;
    const char* LabelZh = "";
    const char* HelpZh = "";
    const char* LabelEn = "";
    const char* HelpEn = "";

    QString KeyName() const { return QLatin1String(Name); }
    QString GroupName() const { return SettingGroupName(Group); }
    QString SectionName() const { return QLatin1String(Section); }
    QStringList ChoiceList() const;
};

// The whole table, in the file's order.
const QList<TSettingKey>& SettingKeys();
const TSettingKey& Setting(TSettingId id);
// By section and name, letter case ignored; null when the file has no such key.
const TSettingKey* FindSetting(const QString& section, const QString& name);
// The names of the keys of a section (letter case ignored), in table order.
QStringList SettingNames(const QString& section);
QStringList SettingNames(TSettingOwner owner);

// The two sections.
QString SysSectionName();
QString DoorlockSectionName();

// The default as the file would hold it; the password's and the hotel
// identifier's are the deployment's (build settings).
QString SettingDefault(TSettingId id);
QString DefaultAdministratorPassword();
QString DefaultHotelId();

// Reading a key by its rules from the file's text. An absent key gives the
// default; a key that falls back notes its problem in `problems`.
QString ReadTextSetting(const TProfileText& text, TSettingId id, bool* cut = nullptr);
int ReadIntegerSetting(const TProfileText& text, TSettingId id, QList<TSettingsProblem>* problems = nullptr);
bool ReadBoolSetting(const TProfileText& text, TSettingId id);

// A secret key as it may be shown: "set" when the file holds it, "default"
// when the deployment's default is in force. Never the value.
QString SecretState(const TProfileText& text, TSettingId id);

// A value as the file holds it.
QString SettingText(int value);
QString SettingText(bool value);
