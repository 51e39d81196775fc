/*
 * Turns the settings model into JSON for the console and applies JSON changes back to the file and
 * to the live objects. ReadSettings reads the file once and gives each key both a typed value
 * under its owner and a description entry. ChangeSettings works in phases. First every key is
 * found, checked as editable and turned into file text by ToText, stopping at the first refusal
 * with 400. Next the file's text with the change made is checked by StartRefusal. Only then are
 * the door-lock values set under the card lock and saved, the other sections written and the
 * system object updated on the main thread.
 */
#include "console/SettingsEditUnit.h"

#include "console/ConsoleMessagesUnit.h"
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

// A change names each key under the object that owns it ("doorlock" or
// "system", as the answer's two objects list them).
QString ChangeGroupOf(const TSettingKey& key)
{
    // Every key the door-lock does not own, console keys included, is named under "system", so
    // FindKey finds console keys there.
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
        // The group must match exactly, but the key name is compared ignoring case, so "port" and
        // "Port" find the same key; the first match in model order wins.
        if (group == ChangeGroupOf(key) && name.compare(key.KeyName(), Qt::CaseInsensitive) == 0) return &key;
    }
    return nullptr;
}

// What a text value must be for the program to use it; empty when it is.
QString CheckText(const TSettingKey& key, const QString& text, TConsoleLanguage language)
{
    const auto said = [language](TConsoleMessage message) { return ConsoleText(message, language); };
    const QString name = key.KeyName();
    QStringList hosts;
    int number = 0;
    // Each check only decides whether the text is valid: the parsed number and hosts are thrown
    // away. For a peer list, the parser's own exception message follows the key name.
    switch (key.Check) {
    case TSettingCheck::None: break;
    case TSettingCheck::Integer:
        // The driver turns it into an integer for every card.
        if (!TryStrToInt(text, number)) return said(TConsoleMessage::SettingNotInteger).arg(name, text);
        break;
    case TSettingCheck::PeerList:
        try {
            TPeerFilter::Parse(text);
        } catch (const EConvertError& e) {
            return name + QStringLiteral(": ") + e.Message();
        }
        break;
    case TSettingCheck::ListenAddress:
        if (!IsListenAddress(text)) return said(TConsoleMessage::SettingNotListenAddress).arg(name);
        break;
    case TSettingCheck::Ipv4Address:
        if (!IsIpv4Address(text)) return said(TConsoleMessage::SettingNotIpv4).arg(name);
        break;
    case TSettingCheck::HostNames:
        if (!ParseConsoleHosts(text, hosts)) return said(TConsoleMessage::SettingNotHostNames).arg(name);
        break;
    case TSettingCheck::ReadableFile:
        // An empty path passes, so a file setting can be cleared; otherwise this process must be
        // able to read the file now.
        if (!text.isEmpty() && !QFileInfo(text).isReadable()) return said(TConsoleMessage::SettingFileUnreadable).arg(name, text);
        break;
    }
    return QString();
}

