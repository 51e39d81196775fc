#pragma once
// Every text of the console's JSON answers that a person reads, in Chinese
// and English, in one table. Texts with %1.. take their values with arg()
// at the caller.

#include "console/ConsoleLanguageUnit.h"

#include <QString>

enum class TConsoleMessage {
    // Requests the console does not take.
    NotFound,
    MethodNotAllowed,
    UnknownHost,
    OriginNotAllowed,
    JsonTypeExpected,
    LoginFirst,
    TokenWrong,
    Stopping,
    // The connection's limits.
    TooManyHeaderLines,
    NoContentEncoding,
    OnlyChunked,
    BodyTooLarge,
    HeadTooLarge,
    NotInTime,
    // Logging in and the password.
    TooManyFailedLogins, // %1 seconds
    PasswordExpected,
    WrongPassword,
    PasswordAndConfirmExpected,
    PasswordsDiffer,
    PasswordChanged,
    DefaultPasswordWarning,
    EmptyPasswordWarning,
    NoEncoderDriver,
    // The log, the card register and the test card.
    LogDayExpected,
    LogOffsetExpected,
    CardDaysExpected,
    CardLimitExpected, // %1 the highest limit
    CardOffsetExpected,
    JsonObjectExpected,
    RoomExpected,
    NotADateTime, // %1 the text
    // Settings refused.
    UnknownSettingsGroup, // %1 the group
    SettingsGroupNotObject, // %1 the group
    UnknownSetting, // %1 the key
    SettingNotEditable, // %1 the key
    SettingNotInteger, // %1 key, %2 text
    SettingNotListenAddress, // %1 key
    SettingNotIpv4, // %1 key
    SettingNotHostNames, // %1 key
    SettingFileUnreadable, // %1 key, %2 path
    SettingNotBoolean, // %1 key
    SettingOutOfRange, // %1 key, %2 lowest, %3 highest
    SettingNotText, // %1 key
    SettingHasLineBreak, // %1 key
    SettingNotAChoice, // %1 key, %2 the choices
    SettingsWouldStopStart, // %1 why
};

QString ConsoleText(TConsoleMessage message, TConsoleLanguage language);
