#pragma once
// The language of the programs' own texts. The texts in the code are the
// Chinese ones, so Chinese needs no catalogue and looks exactly as it always
// has; English comes from the catalogue compiled into the programs. What
// goes to the PMS, into the day's log, the settings file or the record
// store is never translated.

#include <QString>

// The languages a program can show.
QString ChineseLanguage(); // "zh_CN", the default
QString EnglishLanguage(); // "en"

// The language the process's locale asks for: the first of LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG that is set; English when it names English,
// Chinese otherwise.
QString LocaleLanguage();

// The language a [SysOption] Language value stands for: "en", "zh_CN", or
// "system" for the locale's. Anything else (and blank) is Chinese.
QString ResolveLanguage(const QString& setting);

// Puts the language's catalogue in force for the application (which must
// exist), before any window is made. Chinese installs nothing. False, with a
// line on stderr, when the catalogue cannot be loaded: the texts stay Chinese.
bool InstallLanguage(const QString& language);
