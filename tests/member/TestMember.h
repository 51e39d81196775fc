#pragma once
// A member-card device for the tests: records every call and answers as told.

#include "member/BaseMemberUnit.h"
#include "platform/Errors.h"

#include <QString>
#include <QStringList>

class TTestMember : public TBaseMember {
public:
    // How the device answers.
    bool Result = true;
    // What ReadMemberCard leaves in its outputs; a null text leaves that
    // output alone.
    QString CardNoOut, PasswordOut, ExpireDateOut, GuestNameOut, ScoreOut;
    // Raised by Beep when set.
    QString BeepError;

    // What it was asked, one entry a call: "Open", "Write(card|2|3|4|channel)",
    // "Read(flag|channel)", ...
    QStringList Calls;

    void ShowOptions() override { Calls << QStringLiteral("ShowOptions"); }
    bool Open() override
    {
        Calls << QStringLiteral("Open");
        return Result;
    }
    bool Close() override
    {
        Calls << QStringLiteral("Close");
        return Result;
    }
    void Beep() override
    {
        Calls << QStringLiteral("Beep");
        if (!BeepError.isEmpty()) throw EKeystelError(BeepError);
    }
    bool WriteMemberCard(const QString& cardNo, const QString& text2, const QString& text3, const QString& text4,
                         int channel) override
    {
        Calls << QStringLiteral("Write(%1|%2|%3|%4|%5)").arg(cardNo, text2, text3, text4).arg(channel);
        return Result;
    }
    bool ReadMemberCard(bool flag, QString& cardNo, QString& password, QString& expireDate, QString& guestName,
                        QString& score, int channel) override
    {
        Calls << QStringLiteral("Read(%1|%2)").arg(flag ? QStringLiteral("true") : QStringLiteral("false")).arg(channel);
        // The outputs must come in empty.
        if (!cardNo.isEmpty() || !password.isEmpty() || !expireDate.isEmpty() || !guestName.isEmpty() || !score.isEmpty()) {
            Calls << QStringLiteral("outputs not empty");
        }
        if (!CardNoOut.isNull()) cardNo = CardNoOut;
        if (!PasswordOut.isNull()) password = PasswordOut;
        if (!ExpireDateOut.isNull()) expireDate = ExpireDateOut;
        if (!GuestNameOut.isNull()) guestName = GuestNameOut;
        if (!ScoreOut.isNull()) score = ScoreOut;
        return Result;
    }
};
