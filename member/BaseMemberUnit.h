#pragma once
// The member-card device contract. Every operation has a harmless default
// (nothing, or false), so a device overrides only what its hardware can do.
// The channel number selects the card kind: -1 the hotel's own member card,
// 11 the alliance card; any other integer is passed on as it came.

#include <QString>

class TBaseMember {
public:
    virtual ~TBaseMember() = default;

    virtual void ShowOptions() {}
    virtual bool Open() { return false; }
    virtual bool Close() { return false; }
    // A further operation of the device that this system never calls; its
    // meaning is the device's.
    virtual void Reserved() {}
    virtual void Beep() {}
    // True when the card was written. The second to fourth texts are the
    // device's affair; the system only passes them on.
    virtual bool WriteMemberCard(const QString& CardNo, const QString& Text2, const QString& Text3,
                                 const QString& Text4, int Channel)
    {
        (void)CardNo, (void)Text2, (void)Text3, (void)Text4, (void)Channel;
        return false;
    }
    // True when a card was read. The outputs start empty; one the device
    // leaves alone reads as empty.
    virtual bool ReadMemberCard(bool Flag, QString& CardNo, QString& Password, QString& ExpireDate,
                                QString& GuestName, QString& Score, int Channel)
    {
        (void)Flag, (void)CardNo, (void)Password, (void)ExpireDate, (void)GuestName, (void)Score, (void)Channel;
        return false;
    }
};
