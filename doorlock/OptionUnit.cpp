#include "doorlock/OptionUnit.h"

#include "settings/ProfileFileUnit.h"

namespace {
const QString Section = QStringLiteral("DoorlockOption");
// The card counter has always been kept under this spelling; section names
// match without regard to case, so it is the same section.
const QString CounterSection = QStringLiteral("DoorLockOption");
} // namespace

TOption::TOption(const QString& fileName, const QString& defaultHotelId)
    : FileName(fileName), m_defaultHotelId(defaultHotelId)
{
}

QString TOption::DefaultHotelId()
{
    return QStringLiteral(KEYSTEL_DEFAULT_HOTEL_ID);
}

QStringList TOption::KeyNames()
{
    return {QStringLiteral("DoorlockType"), QStringLiteral("PortName"), QStringLiteral("HotelId"),
            QStringLiteral("CurrentCardNo"), QStringLiteral("LLock"), QStringLiteral("CardInProgress")};
}

void TOption::Load()
{
    DoorlockType = ReadProfileString(FileName, Section, QStringLiteral("DoorlockType"), QStringLiteral("IC"));
    PortName = ReadProfileString(FileName, Section, QStringLiteral("PortName"), QStringLiteral("COM1"));
    HotelId = ReadProfileString(FileName, Section, QStringLiteral("HotelId"), m_defaultHotelId);
    // Stored as a 32-bit integer, widened with its sign.
    CurrentCardNo = ReadProfileInteger(FileName, CounterSection, QStringLiteral("CurrentCardNo"), 1);
    LLock = ReadProfileBool(FileName, Section, QStringLiteral("LLock"), false);
    CardInProgress = ReadProfileString(FileName, Section, QStringLiteral("CardInProgress"), QString());
    m_cardNoteInFile = !CardInProgress.isEmpty();
}

void TOption::Save()
{
    // One rewrite of the file for the five keys: the counter is saved at
    // every card. CurrentCardNo is read under the spelling DoorLockOption;
    // section names match without regard to case, so it is written into the
    // same section, at the same place.
    QList<TProfileValue> values{{QStringLiteral("DoorlockType"), DoorlockType},
                                {QStringLiteral("PortName"), PortName},
                                {QStringLiteral("HotelId"), HotelId},
                                // The low 32 bits; the driver keeps the counter well inside them.
                                {QStringLiteral("CurrentCardNo"),
                                 QString::number(static_cast<qint32>(static_cast<quint32>(CurrentCardNo)))},
                                {QStringLiteral("LLock"), LLock ? QStringLiteral("1") : QStringLiteral("0")}};
    // The card note rides on the counter's rewrite: no sync of its own. A
    // file that never had one does not get the key.
    if (m_cardNoteInFile || !CardInProgress.isEmpty()) {
        values.append({QStringLiteral("CardInProgress"), CardInProgress});
    }
    WriteProfileStrings(FileName, Section, values);
    m_cardNoteInFile = m_cardNoteInFile || !CardInProgress.isEmpty();
}
