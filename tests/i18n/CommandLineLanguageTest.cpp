// The command-line tools run as a user runs them, with the locale (and for
// keystel-server its Option.ini) set: their help and their errors come in the
// language asked for, with what they fill in still in place.

#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace {

// One run of a tool and what its help or error output must and must not contain.
struct TToolCase {
    const char* Tool;
    QStringList Arguments;
    QStringList Locale;    // NAME=VALUE, on top of a locale with none of them set
    const char* Language;  // [SysOption] Language for keystel-server; nullptr: no Option.ini
    int ExitCode;
    bool OnStdout;         // else on stderr
    const char* Expected;  // UTF-8
    const char* NotExpected;
};

// ExitCode stays -1 unless the tool exits normally, so a crash cannot pass as any expected code.
struct TToolRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TToolRun RunTool(const TestFolder& folder, const TToolCase& c)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's own locale variables are removed so only the case's settings decide the
    // language.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) environment.remove(QString::fromLatin1(name));
    for (const QString& setting : c.Locale) {
        // Splits at the first '=' only; everything after it is the value.
        environment.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    }
    // The tools look for Option.ini in this folder, and the encoder state is kept there too, so
    // cases share nothing.
    environment.insert(QStringLiteral("KEYSTEL_DATA_DIR"), folder.Path());
    environment.insert(QStringLiteral("ENCODER_SIM_STATE"), folder.EncoderState());

    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(BuiltFile(QString::fromLatin1(c.Tool)), c.Arguments);
    EXPECT_TRUE(tool.waitForFinished(60000)) << c.Tool;
    TToolRun run;
    // After a crash exitCode means nothing, so it is only taken for a normal exit.
    if (tool.exitStatus() == QProcess::NormalExit) run.ExitCode = tool.exitCode();
    run.Out = QString::fromUtf8(tool.readAllStandardOutput());
    run.Err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

// Only LANG=C.UTF-8 names no English, so the cases using it expect Chinese.
const QString Utf8 = QStringLiteral("LANG=C.UTF-8");
const QString EnglishFirst = QStringLiteral("LANGUAGE=en_GB:zh_CN");
const QString EnglishAll = QStringLiteral("LC_ALL=en_US.UTF-8");
const QString ChineseAll = QStringLiteral("LC_ALL=zh_CN.UTF-8");

