#include "console/SettingsEditUnit.h"

#include "console/ConsoleSettingsUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FifoLock.h"
#include "platform/PeerFilter.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SysOptionUnit.h"

#include <QFileInfo>
#include <QJsonValue>

#include <climits>
#include <mutex>

namespace {

enum class TType { Text, Integer, Boolean };
enum class TEffect { Now, Restart, ReadOnly };

struct TKey {
    const char* Group;   // "doorlock" or "system"
    const char* Section; // of Option.ini
    const char* Name;
    TType Type;
    TEffect Effect;
    int Lowest = 0, Highest = 0; // integers: the range the loader accepts
};

const QString SysSection = QStringLiteral("SysOption");
const QString DoorlockSection = QStringLiteral("DoorlockOption");

// Option.ini's keys that the console shows, in the file's order. Password
// is not among them: it has its own operation.
const TKey Keys[] = {
    {"doorlock", "DoorlockOption", "DoorlockType", TType::Text, TEffect::ReadOnly},
    {"doorlock", "DoorlockOption", "PortName", TType::Text, TEffect::Now},
    {"doorlock", "DoorlockOption", "HotelId", TType::Text, TEffect::Now},
    {"doorlock", "DoorlockOption", "CurrentCardNo", TType::Integer, TEffect::ReadOnly, INT_MIN, INT_MAX},
    {"doorlock", "DoorlockOption", "LLock", TType::Boolean, TEffect::Now},
    {"system", "SysOption", "DoorlockPortNo", TType::Integer, TEffect::Restart, 1, 65535},
    {"system", "SysOption", "PolicePortNo", TType::Integer, TEffect::Restart, 1, 65535},
    {"system", "SysOption", "MemberPortNo", TType::Integer, TEffect::Restart, 1, 65535},
    {"system", "SysOption", "ScanPortNo", TType::Integer, TEffect::Restart, 1, 65535},
    {"system", "SysOption", "ReceiveTimeout", TType::Integer, TEffect::Restart, 1, TSysOption::MaxReceiveTimeout},
    {"system", "SysOption", "MaxConnections", TType::Integer, TEffect::Restart, 1, TSysOption::MaxMaxConnections},
    {"system", "SysOption", "AllowedPeers", TType::Text, TEffect::Restart},
    {"system", "SysOption", "ConsolePort", TType::Integer, TEffect::Restart, 0, 65535},
    {"system", "SysOption", "ConsoleAddress", TType::Text, TEffect::Restart},
    {"system", "SysOption", "ConsoleHosts", TType::Text, TEffect::Restart},
    {"system", "SysOption", "ConsoleCertificate", TType::Text, TEffect::Restart},
    {"system", "SysOption", "ConsoleKey", TType::Text, TEffect::Restart},
    {"system", "DoorlockOption", "DelayMinutes", TType::Integer, TEffect::Now, INT_MIN, INT_MAX},
    {"system", "DoorlockOption", "DelayMinutes2", TType::Integer, TEffect::Now, INT_MIN, INT_MAX},
    {"system", "DoorlockOption", "UseNativeDoorlockDb", TType::Boolean, TEffect::Now},
    {"system", "DoorlockOption", "SaveDoorlockRecord", TType::Boolean, TEffect::Now},
};

QString Default(const TKey& key)
{
    const QString name = QLatin1String(key.Name);
    if (name == QLatin1String("DoorlockType")) return QStringLiteral("IC");
    if (name == QLatin1String("PortName")) return QStringLiteral("COM1");
    if (name == QLatin1String("HotelId")) return TOption::DefaultHotelId();
    if (name == QLatin1String("CurrentCardNo")) return QStringLiteral("1");
    if (name == QLatin1String("DoorlockPortNo")) return QStringLiteral("8886");
    if (name == QLatin1String("PolicePortNo")) return QStringLiteral("8885");
    if (name == QLatin1String("MemberPortNo")) return QStringLiteral("8883");
    if (name == QLatin1String("ScanPortNo")) return QStringLiteral("8881");
    if (name == QLatin1String("ReceiveTimeout")) return QString::number(TSysOption::DefaultReceiveTimeout);
    if (name == QLatin1String("MaxConnections")) return QString::number(TSysOption::DefaultMaxConnections);
    if (name == QLatin1String("ConsolePort")) return QString::number(TConsoleSettings::DefaultPort);
    if (name == QLatin1String("ConsoleAddress")) return QStringLiteral("127.0.0.1");
    if (key.Type != TType::Text) return QStringLiteral("0");
    return QString();
}

const TKey* FindKey(const QString& group, const QString& name)
{
    for (const TKey& key : Keys) {
        if (group == QLatin1String(key.Group) && name.compare(QLatin1String(key.Name), Qt::CaseInsensitive) == 0) {
            return &key;
        }
    }
    return nullptr;
}

// The value as the file will hold it, or an error.
bool ToText(const TKey& key, const QJsonValue& value, QString& text, QString& error)
{
    const QString name = QLatin1String(key.Name);
    switch (key.Type) {
    case TType::Boolean:
        if (value.isBool()) {
            text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            return true;
        }
        if (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1)) {
            text = value.toDouble() == 1 ? QStringLiteral("1") : QStringLiteral("0");
            return true;
        }
        error = QStringLiteral("%1 应为 true 或 false").arg(name);
        return false;
    case TType::Integer: {
        int number = 0;
        bool ok = false;
        if (value.isDouble()) {
            const double d = value.toDouble();
            ok = d == double(qint64(d)) && d >= key.Lowest && d <= key.Highest;
            number = int(d);
        } else if (value.isString()) {
            ok = TryStrToInt(value.toString(), number) && number >= key.Lowest && number <= key.Highest;
        }
        if (!ok) {
            error = QStringLiteral("%1 应为%2到%3的整数").arg(name).arg(key.Lowest).arg(key.Highest);
            return false;
        }
        text = QString::number(number);
        return true;
    }
    case TType::Text:
        if (!value.isString()) {
            error = QStringLiteral("%1 应为文本").arg(name);
            return false;
        }
        text = value.toString();
        break;
    }
    // The file layer refuses line breaks; the loader trims.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0))) {
        error = QStringLiteral("%1 不能含换行").arg(name);
        return false;
    }
    text = text.trimmed();
    QStringList hosts;
    int hotelId = 0;
    if (name == QLatin1String("HotelId") && !TryStrToInt(text, hotelId)) {
        // The driver turns it into an integer for every card.
        error = QStringLiteral("HotelId 应为整数: '%1' is not a valid integer value").arg(text);
    } else if (name == QLatin1String("PortName") && !text.isEmpty() && text != QLatin1String("USB")) {
        // The settings dialog offers this one port.
        error = QStringLiteral("PortName 应为 USB");
    } else if (name == QLatin1String("AllowedPeers")) {
        try {
            TPeerFilter::Parse(text);
        } catch (const EConvertError& e) {
            error = QStringLiteral("AllowedPeers: ") + e.Message();
        }
    } else if (name == QLatin1String("ConsoleAddress") && !IsIpv4Address(text)) {
        error = QStringLiteral("ConsoleAddress 应为 IPv4 地址");
    } else if (name == QLatin1String("ConsoleHosts") && !ParseConsoleHosts(text, hosts)) {
        error = QStringLiteral("ConsoleHosts 应为主机名,以逗号分隔");
    } else if ((name == QLatin1String("ConsoleCertificate") || name == QLatin1String("ConsoleKey")) && !text.isEmpty()
               && !QFileInfo(text).isReadable()) {
        error = QStringLiteral("%1: 文件不可读: %2").arg(name, text);
    }
    return error.isEmpty();
}

