/*
 * Builds the --dump-settings output by loading the file through the door-lock options, the system
 * options and the console settings. It then walks the settings model in order, asking each key's
 * owner for its text. The problems and the start refusal are gathered beside that text. The
 * command prints the problems on stderr and the text on stdout, and turns a refusal into status
 * 78.
 */
#include "console/SettingsDumpUnit.h"

#include "console/ConsoleSettingsUnit.h"
#include "doorlock/OptionUnit.h"
#include "platform/StderrLine.h"
#include "settings/LogFileUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SettingsModelUnit.h"

#include <QDir>

#include <cstdio>

namespace {
constexpr int ExitConfigError = 78; // as a start refused for its settings
} // namespace

TSettingsDump DumpSettings(const QString& fileName)
{
    TSettingsDump dump;
    const TProfileText file = TProfileText::FromFile(fileName);
    // The three owners read the file as at start, each its own keys.
    TOption doorlock(fileName);
    doorlock.Load();
    TSysOption system(fileName);
    dump.Problems = system.Read(file);
    dump.Problems += CheckSettingsLayout(file, TOption::KeyNames());
    dump.Refusal = StartRefusal(file, TOption::KeyNames());
    // Its loader says its own fall-backs on stderr, as at start.
    const TConsoleSettings console = TConsoleSettings::Load(fileName);

    QString text;
    QString section;
    // A section header is written whenever a key's section differs from the previous key's, so a
    // section that comes back later in SettingKeys() gets a second header.
    for (const TSettingKey& key : SettingKeys()) {
        if (key.SectionName() != section) {
            section = key.SectionName();
            text += QLatin1Char('[') + section + QStringLiteral("]\n");
        }
        QString value;
        // Secret is tested before the owner, so a secret key shows only its state, whoever owns
        // it.
        if (key.Secret) {
            value = SecretState(file, key.Id);
        } else if (key.Owner == TSettingOwner::Doorlock) {
            value = doorlock.ValueText(key.Id);
        } else if (key.Owner == TSettingOwner::Console) {
            value = console.ValueText(key.Id);
        } else {
            value = system.ValueText(key.Id);
        }
        text += key.KeyName() + QLatin1Char('=') + value + QLatin1Char('\n');
    }
    dump.Text = text.toUtf8();
    return dump;
}

int RunDumpSettingsCommand(const QString& dataDir)
{
    const QString fileName = QDir(dataDir).filePath(QStringLiteral("Option.ini"));
    const TSettingsDump dump = DumpSettings(fileName);
    for (const TSettingsProblem& problem : dump.Problems) WriteStderrLine(problem.Priority, problem.Message);
    std::fwrite(dump.Text.constData(), 1, size_t(dump.Text.size()), stdout);
    std::fflush(stdout);
    // The problems alone never change the status; only a refusal does, so a file with warnings
    // still exits 0.
    return dump.Refusal.isEmpty() ? 0 : ExitConfigError;
}
