#pragma once
// The language a console request is answered in, from its Accept-Language
// header: Chinese unless the browser prefers English. The page's catalogue
// and the API's messages come in this language; the PMS's answers, the log
// and the settings file never change with it.

#include <QByteArray>

enum class TConsoleLanguage { Chinese, English };

// The first of zh* / en* with the highest q-value; Chinese without either
// (no header, "*", anything unreadable).
TConsoleLanguage RequestLanguage(const QByteArray& acceptLanguage);

// "zh-CN" or "en": the page's lang attribute and catalogue name.
QByteArray LanguageTag(TConsoleLanguage language);
