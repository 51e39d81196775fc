#include "settings/SysOptionUnit.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "settings/LogFileUnit.h"
#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"

#include <algorithm>
#include <iterator>

namespace {
const QString SysSection = QStringLiteral("SysOption");
const QString DoorlockSection = QStringLiteral("DoorlockOption");

// An optional integer key with a range; absent or blank gives the default
// quietly, anything else outside the range gives it with a problem noted.
int ReadBoundedInteger(const TProfileText& text, QList<TSettingsProblem>& problems, const QString& key, int fallback,
                       int highest, int lowest = 1)
{
    const QString value = text.ReadString(SysSection, key, QString());
    if (value.isEmpty()) return fallback;
    int number = 0;
    if (TryStrToInt(value, number) && number >= lowest && number <= highest) return number;
    problems.append({TLinePriority::Warning, QStringLiteral("Option.ini [SysOption] %1=%2 无效(应为%3到%4的整数),使用默认值%5")
                                                 .arg(key, value)
                                                 .arg(lowest)
                                                 .arg(highest)
                                                 .arg(fallback)});
    return fallback;
}

QString AllowedPeersError(const QString& text)
{
    return QStringLiteral("Option.ini [SysOption] AllowedPeers=%1 无效,监听服务器不启动").arg(text);
}

QString ListenAddressError(const QString& text)
{
    return QStringLiteral("Option.ini [SysOption] ListenAddress=%1 无效,监听服务器不启动").arg(text);
}

QString AllowedPeersCutError()
{
    return QStringLiteral("Option.ini [SysOption] AllowedPeers 的值超过%1字节,读入时被截断,监听服务器不启动")
        .arg(MaxProfileValueBytes);
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsCommentKey(const QString& key)
{
    return key.isEmpty() || key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#'));
}
} // namespace

TSysOption::TSysOption(const QString& fileName, const QString& defaultPassword)
    : FileName(fileName), m_defaultPassword(defaultPassword)
{
}

QString TSysOption::DefaultAdministratorPassword()
{
    return QStringLiteral(KEYSTEL_DEFAULT_ADMIN_PASSWORD);
}

void TSysOption::Load(TLogFile* log)
{
    // The server runs unattended: what cannot be used goes to the journal too.
    for (const TSettingsProblem& problem : Read(TProfileText::FromFile(FileName))) {
        ReportProblem(log, problem.Priority, problem.Message);
    }
}

QList<TSettingsProblem> TSysOption::Read(const TProfileText& text)
{
    QList<TSettingsProblem> problems;
    Password = text.ReadString(SysSection, QStringLiteral("Password"), m_defaultPassword);
    DoorlockPortNo = text.ReadInteger(SysSection, QStringLiteral("DoorlockPortNo"), 8886);
    PolicePortNo = text.ReadInteger(SysSection, QStringLiteral("PolicePortNo"), 8885);
    MemberPortNo = text.ReadInteger(SysSection, QStringLiteral("MemberPortNo"), 8883);
    ScanPortNo = text.ReadInteger(SysSection, QStringLiteral("ScanPortNo"), 8881);
    DelayMinutes = text.ReadInteger(DoorlockSection, QStringLiteral("DelayMinutes"), 0);
    DelayMinutes2 = text.ReadInteger(DoorlockSection, QStringLiteral("DelayMinutes2"), 0);
    UseNativeDoorlockDb = text.ReadBool(DoorlockSection, QStringLiteral("UseNativeDoorlockDb"), false);
    SaveDoorlockRecord = text.ReadBool(DoorlockSection, QStringLiteral("SaveDoorlockRecord"), false);
    ReceiveTimeout = ReadBoundedInteger(text, problems, QStringLiteral("ReceiveTimeout"), DefaultReceiveTimeout,
                                        MaxReceiveTimeout);
    MaxConnections = ReadBoundedInteger(text, problems, QStringLiteral("MaxConnections"), DefaultMaxConnections,
                                        MaxMaxConnections);
    MaxConnectionsPerPeer = ReadBoundedInteger(text, problems, QStringLiteral("MaxConnectionsPerPeer"),
                                               DefaultMaxConnectionsPerPeer, MaxMaxConnections);
    CardWaitTimeout = ReadBoundedInteger(text, problems, QStringLiteral("CardWaitTimeout"), DefaultCardWaitTimeout,
                                         MaxCardWaitTimeout);
    LogKeepDays = ReadBoundedInteger(text, problems, QStringLiteral("LogKeepDays"), 0, MaxLogKeepDays, 0);
    ListenAddress = text.ReadString(SysSection, QStringLiteral("ListenAddress"), QString());
    if (!IsListenAddress(ListenAddress)) problems.append({TLinePriority::Error, ListenAddressError(ListenAddress)});
    AllowedPeers = text.ReadString(SysSection, QStringLiteral("AllowedPeers"), QString(), &m_allowedPeersCut);
    if (m_allowedPeersCut) {
        // What was cut off may have changed an address ("127.0.0.25" read as
        // "127.0.0.2"): a list not read whole admits no one.
        problems.append({TLinePriority::Error, AllowedPeersCutError()});
        return problems;
    }
    try {
        TPeerFilter::Parse(AllowedPeers);
    } catch (const EConvertError& e) {
        problems.append({TLinePriority::Error, AllowedPeersError(AllowedPeers) + QStringLiteral(": ") + e.Message()});
    }
    return problems;
}

void TSysOption::RefuseListener(const QString& reason)
{
    if (m_listenerRefusal.isEmpty()) m_listenerRefusal = reason;
}

TListenerOptions TSysOption::ListenerOptions() const
{
    TListenerOptions options;
    options.ReceiveTimeout = std::chrono::seconds(ReceiveTimeout);
    options.MaxConnections = MaxConnections;
    options.MaxConnectionsPerPeer = MaxConnectionsPerPeer;
    if (!m_listenerRefusal.isEmpty()) {
        throw EListenerError(m_listenerRefusal);
    }
    if (m_allowedPeersCut) {
        throw EListenerError(AllowedPeersCutError());
    }
    try {
        options.AllowedPeers = TPeerFilter::Parse(AllowedPeers);
    } catch (const EConvertError& e) {
        throw EListenerError(QStringLiteral("AllowedPeers: ") + e.Message());
    }
    if (!IsListenAddress(ListenAddress)) {
        throw EListenerError(QStringLiteral("ListenAddress: '%1' is not a valid IPv4 or IPv6 address").arg(ListenAddress));
    }
    options.ListenAddress = ListenAddress.trimmed();
    return options;
}

void TSysOption::Save()
{
    // The password never goes to the file in plain.
    if (!IsPasswordRecord(Password)) {
        Password = MakePasswordRecord(Password);
    }
    WriteProfileString(FileName, SysSection, QStringLiteral("Password"), Password);
    WriteProfileInteger(FileName, SysSection, QStringLiteral("DoorlockPortNo"), DoorlockPortNo);
    WriteProfileInteger(FileName, SysSection, QStringLiteral("PolicePortNo"), PolicePortNo);
    WriteProfileInteger(FileName, SysSection, QStringLiteral("MemberPortNo"), MemberPortNo);
    WriteProfileInteger(FileName, SysSection, QStringLiteral("ScanPortNo"), ScanPortNo);
    WriteProfileInteger(FileName, DoorlockSection, QStringLiteral("DelayMinutes"), DelayMinutes);
    WriteProfileInteger(FileName, DoorlockSection, QStringLiteral("DelayMinutes2"), DelayMinutes2);
    WriteProfileBool(FileName, DoorlockSection, QStringLiteral("UseNativeDoorlockDb"), UseNativeDoorlockDb);
    WriteProfileBool(FileName, DoorlockSection, QStringLiteral("SaveDoorlockRecord"), SaveDoorlockRecord);
}

bool TSysOption::CheckPassword(const QString& candidate) const
{
    return MatchesStoredPassword(Password, candidate);
}

void TSysOption::SetPassword(const QString& password)
{
    Password = MakePasswordRecord(password);
    Save();
}

QStringList TSysOption::SysKeys()
{
    return {QStringLiteral("Password"),       QStringLiteral("DoorlockPortNo"), QStringLiteral("PolicePortNo"),
            QStringLiteral("MemberPortNo"),   QStringLiteral("ScanPortNo"),     QStringLiteral("ReceiveTimeout"),
            QStringLiteral("MaxConnections"), QStringLiteral("MaxConnectionsPerPeer"),
            QStringLiteral("AllowedPeers"),   QStringLiteral("ListenAddress"),  QStringLiteral("CardWaitTimeout"),
            QStringLiteral("LogKeepDays"),
            // The operator console's, which it reads itself.
            QStringLiteral("ConsolePort"), QStringLiteral("ConsoleAddress"), QStringLiteral("ConsoleHosts"),
            QStringLiteral("ConsoleCertificate"), QStringLiteral("ConsoleKey")};
}

QStringList TSysOption::DoorlockKeys()
{
    return {QStringLiteral("DelayMinutes"), QStringLiteral("DelayMinutes2"), QStringLiteral("UseNativeDoorlockDb"),
            QStringLiteral("SaveDoorlockRecord")};
}

QList<TSettingsProblem> CheckSettingsLayout(const TProfileText& text, const QStringList& otherDoorlockKeys)
{
    const struct {
        const QString& Name;
        QStringList Known;
    } known[] = {
        {SysSection, TSysOption::SysKeys()},
        {DoorlockSection, TSysOption::DoorlockKeys() + otherDoorlockKeys},
    };
    // Who may connect, and who may reach the console: a copy of one of these
    // that is not read could be the one meant, and reading the other could
    // let in whom the operator meant to keep out. Its certificate and key
    // are not among them: off loopback the console needs both whatever they are.
    const QStringList deciding{QStringLiteral("AllowedPeers"), QStringLiteral("ListenAddress"),
                               QStringLiteral("ConsolePort"), QStringLiteral("ConsoleAddress"),
                               QStringLiteral("ConsoleHosts")};
    const QString refused = QStringLiteral(",监听服务器不启动");

    QList<TSettingsProblem> problems;
    if (text.Utf16()) {
        // Every key would read as its default, AllowedPeers as everyone.
        problems.append({TLinePriority::Error,
                         QStringLiteral("Option.ini 是 UTF-16 文本,无法读取(请存为 GBK 或 UTF-8)") + refused, true});
        return problems;
    }
    // A key's problem: a warning, or for a deciding key an error that
    // keeps the listener from starting.
    auto note = [&](const QString& key, const QString& message, const QString& warning, const QString& refusal) {
        const bool refuses = deciding.contains(key, Qt::CaseInsensitive);
        problems.append({refuses ? TLinePriority::Error : TLinePriority::Warning,
                         message + (refuses ? refusal + refused : warning), refuses});
    };
    QStringList sectionsSeen; // the known sections met, by their names as the program writes them
    QStringList noted;        // "section/key" (and unknown sections) already reported: one problem each
    auto once = [&noted](const QString& what) {
        if (noted.contains(what, Qt::CaseInsensitive)) return false;
        noted << what;
        return true;
    };
    const QList<TProfileText::TSection> sections = text.Sections();
    // The deciding keys of a section the program does not read, in all its
    // copies, said with its first.
    auto lostIn = [&](const QString& unknown) {
        QStringList lost;
        for (const TProfileText::TSection& section : sections) {
            if (section.Name.isNull() || !SameName(section.Name, unknown)) continue;
            for (const QString& key : section.Keys) {
                if (deciding.contains(key, Qt::CaseInsensitive) && !lost.contains(key, Qt::CaseInsensitive)) lost << key;
            }
        }
        return lost;
    };
    for (const TProfileText::TSection& section : sections) {
        QStringList keys;
        for (const QString& key : section.Keys) {
            if (!IsCommentKey(key)) keys << key;
        }
        if (section.Name.isNull()) {
            for (const QString& key : keys) {
                if (once(QStringLiteral("/") + key)) {
                    note(key, QStringLiteral("Option.ini %1 在任何节之前").arg(key), QStringLiteral(",已忽略"),
                         QStringLiteral(",未读入"));
                }
            }
            continue;
        }
        const auto* own = std::find_if(std::begin(known), std::end(known),
                                       [&](const auto& k) { return SameName(k.Name, section.Name); });
        if (own == std::end(known)) {
            if (!once(QStringLiteral("[") + section.Name)) continue;
            const QStringList lost = lostIn(section.Name);
            const QString message = QStringLiteral("Option.ini [%1] 不是本程序的设置节").arg(section.Name);
            if (lost.isEmpty()) {
                problems.append({TLinePriority::Warning, message + QStringLiteral(",已忽略")});
            } else {
                problems.append({TLinePriority::Error,
                                 message + QStringLiteral(",其中的 %1 未读入").arg(lost.join(QStringLiteral(", "))) + refused,
                                 true});
            }
            continue;
        }
        const QString& name = own->Name;
        if (sectionsSeen.contains(name)) {
            // Only the first copy of a section is read.
            for (const QString& key : keys) {
                if (once(name + QLatin1Char('/') + key)) {
                    note(key, QStringLiteral("Option.ini [%1] 出现多次,第二处的 %2").arg(name, key), QStringLiteral(" 已忽略"),
                         QStringLiteral(" 未读入"));
                }
            }
            continue;
        }
        sectionsSeen << name;
        QStringList seen;
        for (const QString& key : keys) {
            if (seen.contains(key, Qt::CaseInsensitive)) {
                // Only the first of a key is read.
                if (once(name + QLatin1Char('/') + key)) {
                    note(key, QStringLiteral("Option.ini [%1] %2 出现多次").arg(name, key), QStringLiteral(",只读入第一个"),
                         QStringLiteral(",无法确定用哪一个"));
                }
                continue;
            }
            seen << key;
            if (!own->Known.contains(key, Qt::CaseInsensitive)) {
                once(name + QLatin1Char('/') + key);
                note(key, QStringLiteral("Option.ini [%1] %2 不是本程序的设置项").arg(name, key), QStringLiteral(",已忽略"),
                     QStringLiteral(",未读入"));
                continue;
            }
            bool cut = false;
            text.ReadString(name, key, QString(), &cut);
            // A cut AllowedPeers has a problem of its own: it stops the listener.
            const bool peers = name == SysSection && SameName(key, QStringLiteral("AllowedPeers"));
            if (cut && !peers) {
                problems.append({TLinePriority::Warning, QStringLiteral("Option.ini [%1] %2 的值超过%3字节,只读入前%3字节")
                                                             .arg(name, key)
                                                             .arg(MaxProfileValueBytes)});
            }
        }
    }
    return problems;
}

void CheckSettingsKeys(TLogFile* log, TSysOption& settings, const QStringList& otherDoorlockKeys)
{
    for (const TSettingsProblem& problem : CheckSettingsLayout(TProfileText::FromFile(settings.FileName), otherDoorlockKeys)) {
        ReportProblem(log, problem.Priority, problem.Message);
        if (problem.Refuses) settings.RefuseListener(problem.Message);
    }
}

QString StartRefusal(const TProfileText& text, const QStringList& otherDoorlockKeys)
{
    // What a start does: read the settings, check the file, start the
    // listener with what was read.
    TSysOption settings{QString()};
    settings.Read(text);
    for (const TSettingsProblem& problem : CheckSettingsLayout(text, otherDoorlockKeys)) {
        if (problem.Refuses) settings.RefuseListener(problem.Message);
    }
    try {
        settings.ListenerOptions();
    } catch (const EListenerError& e) {
        return e.Message();
    }
    return QString();
}
