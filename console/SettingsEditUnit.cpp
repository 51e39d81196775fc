#include "console/SettingsEditUnit.h"

#include "console/ConsoleSettingsUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FifoLock.h"
#include "platform/Listener.h"
#include "platform/PeerFilter.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SettingsModelUnit.h"
#include "settings/SysOptionUnit.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonValue>

#include <mutex>

namespace {

// The console groups the keys by the object that owns them.
QString GroupOf(const TSettingKey& key)
{
    return key.Owner == TSettingOwner::Doorlock ? QStringLiteral("doorlock") : QStringLiteral("system");
}

QString TypeName(TSettingType type)
{
    switch (type) {
    case TSettingType::Integer: return QStringLiteral("integer");
    case TSettingType::Boolean: return QStringLiteral("boolean");
    case TSettingType::Choice: return QStringLiteral("choice");
    case TSettingType::Text: break;
    }
    return QStringLiteral("text");
}

const TSettingKey* FindKey(const QString& group, const QString& name)
{
    for (const TSettingKey& key : SettingKeys()) {
        if (group == GroupOf(key) && name.compare(key.KeyName(), Qt::CaseInsensitive) == 0) return &key;
    }
    return nullptr;
}

// What a text value must be for the program to use it; empty when it is.
QString CheckText(const TSettingKey& key, const QString& text)
{
    const QString name = key.KeyName();
    QStringList hosts;
    int number = 0;
    switch (key.Check) {
    case TSettingCheck::None: break;
    case TSettingCheck::Integer:
        // The driver turns it into an integer for every card.
        if (!TryStrToInt(text, number)) return QStringLiteral("%1 应为整数: '%2' is not a valid integer value").arg(name, text);
        break;
    case TSettingCheck::PeerList:
        try {
            TPeerFilter::Parse(text);
        } catch (const EConvertError& e) {
            return name + QStringLiteral(": ") + e.Message();
        }
        break;
    case TSettingCheck::ListenAddress:
        if (!IsListenAddress(text)) return QStringLiteral("%1 应为本机的 IPv4 或 IPv6 地址,或为空").arg(name);
        break;
    case TSettingCheck::Ipv4Address:
        if (!IsIpv4Address(text)) return QStringLiteral("%1 应为 IPv4 地址").arg(name);
        break;
    case TSettingCheck::HostNames:
        if (!ParseConsoleHosts(text, hosts)) return QStringLiteral("%1 应为主机名,以逗号分隔").arg(name);
        break;
    case TSettingCheck::ReadableFile:
        if (!text.isEmpty() && !QFileInfo(text).isReadable()) return QStringLiteral("%1: 文件不可读: %2").arg(name, text);
        break;
    }
    return QString();
}

// The value as the file will hold it, or an error.
bool ToText(const TSettingKey& key, const QJsonValue& value, QString& text, QString& error)
{
    const QString name = key.KeyName();
    switch (key.Type) {
    case TSettingType::Boolean:
        if (value.isBool() || (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))) {
            text = SettingText(value.isBool() ? value.toBool() : value.toDouble() == 1);
            return true;
        }
        error = QStringLiteral("%1 应为 true 或 false").arg(name);
        return false;
    case TSettingType::Integer: {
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
        text = SettingText(number);
        return true;
    }
    case TSettingType::Choice:
    case TSettingType::Text:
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
    if (key.Type == TSettingType::Choice && !key.ChoiceList().contains(text)) {
        error = QStringLiteral("%1 应为以下之一: %2").arg(name, key.ChoiceList().join(QStringLiteral(", ")));
        return false;
    }
    error = CheckText(key, text);
    return error.isEmpty();
}

// The value a start would take from the file, typed for JSON.
QJsonValue Typed(const TSettingKey& key, const TProfileText& file)
{
    const QString fallback = SettingDefault(key.Id);
    switch (key.Type) {
    case TSettingType::Boolean: return ReadBoolSetting(file, key.Id);
    case TSettingType::Integer: {
        const int value = ReadIntegerSetting(file, key.Id);
        return value >= key.Lowest && value <= key.Highest ? value : fallback.toInt();
    }
    case TSettingType::Choice:
    case TSettingType::Text: break;
    }
    return ReadTextSetting(file, key.Id);
}

QJsonValue TypedDefault(const TSettingKey& key)
{
    const QString text = SettingDefault(key.Id);
    switch (key.Type) {
    case TSettingType::Boolean: return text == SettingText(true);
    case TSettingType::Integer: return text.toInt();
    case TSettingType::Choice:
    case TSettingType::Text: break;
    }
    return text;
}

QJsonObject Described(const TSettingKey& key, const TProfileText& file)
{
    QJsonObject entry{
        {QStringLiteral("group"), GroupOf(key)},
        {QStringLiteral("section"), key.SectionName()},
        {QStringLiteral("name"), key.KeyName()},
        {QStringLiteral("type"), TypeName(key.Type)},
        {QStringLiteral("now"), key.Now},
        {QStringLiteral("editable"), key.Editable},
        {QStringLiteral("secret"), key.Secret},
        {QStringLiteral("note"), key.Note},
        {QStringLiteral("label"), QJsonObject{{QStringLiteral("zh"), QString::fromUtf8(key.LabelZh)},
                                              {QStringLiteral("en"), QString::fromUtf8(key.LabelEn)}}},
        {QStringLiteral("help"), QJsonObject{{QStringLiteral("zh"), QString::fromUtf8(key.HelpZh)},
                                             {QStringLiteral("en"), QString::fromUtf8(key.HelpEn)}}},
    };
    if (key.Secret) {
        // Never the stored form, nor the deployment's default.
        entry[QStringLiteral("value")] = SecretState(file, key.Id);
        entry[QStringLiteral("default")] = QStringLiteral("default");
        return entry;
    }
    entry[QStringLiteral("value")] = Typed(key, file);
    entry[QStringLiteral("default")] = TypedDefault(key);
    if (key.Type == TSettingType::Integer) {
        entry[QStringLiteral("lowest")] = key.Lowest;
        entry[QStringLiteral("highest")] = key.Highest;
    }
    if (key.Type == TSettingType::Choice) entry[QStringLiteral("choices")] = QJsonArray::fromStringList(key.ChoiceList());
    return entry;
}

struct TPending {
    const TSettingKey* Key;
    QString Text;
};

} // namespace

