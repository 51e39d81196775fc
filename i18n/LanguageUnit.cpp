/*
 * Maps a language setting or the process locale to one of two language codes and, for English
 * only, loads the compiled-in catalogue as an application translator. ResolveLanguage turns a
 * setting into a code, deferring to LocaleLanguage for "system", and InstallLanguage acts on that
 * code once the application object exists.
 */
#include "i18n/LanguageUnit.h"

#include "platform/StderrLine.h"

#include <QCoreApplication>
#include <QTranslator>

QString ChineseLanguage()
{
    return QStringLiteral("zh_CN");
}

QString EnglishLanguage()
{
    return QStringLiteral("en");
}

QString LocaleLanguage()
{
    // The first variable with a non-empty value decides, even when it names neither language. With
    // only LANG="en_US.UTF-8" set, "en_US.UTF-8" starts with "en_" and gives English, while
    // LC_ALL="C" gives Chinese.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (value.isEmpty()) continue;
        // LANGUAGE is a list of preferences ("en_GB:en"): its first one rules.
        const QString first = value.section(QLatin1Char(':'), 0, 0);
        const bool english = first == QLatin1String("en") || first.startsWith(QLatin1String("en_"))
                             || first.startsWith(QLatin1String("en."));
        return english ? EnglishLanguage() : ChineseLanguage();
    }
    return ChineseLanguage();
}

QString ResolveLanguage(const QString& setting)
{
    const QString value = setting.trimmed();
    if (value.compare(QLatin1String("system"), Qt::CaseInsensitive) == 0) return LocaleLanguage();
    if (value.compare(EnglishLanguage(), Qt::CaseInsensitive) == 0) return EnglishLanguage();
    return ChineseLanguage();
}

bool InstallLanguage(const QString& language)
{
    if (language != EnglishLanguage()) return true;
    // Owned by the application: it lives as long as the texts it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/keystel_en.qm"))) {
        WriteStderrLine(TLinePriority::Warning, QStringLiteral("The English catalogue could not be loaded; the texts stay Chinese"));
        // The translator has the application as parent, and deleting it also detaches it from that
        // parent.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
