#include "settings/SysOptionUnit.h"

#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "settings/LogFileUnit.h"
#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"

namespace {
const QString SysSection = QStringLiteral("SysOption");
const QString DoorlockSection = QStringLiteral("DoorlockOption");

// An optional integer key with a range; absent or blank gives the default
// quietly, anything else outside the range gives it with a report.
int ReadBoundedInteger(TLogFile* log, const QString& fileName, const QString& key, int fallback, int highest,
                       int lowest = 1)
{
    const QString text = ReadProfileString(fileName, SysSection, key, QString());
    if (text.isEmpty()) return fallback;
    int value = 0;
    if (TryStrToInt(text, value) && value >= lowest && value <= highest) return value;
    // The server runs unattended: what cannot be used goes to the journal too.
    ReportProblem(log, TLinePriority::Warning, QStringLiteral("Option.ini [SysOption] %1=%2 无效(应为%3到%4的整数),使用默认值%5")
                         .arg(key, text)
                         .arg(lowest)
                         .arg(highest)
                         .arg(fallback));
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
    Password = ReadProfileString(FileName, SysSection, QStringLiteral("Password"), m_defaultPassword);
    DoorlockPortNo = ReadProfileInteger(FileName, SysSection, QStringLiteral("DoorlockPortNo"), 8886);
    PolicePortNo = ReadProfileInteger(FileName, SysSection, QStringLiteral("PolicePortNo"), 8885);
    MemberPortNo = ReadProfileInteger(FileName, SysSection, QStringLiteral("MemberPortNo"), 8883);
    ScanPortNo = ReadProfileInteger(FileName, SysSection, QStringLiteral("ScanPortNo"), 8881);
    DelayMinutes = ReadProfileInteger(FileName, DoorlockSection, QStringLiteral("DelayMinutes"), 0);
    DelayMinutes2 = ReadProfileInteger(FileName, DoorlockSection, QStringLiteral("DelayMinutes2"), 0);
    UseNativeDoorlockDb = ReadProfileBool(FileName, DoorlockSection, QStringLiteral("UseNativeDoorlockDb"), false);
    SaveDoorlockRecord = ReadProfileBool(FileName, DoorlockSection, QStringLiteral("SaveDoorlockRecord"), false);
    ReceiveTimeout = ReadBoundedInteger(log, FileName, QStringLiteral("ReceiveTimeout"), DefaultReceiveTimeout, MaxReceiveTimeout);
    MaxConnections = ReadBoundedInteger(log, FileName, QStringLiteral("MaxConnections"), DefaultMaxConnections, MaxMaxConnections);
    MaxConnectionsPerPeer = ReadBoundedInteger(log, FileName, QStringLiteral("MaxConnectionsPerPeer"),
                                               DefaultMaxConnectionsPerPeer, MaxMaxConnections);
    CardWaitTimeout = ReadBoundedInteger(log, FileName, QStringLiteral("CardWaitTimeout"), DefaultCardWaitTimeout,
                                         MaxCardWaitTimeout);
    LogKeepDays = ReadBoundedInteger(log, FileName, QStringLiteral("LogKeepDays"), 0, MaxLogKeepDays, 0);
    ListenAddress = ReadProfileString(FileName, SysSection, QStringLiteral("ListenAddress"), QString());
    if (!IsListenAddress(ListenAddress)) ReportProblem(log, TLinePriority::Error, ListenAddressError(ListenAddress));
    AllowedPeers = ReadProfileString(FileName, SysSection, QStringLiteral("AllowedPeers"), QString(), &m_allowedPeersCut);
    if (m_allowedPeersCut) {
        // What was cut off may have changed an address ("127.0.0.25" read as
        // "127.0.0.2"): a list not read whole admits no one.
        ReportProblem(log, TLinePriority::Error, AllowedPeersCutError());
        return;
    }
    try {
        TPeerFilter::Parse(AllowedPeers);
    } catch (const EConvertError& e) {
        ReportProblem(log, TLinePriority::Error, AllowedPeersError(AllowedPeers) + QStringLiteral(": ") + e.Message());
    }
}

TListenerOptions TSysOption::ListenerOptions() const
{
    TListenerOptions options;
    options.ReceiveTimeout = std::chrono::seconds(ReceiveTimeout);
    options.MaxConnections = MaxConnections;
    options.MaxConnectionsPerPeer = MaxConnectionsPerPeer;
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

void CheckSettingsKeys(TLogFile* log, const QString& fileName, const QStringList& otherDoorlockKeys)
{
    const struct {
        const QString& Section;
        QStringList Known;
    } sections[] = {
        {SysSection, TSysOption::SysKeys()},
        {DoorlockSection, TSysOption::DoorlockKeys() + otherDoorlockKeys},
    };
    for (const auto& section : sections) {
        QStringList seen;
        for (const QString& key : ReadProfileKeys(fileName, section.Section)) {
            if (IsCommentKey(key) || seen.contains(key, Qt::CaseInsensitive)) continue;
            seen << key;
            if (!section.Known.contains(key, Qt::CaseInsensitive)) {
                ReportProblem(log, TLinePriority::Warning,
                              QStringLiteral("Option.ini [%1] %2 不是本程序的设置项,已忽略").arg(section.Section, key));
                continue;
            }
            bool cut = false;
            ReadProfileString(fileName, section.Section, key, QString(), &cut);
            // A cut AllowedPeers has a report of its own: it stops the listener.
            const bool peers = section.Section == SysSection && key.compare(QLatin1String("AllowedPeers"), Qt::CaseInsensitive) == 0;
            if (cut && !peers) {
                ReportProblem(log, TLinePriority::Warning, QStringLiteral("Option.ini [%1] %2 的值超过%3字节,只读入前%3字节")
                                          .arg(section.Section, key)
                                          .arg(MaxProfileValueBytes));
            }
        }
    }
}