QJsonObject ReadSettings(const QString& fileName)
{
    const TProfileText file = TProfileText::FromFile(fileName);
    QJsonObject doorlock;
    QJsonObject system;
    QJsonArray keys;
    for (const TSettingKey& key : SettingKeys()) {
        keys.append(Described(key, file));
        if (key.Secret) continue;
        (key.Owner == TSettingOwner::Doorlock ? doorlock : system)[key.KeyName()] = Typed(key, file);
    }
    return QJsonObject{{QStringLiteral("doorlock"), doorlock},
                       {QStringLiteral("system"), system},
                       {QStringLiteral("keys"), keys}};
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
            const TSettingKey* key = FindKey(group.key(), value.key());
            if (!key) {
                result.Error = QStringLiteral("未知的设置: ") + value.key();
                return result;
            }
            if (!key->Editable) {
                result.Error = QStringLiteral("不可更改的设置: ") + key->KeyName();
                return result;
            }
            TPending item{key, QString()};
            if (!ToText(*key, value.value(), item.Text, result.Error)) return result;
            pending.append(item);
        }
    }

    // Door-lock keys: into the driver's settings under the card lock (the
    // next card uses them), then one save of its keys, as the dialog.
    QList<TProfileValue> sysValues;
    QList<TProfileValue> doorlockSectionValues;
    QList<TProfileValue> systemValues; // for the system settings object
    bool doorlockChanged = false;
    const QString sysSection = SysSectionName();
    for (const TPending& item : pending) {
        const QString name = item.Key->KeyName();
        (item.Key->Now ? result.Now : result.Restart).append(name);
        result.Saved.append(name);
        if (item.Key->Owner == TSettingOwner::Doorlock) {
            doorlockChanged = true;
            continue;
        }
        if (item.Key->Owner == TSettingOwner::System) systemValues.append({name, item.Text});
        (item.Key->SectionName() == sysSection ? sysValues : doorlockSectionValues).append({name, item.Text});
    }
    // What the file becomes must be a file the next start takes: checked as
    // the start checks it, on the file's text with the change made. (The
    // driver's own keys are written in place or into their section, which
    // no start refuses.)
    TProfileText changed = TProfileText::FromFile(target.System.FileName);
    changed.Write(sysSection, sysValues);
    changed.Write(DoorlockSectionName(), doorlockSectionValues);
    const QString refusal = StartRefusal(changed, TOption::KeyNames());
    if (!refusal.isEmpty()) {
        result.Error = QStringLiteral("未保存: 保存后下次启动时监听服务器不会启动: ") + refusal;
        return result;
    }

    result.Status = 500;
    try {
        if (doorlockChanged) {
            TOption& option = target.Doorlock;
            std::unique_lock<TFifoLock> guard;
            if (target.CardLock) guard = std::unique_lock<TFifoLock>(*target.CardLock);
            for (const TPending& item : pending) {
                if (item.Key->Owner == TSettingOwner::Doorlock) option.SetValueText(item.Key->Id, item.Text);
            }
            option.Save();
        }
        if (!sysValues.isEmpty()) WriteProfileStrings(target.System.FileName, sysSection, sysValues);
        if (!doorlockSectionValues.isEmpty()) {
            WriteProfileStrings(target.System.FileName, DoorlockSectionName(), doorlockSectionValues);
        }
    } catch (const EKeystelError& e) {
        result.Error = e.Message();
        return result;
    }

    // The system object, on the main thread where it lives, takes the new
    // values: the request settings at once, and the others so that a
    // password change does not put the old ones back into the file.
    if (!systemValues.isEmpty()) target.MainThread.Run([&] { target.System.Apply(systemValues); });
    result.Ok = true;
    result.Status = 200;
    return result;
}
