#pragma once
// The police device contract. Every operation has a harmless default, so a
// device overrides only what its hardware can do.

#include <QString>

// The guest identity record a police device reports. The texts are the
// device's, in its own formats; they pass unchanged into the answer.
struct TGuest {
    QString RoomNo;
    QString EnterTime;
    QString IdCardType; // kept for the device; the answer always says 11
    QString IdCardNo;
    QString Name;
    QString Nationality;
    QString GenderID; // a decimal integer
    QString Salutation; // kept for the device; the answer derives it from GenderID
    QString CountryCode;
    QString ProvinceCode;
    QString Address;
    QString Birthday;
};

class TBasePolice {
public:
    virtual ~TBasePolice() = default;

    virtual void ShowOptions() {}
    // The guest to report, or none. The record stays the device's: callers
    // read it at once and never free it.
    virtual const TGuest* GetGuest() { return nullptr; }
};
