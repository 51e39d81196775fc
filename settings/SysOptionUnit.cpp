#include "settings/SysOptionUnit.h"

#include "settings/PasswordRecordUnit.h"
#include "settings/ProfileFileUnit.h"

TSysOption* SysOption = nullptr;

namespace {
const QString SysSection = QStringLiteral("SysOption");
const QString DoorlockSection = QStringLiteral("DoorlockOption");
} // namespace

TSysOption::TSysOption(const QString& fileName, const QString& defaultPassword)
    : FileName(fileName), m_defaultPassword(defaultPassword)
{
}

QString TSysOption::DefaultAdministratorPassword()
{
    return QStringLiteral(KEYSTEL_DEFAULT_ADMIN_PASSWORD);
}

void TSysOption::Load()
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
