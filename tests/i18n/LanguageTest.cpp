// Which language a Language setting and the locale stand for.

#include "i18n/LanguageUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets the four locale variables for one case and puts them back after.
class LocaleGuard {
public:
    // The constructor saves each variable's current value before overwriting it, so the destructor
    // can restore it; a null argument unsets the variable instead of setting it to an empty
    // string.
    LocaleGuard(const char* language, const char* all, const char* messages, const char* lang)
    {
        for (int i = 0; i < 4; ++i) {
            const char* old = std::getenv(Names[i]);
            // An unset variable is stored as nullopt, kept apart from an empty value, so the
            // destructor unsets it again rather than leaving a blank variable behind.
            m_old[i] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        Set(0, language);
        Set(1, all);
        Set(2, messages);
        Set(3, lang);
    }
    ~LocaleGuard()
    {
        // Restores in the same index order as Names; a nullopt entry unsets the variable.
        for (int i = 0; i < 4; ++i) Set(i, m_old[i] ? m_old[i]->c_str() : nullptr);
    }

private:
    static void Set(int i, const char* value)
    {
        // The overwrite flag of 1 replaces any value already present.
        if (value) ::setenv(Names[i], value, 1);
        else ::unsetenv(Names[i]);
    }
    // The order matches the constructor's parameters and the priority the first test's rows
    // follow: LANGUAGE, then LC_ALL, then LC_MESSAGES, then LANG.
    static constexpr const char* Names[4] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> m_old[4];
};

TEST(LanguageTest, TheLocaleAsksForEnglishOnlyWhenItsFirstSetVariableNamesEnglish)
{
    // From the rows, the first non-blank variable in Names order decides, and only the first
    // colon-separated entry of LANGUAGE counts; values such as "eng" or "C.UTF-8" fall back to
    // zh_CN, as does an empty environment.
    const struct {
        const char *Language, *All, *Messages, *Lang;
        const char* Expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "zh_CN"},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", "en"},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "zh_CN"},
        {nullptr, nullptr, nullptr, "C.UTF-8", "zh_CN"},
        {nullptr, nullptr, nullptr, "eng", "zh_CN"},
        {nullptr, nullptr, "en_GB", "zh_CN.UTF-8", "en"},
        {nullptr, "zh_TW.UTF-8", "en_GB", "en_US", "zh_CN"},
        {"en:zh_CN", "zh_CN.UTF-8", nullptr, nullptr, "en"},
        {"zh_CN:en", "en_US.UTF-8", nullptr, nullptr, "zh_CN"},
        {"", nullptr, nullptr, "en", "en"}, // a blank variable counts as unset
    };
    for (const auto& c : cases) {
        // The guard lives for one iteration only, so each row starts from its own four values and
        // the test process gets its environment back afterwards.
        const LocaleGuard guard(c.Language, c.All, c.Messages, c.Lang);
        // Unset variables print as "-", so a failure shows exactly which row broke.
        EXPECT_EQ(LocaleLanguage(), QLatin1String(c.Expected))
            << (c.Language ? c.Language : "-") << ' ' << (c.All ? c.All : "-") << ' '
            << (c.Messages ? c.Messages : "-") << ' ' << (c.Lang ? c.Lang : "-");
    }
}

TEST(LanguageTest, TheSettingNamesTheLanguageOrDefersToTheLocale)
{
    // LANG alone asks for English, so the rows below show which settings defer to the locale: only
    // "system" gives en here, while an empty setting and an unknown code such as "fr" give zh_CN.
    const LocaleGuard guard(nullptr, nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(ResolveLanguage(QString()), QLatin1String("zh_CN"));
    EXPECT_EQ(ResolveLanguage(QStringLiteral("zh_CN")), QLatin1String("zh_CN"));
    EXPECT_EQ(ResolveLanguage(QStringLiteral("en")), QLatin1String("en"));
    EXPECT_EQ(ResolveLanguage(QStringLiteral("system")), QLatin1String("en"));
    EXPECT_EQ(ResolveLanguage(QStringLiteral("fr")), QLatin1String("zh_CN"));
}

} // namespace