QJsonValue Typed(const TKey& key, const QString& fileName)
{
    const QString section = QLatin1String(key.Section);
    const QString name = QLatin1String(key.Name);
    const QString fallback = Default(key);
    switch (key.Type) {
    case TType::Boolean: return ReadProfileBool(fileName, section, name, fallback == QLatin1String("1"));
    case TType::Integer: {
        const int value = ReadProfileInteger(fileName, section, name, fallback.toInt());
        return value >= key.Lowest && value <= key.Highest ? value : fallback.toInt();
    }
    case TType::Text: break;
    }
    return ReadProfileString(fileName, section, name, fallback);
}

struct TPending {
    const TKey* Key;
    QString Text;
};

} // namespace

QJsonObject ReadSettings(const QString& fileName)
{
    QJsonObject doorlock;
    QJsonObject system;
    for (const TKey& key : Keys) {
        (QLatin1String(key.Group) == QLatin1String("doorlock") ? doorlock : system)[QLatin1String(key.Name)] =
            Typed(key, fileName);
    }
    return QJsonObject{{QStringLiteral("doorlock"), doorlock}, {QStringLiteral("system"), system}};
}

TSettingsChange ChangeSettings(const TSettingsTarget& target, const QJsonObject& change)
{
    TSettingsChange result;
    result.Status = 400;
    QList<TPending> pending;
    for (auto group = change.begin(); group != change.end(); ++group) {
        if (group.key() != QLatin1String("doorlock") && group.key() != QLatin1String("system")) {
            result.Error = QStringLiteral("未知的设置组: ") + group.key();
            return result;
        }
        if (!group.value().isObject()) {
            result.Error = group.key() + QStringLiteral(" 应为对象");
            return result;
        }
        const QJsonObject values = group.value().toObject();
        for (auto value = values.begin(); value != values.end(); ++value) {
            const TKey* key = FindKey(group.key(), value.key());
            if (!key) {
                result.Error = QStringLiteral("未知的设置: ") + value.key();
                return result;
            }
            if (key->Effect == TEffect::ReadOnly) {
                result.Error = QStringLiteral("不可更改的设置: ") + QLatin1String(key->Name);
                return result;
            }
            TPending item{key, QString()};
            if (!ToText(*key, value.value(), item.Text, result.Error)) return result;
            pending.append(item);
        }
    }

    // Door-lock keys: into the driver's settings under the card lock (the
    // next card uses them), then one save of the five keys, as the dialog.
    TOption& option = target.Doorlock;
    QList<TProfileValue> sysValues;
    QList<TProfileValue> doorlockSectionValues;
    bool doorlockChanged = false;
    for (const TPending& item : pending) {
        const QString name = QLatin1String(item.Key->Name);
        (item.Key->Effect == TEffect::Now ? result.Now : result.Restart).append(name);
        result.Saved.append(name);
        if (QLatin1String(item.Key->Group) == QLatin1String("doorlock")) {
            doorlockChanged = true;
        } else if (QLatin1String(item.Key->Section) == SysSection) {
            sysValues.append({name, item.Text});
        } else {
            doorlockSectionValues.append({name, item.Text});
        }
    }
    // What the file becomes must be a file the next start takes: checked as
    // the start checks it, on the file's text with the change made. (The
    // driver's own keys are written in place or into their section, which
    // no start refuses.)
    TProfileText changed = TProfileText::FromFile(target.System.FileName);
    changed.Write(SysSection, sysValues);
    changed.Write(DoorlockSection, doorlockSectionValues);
    const QString refusal = StartRefusal(changed, TOption::KeyNames());
    if (!refusal.isEmpty()) {
        result.Error = QStringLiteral("未保存: 保存后下次启动时监听服务器不会启动: ") + refusal;
        return result;
    }

    result.Status = 500;
    try {
        if (doorlockChanged) {
            std::unique_lock<TFifoLock> guard;
            if (target.CardLock) guard = std::unique_lock<TFifoLock>(*target.CardLock);
            for (const TPending& item : pending) {
                const QString name = QLatin1String(item.Key->Name);
                if (name == QLatin1String("HotelId")) option.HotelId = item.Text;
                if (name == QLatin1String("PortName")) option.PortName = item.Text;
                if (name == QLatin1String("LLock")) option.LLock = item.Text == QLatin1String("1");
            }
            option.Save();
        }
        if (!sysValues.isEmpty()) WriteProfileStrings(target.System.FileName, SysSection, sysValues);
        if (!doorlockSectionValues.isEmpty()) {
            WriteProfileStrings(target.System.FileName, DoorlockSection, doorlockSectionValues);
        }
    } catch (const EKeystelError& e) {
        result.Error = e.Message();
        return result;
    }

    // The system object writes its fields back at a password change: it
    // takes the new values too, on the main thread where it lives, so such
    // a change does not put the old ones back into the file.
    target.MainThread.Run([&] {
        TSysOption& system = target.System;
        for (const TPending& item : pending) {
            const QString name = QLatin1String(item.Key->Name);
            const int number = item.Text.toInt();
            if (name == QLatin1String("DoorlockPortNo")) system.DoorlockPortNo = number;
            if (name == QLatin1String("PolicePortNo")) system.PolicePortNo = number;
            if (name == QLatin1String("MemberPortNo")) system.MemberPortNo = number;
            if (name == QLatin1String("ScanPortNo")) system.ScanPortNo = number;
            if (name == QLatin1String("DelayMinutes")) system.DelayMinutes = number;
            if (name == QLatin1String("DelayMinutes2")) system.DelayMinutes2 = number;
            if (name == QLatin1String("UseNativeDoorlockDb")) system.UseNativeDoorlockDb = number != 0;
            if (name == QLatin1String("SaveDoorlockRecord")) system.SaveDoorlockRecord = number != 0;
        }
    });
    result.Ok = true;
    result.Status = 200;
    return result;
}
