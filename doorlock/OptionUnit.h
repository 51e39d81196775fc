#pragma once
// The door-lock settings: hotel identifier, deadbolt switch, encoder port
// name, driver kind and the card counter, kept in section DoorlockOption of
// Option.ini. The system settings keep four keys of their own in the same
// section; each object reads and writes only its own keys.

#include "settings/SettingsModelUnit.h"

#include <QString>
#include <QStringList>

class TOption {
public:
    QString DoorlockType;
    QString FileName;
    QString PortName;
    QString HotelId;
    bool LLock = false;
    qint64 CurrentCardNo = 1;
    // The note of the card being written (key CardInProgress), saved with
    // the counter; empty when none. The driver's, not an operator's setting.
    QString CardInProgress;

    // Stores the path and reads nothing yet.
    explicit TOption(const QString& fileName, const QString& defaultHotelId = DefaultHotelId());

    // Reads the five keys and the card note; an absent or unreadable key
    // takes its default.
    void Load();
    // Writes the five keys in order, and the card note once there has been
    // one. Throws EWriteError.
    void Save();

    // The value of one of these settings' keys as the file holds it.
    QString ValueText(TSettingId id) const;

    // Sets one of the keys the operator may change (PortName, HotelId,
    // LLock) from its text as the file holds it; others are left alone.
    void SetValueText(TSettingId id, const QString& text);

    // The keys these settings read, all of section DoorlockOption.
    static QStringList KeyNames();

    // The deployment's hotel identifier (a build setting).
    static QString DefaultHotelId();

private:
    QString m_defaultHotelId;
    bool m_cardNoteInFile = false;
};