// The value as the file will hold it, or an error.
bool ToText(const TSettingKey& key, const QJsonValue& value, QString& text, QString& error, TConsoleLanguage language)
{
    const auto said = [language](TConsoleMessage message) { return ConsoleText(message, language); };
    const QString name = key.KeyName();
    switch (key.Type) {
    case TSettingType::Boolean:
        // A boolean takes JSON true or false, or the numbers 0 and 1; 0.5 or 2 are refused. The
        // stored text is what SettingText gives for the bool.
        if (value.isBool() || (value.isDouble() && (value.toDouble() == 0 || value.toDouble() == 1))) {
            text = SettingText(value.isBool() ? value.toBool() : value.toDouble() == 1);
            return true;
        }
        error = said(TConsoleMessage::SettingNotBoolean).arg(name);
        return false;
    case TSettingType::Integer: {
        int number = 0;
        bool ok = false;
        if (value.isDouble()) {
            const double d = value.toDouble();
            // A number must be whole and within the key's range. For example, 3.0 passes, while
            // 3.5 fails because qint64(3.5) is 3. The range is compared on the double, so with
            // 1..65535 the value 70000 is refused.
            ok = d == double(qint64(d)) && d >= key.Lowest && d <= key.Highest;
            number = int(d);
        } else if (value.isString()) {
            // A string is also taken for an integer when TryStrToInt parses it and the result is
            // in range, e.g. "8080"; any other JSON type leaves ok false.
            ok = TryStrToInt(value.toString(), number) && number >= key.Lowest && number <= key.Highest;
        }
        if (!ok) {
            error = said(TConsoleMessage::SettingOutOfRange).arg(name).arg(key.Lowest).arg(key.Highest);
            return false;
        }
        text = SettingText(number);
        return true;
    }
    case TSettingType::Choice:
    case TSettingType::Text:
        if (!value.isString()) {
            error = said(TConsoleMessage::SettingNotText).arg(name);
            return false;
        }
        text = value.toString();
        // Only text and choice values reach the checks below; booleans and integers have already
        // returned with their text.
        break;
    }
    // The file layer refuses line breaks; the loader trims.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QChar(0))) {
        error = said(TConsoleMessage::SettingHasLineBreak).arg(name);
        return false;
    }
    // Trimming comes after the line-break check, so " a " is stored as "a", and the choice and
    // CheckText checks see the trimmed text.
    text = text.trimmed();
    // After trimming, a choice must equal one of the listed choices exactly, case included.
    if (key.Type == TSettingType::Choice && !key.ChoiceList().contains(text)) {
        error = said(TConsoleMessage::SettingNotAChoice).arg(name, key.ChoiceList().join(QStringLiteral(", ")));
        return false;
    }
    // CheckText gives an empty text when the value is usable, so its result is both the error and
    // the verdict.
    error = CheckText(key, text, language);
    return error.isEmpty();
}

// The value a start would take from the file, typed for JSON.
QJsonValue Typed(const TSettingKey& key, const TProfileText& file)
{
    // An integer read from the file outside the key's range is shown as the default's number
    // instead. For a range of 1..65535, a stored 0 shows the default.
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

// Converts the default's text by type. A boolean default is true only when its text equals
// SettingText(true). An integer default is parsed with toInt, which gives 0 for text that is not a
// number.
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

// Builds one "keys" entry. The label and help are UTF-8 bytes chosen by language: any language
// other than English takes LabelZh and HelpZh.
QJsonObject Described(const TSettingKey& key, const TProfileText& file, TConsoleLanguage language)
{
    const bool english = language == TConsoleLanguage::English;
    QJsonObject entry{
        {QStringLiteral("group"), key.GroupName()},
        {QStringLiteral("section"), key.SectionName()},
        {QStringLiteral("name"), key.KeyName()},
        {QStringLiteral("type"), TypeName(key.Type)},
        {QStringLiteral("now"), key.Now},
        {QStringLiteral("editable"), key.Editable},
        {QStringLiteral("secret"), key.Secret},
        {QStringLiteral("note"), key.Note},
        {QStringLiteral("label"), QString::fromUtf8(english ? key.LabelEn : key.LabelZh)},
        {QStringLiteral("help"), QString::fromUtf8(english ? key.HelpEn : key.HelpZh)},
    };
    // Because it returns here, a secret key's entry has no range, choices or typed value.
    if (key.Secret) {
        // Never the stored form, nor the deployment's default.
        entry[QStringLiteral("value")] = SecretState(file, key.Id);
        entry[QStringLiteral("default")] = QStringLiteral("default");
        return entry;
    }
    entry[QStringLiteral("value")] = Typed(key, file);
    entry[QStringLiteral("default")] = TypedDefault(key);
    // Range bounds are given only for integers, and choices only for choice keys, so a client can
    // tell the input to offer from "type".
    if (key.Type == TSettingType::Integer) {
        entry[QStringLiteral("lowest")] = key.Lowest;
        entry[QStringLiteral("highest")] = key.Highest;
    }
    if (key.Type == TSettingType::Choice) entry[QStringLiteral("choices")] = QJsonArray::fromStringList(key.ChoiceList());
    return entry;
}

// A key accepted by ToText, with the text the file will hold. Nothing is written until every key
// of a change has been accepted.
struct TPending {
    const TSettingKey* Key;
    QString Text;
};

} // namespace

