#include "doorlock/OptionUnit.h"

#include "settings/ProfileFileUnit.h"
#include "settings/SettingsModelUnit.h"

TOption::TOption(const QString& fileName, const QString& defaultHotelId)
    : FileName(fileName), m_defaultHotelId(defaultHotelId)
{
}

QString TOption::DefaultHotelId()
{
    return ::DefaultHotelId();
}

QStringList TOption::KeyNames()
{
    return SettingNames(TSettingOwner::Doorlock);
}

void TOption::Load()
{
    using K = TSettingId;
    const TProfileText text = TProfileText::FromFile(FileName);
    DoorlockType = ReadTextSetting(text, K::DoorlockType);
    PortName = ReadTextSetting(text, K::PortName);
    const TSettingKey& hotel = Setting(K::HotelId);
    HotelId = text.ReadString(hotel.SectionName(), hotel.KeyName(), m_defaultHotelId);
    // Stored as a 32-bit integer, widened with its sign.
    CurrentCardNo = ReadIntegerSetting(text, K::CurrentCardNo);
    LLock = ReadBoolSetting(text, K::LLock);
    CardInProgress = ReadTextSetting(text, K::CardInProgress);
    m_cardNoteInFile = !CardInProgress.isEmpty();
}

QString TOption::ValueText(TSettingId id) const
{
    switch (id) {
    case TSettingId::DoorlockType: return DoorlockType;
    case TSettingId::PortName: return PortName;
    case TSettingId::HotelId: return HotelId;
    // The low 32 bits; the driver keeps the counter well inside them.
    case TSettingId::CurrentCardNo: return SettingText(static_cast<qint32>(static_cast<quint32>(CurrentCardNo)));
    case TSettingId::LLock: return SettingText(LLock);
    case TSettingId::CardInProgress: return CardInProgress;
    default: break;
    }
    return QString(); // not one of these settings' keys
}

void TOption::SetValueText(TSettingId id, const QString& text)
{
    switch (id) {
    case TSettingId::PortName: PortName = text; break;
    case TSettingId::HotelId: HotelId = text; break;
    case TSettingId::LLock: LLock = text == SettingText(true); break;
    default: break; // the driver's own: type and counter, and the card note
    }
}

void TOption::Save()
{
    // One rewrite of the file for the five keys, in the table's order: the
    // counter is saved at every card. The card note rides on the counter's
    // rewrite (no sync of its own); a file that never had one does not get
    // the key.
    const bool withNote = m_cardNoteInFile || !CardInProgress.isEmpty();
    QList<TProfileValue> values;
    for (const TSettingKey& key : SettingKeys()) {
        if (key.Owner != TSettingOwner::Doorlock || !(key.Saved || (key.Note && withNote))) continue;
        values.append({key.KeyName(), ValueText(key.Id)});
    }
    WriteProfileStrings(FileName, DoorlockSectionName(), values);
    m_cardNoteInFile = withNote;
}