TEST(CommandLineLanguageTest, HelpAndErrorsFollowTheLocaleOrTheSettingsFile)
{
    // The cases show LANGUAGE outranking LC_ALL: LANGUAGE=zh_CN:en with LC_ALL English gives
    // Chinese. For keystel-server, Language "en" or "zh_CN" overrides the locale, an empty value
    // gives Chinese, and "system" or no file follows the locale.
    const TToolCase cases[] = {
        // keystel-pms and the encoder tool: the locale alone, Chinese unless it names English.
        {"keystel-pms", {QStringLiteral("--help")}, {Utf8}, nullptr, 0, true, "用法: keystel-pms", "Usage"},
        {"keystel-pms", {QStringLiteral("--help")}, {Utf8, EnglishFirst}, nullptr, 0, true, "Usage: keystel-pms", "用法"},
        {"keystel-pms", {QStringLiteral("shout")}, {EnglishAll}, nullptr, 2, false, "unknown verb 'shout'", "未知"},
        {"keystel-pms", {QStringLiteral("shout")}, {EnglishAll, QStringLiteral("LANGUAGE=zh_CN:en")}, nullptr, 2, false,
         "未知的动作 'shout'", "unknown"},
        {"keystel-pms", {QStringLiteral("issue"), QStringLiteral("--building"), QStringLiteral("1"),
                         QStringLiteral("--floor"), QStringLiteral("1"), QStringLiteral("--room"), QStringLiteral("1"),
                         QStringLiteral("--checkin-date"), QStringLiteral("17.12.2026")},
         {EnglishAll}, nullptr, 2, false, "--checkin-date '17.12.2026' is not a date", nullptr},
        // Qt's parser's own mistakes, in the tool's language too.
        {"keystel-pms", {QStringLiteral("read"), QStringLiteral("--bogus")}, {ChineseAll}, nullptr, 2, false,
         "未知选项: bogus", "Unknown"},
        {"keystel-pms", {QStringLiteral("read"), QStringLiteral("--bogus")}, {EnglishAll}, nullptr, 2, false,
         "unknown option: bogus", "未知"},
        {"keystel-pms", {QStringLiteral("read"), QStringLiteral("--port")}, {ChineseAll}, nullptr, 2, false,
         "--port 缺少取值", "Missing"},
        {"keystel-pms", {QStringLiteral("read"), QStringLiteral("--copy=1")}, {EnglishAll}, nullptr, 2, false,
         "--copy takes no value", "不取值"},
        {"keystel-encoder-sim", {QStringLiteral("--help")}, {ChineseAll}, nullptr, 0, true, "用法: keystel-encoder-sim",
         "Usage"},
        {"keystel-encoder-sim", {QStringLiteral("--help")}, {QStringLiteral("LC_MESSAGES=en_US.UTF-8")}, nullptr, 0, true,
         "Usage: keystel-encoder-sim", "用法"},
        {"keystel-encoder-sim", {QStringLiteral("fail"), QStringLiteral("bogus")}, {Utf8}, nullptr, 2, false,
         "未知的 OP 'bogus'", "unknown"},
        {"keystel-encoder-sim", {QStringLiteral("fail"), QStringLiteral("bogus")}, {EnglishFirst}, nullptr, 2, false,
         "unknown OP 'bogus'", "未知"},
        // keystel-server: the settings file's Language rules the locale when the file is there.
        {"keystel-server", {QStringLiteral("--help")}, {Utf8}, "en", 0, true, "Usage: keystel-server", "用法"},
        {"keystel-server", {QStringLiteral("--help")}, {EnglishAll}, "zh_CN", 0, true, "用法: keystel-server", "Usage"},
        {"keystel-server", {QStringLiteral("--help")}, {EnglishAll}, "", 0, true, "用法: keystel-server", "Usage"},
        {"keystel-server", {QStringLiteral("--help")}, {EnglishAll}, "system", 0, true, "Usage: keystel-server", "用法"},
        {"keystel-server", {QStringLiteral("--help")}, {EnglishAll}, nullptr, 0, true, "Usage: keystel-server", "用法"},
        {"keystel-server", {QStringLiteral("--help")}, {Utf8}, nullptr, 0, true, "用法: keystel-server", "Usage"},
        {"keystel-server", {QStringLiteral("--bogus")}, {Utf8}, "en", 2, false, "Usage: keystel-server", "用法"},
        {"keystel-server", {QStringLiteral("--bogus")}, {EnglishFirst}, "zh_CN", 2, false, "用法: keystel-server", "Usage"},
    };
    for (const TToolCase& c : cases) {
        // A fresh folder for each case, so one case's Option.ini cannot reach the next.
        const TestFolder folder;
        if (c.Language) {
            QFile options(folder.File(QStringLiteral("Option.ini")));
            ASSERT_TRUE(options.open(QIODevice::WriteOnly));
            // Written with CRLF line ends under the [SysOption] section the server reads.
            options.write(QByteArray("[SysOption]\r\nLanguage=") + c.Language + "\r\n");
        }
        const TToolRun run = RunTool(folder, c);
        const std::string where = std::string(c.Tool) + " " + c.Arguments.join(QLatin1Char(' ')).toStdString() + " with "
                                  + c.Locale.join(QLatin1Char(' ')).toStdString() + ", Language="
                                  + (c.Language ? c.Language : "(no file)");
        EXPECT_EQ(run.ExitCode, c.ExitCode) << where << "\n" << run.Err.toStdString();
        // Help goes to stdout; errors, including the server's usage after a bad option, go to
        // stderr.
        const QString& shown = c.OnStdout ? run.Out : run.Err;
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.Expected))) << where << " printed:\n" << shown.toStdString();
        if (c.NotExpected) {
            EXPECT_FALSE(shown.contains(QString::fromUtf8(c.NotExpected))) << where << " printed:\n" << shown.toStdString();
        }
    }
}

} // namespace