// The file is read once and every key is described from that one text. The password key goes into
// "keys" but is skipped in the two value objects.
QJsonObject ReadSettings(const QString& fileName, TConsoleLanguage language)
{
    const TProfileText file = TProfileText::FromFile(fileName);
    QJsonObject doorlock;
    QJsonObject system;
    QJsonArray keys;
    for (const TSettingKey& key : SettingKeys()) {
        keys.append(Described(key, file, language));
        if (key.Secret) continue;
        (key.Owner == TSettingOwner::Doorlock ? doorlock : system)[key.KeyName()] = Typed(key, file);
    }
    return QJsonObject{{QStringLiteral("doorlock"), doorlock},
                       {QStringLiteral("system"), system},
                       {QStringLiteral("keys"), keys}};
}

// Status starts at 400, so every early return during checking is a refusal; it becomes 500 only
// once writing begins.
TSettingsChange ChangeSettings(const TSettingsTarget& target, const QJsonObject& change, TConsoleLanguage language)
{
    const auto said = [language](TConsoleMessage message) { return ConsoleText(message, language); };
    TSettingsChange result;
    result.Status = 400;
    QList<TPending> pending;
    // Any group other than "doorlock" or "system", or a group that is not an object, refuses the
    // whole change. An empty change writes nothing, but it is still refused if the file as it
    // stands would stop a start.
    for (auto group = change.begin(); group != change.end(); ++group) {
        if (group.key() != QLatin1String("doorlock") && group.key() != QLatin1String("system")) {
            result.Error = said(TConsoleMessage::UnknownSettingsGroup).arg(group.key());
            return result;
        }
        if (!group.value().isObject()) {
            result.Error = said(TConsoleMessage::SettingsGroupNotObject).arg(group.key());
            return result;
        }
        const QJsonObject values = group.value().toObject();
        for (auto value = values.begin(); value != values.end(); ++value) {
            const TSettingKey* key = FindKey(group.key(), value.key());
            if (!key) {
                result.Error = said(TConsoleMessage::UnknownSetting).arg(value.key());
                result.Key = value.key();
                return result;
            }
            // Key is set before the checks so a refusal names this value's key. It is cleared once
            // the value is accepted, so a later refusal that concerns no key does not carry it.
            result.Key = key->KeyName();
            if (!key->Editable) {
                result.Error = said(TConsoleMessage::SettingNotEditable).arg(key->KeyName());
                return result;
            }
            TPending item{key, QString()};
            if (!ToText(*key, value.value(), item.Text, result.Error, language)) return result;
            result.Key.clear();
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
    // Each accepted key is listed as saved and, by its Now flag, as in effect now or at the next
    // start. Door-lock-owned keys go only through the driver's settings. The rest are split by
    // section, and those owned by System are also kept for the system object; console-owned keys
    // are only written to the file.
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
    // A refusal here returns 400 before anything has reached the driver or the file.
    const QString refusal = StartRefusal(changed, TOption::KeyNames());
    if (!refusal.isEmpty()) {
        result.Error = said(TConsoleMessage::SettingsWouldStopStart).arg(refusal);
        return result;
    }

    // From here a failure answers 500. A throw after option.Save() leaves the door-lock keys saved
    // even though the other sections were not written.
    result.Status = 500;
    try {
        if (doorlockChanged) {
            TOption& option = target.Doorlock;
            // The guard stays empty when CardLock is null. Otherwise it holds the card lock across
            // setting every door-lock value and the save, so no card is made between them.
            std::unique_lock<TFifoLock> guard;
            if (target.CardLock) guard = std::unique_lock<TFifoLock>(*target.CardLock);
            for (const TPending& item : pending) {
                if (item.Key->Owner == TSettingOwner::Doorlock) option.SetValueText(item.Key->Id, item.Text);
            }
            option.Save();
        }
        // Each section is written in one call, and only when it has values.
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
