#pragma once
// The door-lock settings: hotel identifier, deadbolt switch, encoder port
// name, driver kind and the card counter, kept in section DoorlockOption of
// Option.ini. The system settings keep four keys of their own in the same
// section; each object reads and writes only its own keys.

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

    // Stores the path and reads nothing yet.
    explicit TOption(const QString& fileName, const QString& defaultHotelId = DefaultHotelId());

    // Reads the five keys; an absent or unreadable key takes its default.
    void Load();
    // Writes the five keys in order. Throws EWriteError.
    void Save();

    // The keys these settings read, all of section DoorlockOption.
    static QStringList KeyNames();

    // The deployment's hotel identifier (a build setting).
    static QString DefaultHotelId();

private:
    QString m_defaultHotelId;
};
