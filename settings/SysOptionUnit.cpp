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
int ReadBoundedInteger(TLogFile* log, const QString& fileName, const QString& key, int fallback, int highest)
{
    const QString text = ReadProfileString(fileName, SysSection, key, QString());
    if (text.isEmpty()) return fallback;
    int value = 0;
    if (TryStrToInt(text, value) && value >= 1 && value <= highest) return value;
    // The server runs unattended: what cannot be used goes to the journal too.
    ReportProblem(log, TLinePriority::Warning, QStringLiteral("Option.ini [SysOption] %1=%2 无效(应为1到%3的整数),使用默认值%4")
                         .arg(key, text)
                         .arg(highest)
                         .arg(fallback));
    return fallback;
}

QString AllowedPeersError(const QString& text)
{
    return QStringLiteral("Option.ini [SysOption] AllowedPeers=%1 无效,监听服务器不启动").arg(text);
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
    AllowedPeers = ReadProfileString(FileName, SysSection, QStringLiteral("AllowedPeers"), QString());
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
    try {
        options.AllowedPeers = TPeerFilter::Parse(AllowedPeers);
    } catch (const EConvertError& e) {
        throw EListenerError(QStringLiteral("AllowedPeers: ") + e.Message());
    }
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
