/*
 * Reads each console key as written from Option.ini, then either takes it or logs it and keeps the
 * default. Port and address fall back to the struct's defaults, while a bad hosts list leaves
 * Hosts empty. ValueText turns the values in force back into the text the file would hold.
 */
#include "console/ConsoleSettingsUnit.h"

#include "platform/Conversions.h"
#include "settings/LogFileUnit.h"
#include "settings/ProfileFileUnit.h"
#include "settings/SettingsModelUnit.h"

#include <QRegularExpression>

#include <arpa/inet.h>


namespace {
// The value as written, blank when absent.
QString Given(const TProfileText& text, TSettingId id)
{
    const TSettingKey& key = Setting(id);
    return text.ReadString(key.SectionName(), key.KeyName(), QString());
}

void ReportBadSetting(TLogFile* log, TSettingId id, const QString& value, const QString& fallback)
{
    const TSettingKey& key = Setting(id);
    ReportProblem(log, TLinePriority::Warning,
                  QStringLiteral("Option.ini [%1] %2=%3 无效,使用默认值%4")
                      .arg(key.SectionName(), key.KeyName(), value, fallback));
}
} // namespace

bool IsIpv4Address(const QString& text)
{
    in_addr address{};
    // Besides the dotted form inet_pton requires, the trimmed comparison refuses blanks around the
    // address.
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1 && text == text.trimmed();
}

bool ParseConsoleHosts(const QString& text, QStringList& hosts)
{
    // A name has 1 to 253 characters, starting and ending with a letter or digit, with dots and
    // dashes only inside. Example: "Console.Example, ops" gives console.example and ops, while
    // "a_b" fails and empties the list.
    static const QRegularExpression name(QStringLiteral("^[a-z0-9]([a-z0-9.-]{0,251}[a-z0-9])?$"));
    hosts.clear();
    for (const QString& part : text.toLower().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        if (!name.match(part).hasMatch()) {
            hosts.clear();
            return false;
        }
        hosts.append(part);
    }
    return true;
}

TConsoleSettings TConsoleSettings::Load(const QString& fileName, TLogFile* log)
{
    using K = TSettingId;
    const TProfileText text = TProfileText::FromFile(fileName);
    TConsoleSettings settings;
    const QString portText = Given(text, K::ConsolePort);
    // Blank means absent: the default stays and nothing is reported.
    if (!portText.isEmpty()) {
        int port = 0;
        const TSettingKey& key = Setting(K::ConsolePort);
        if (TryStrToInt(portText, port) && port >= key.Lowest && port <= key.Highest) {
            settings.Port = port;
        } else {
            ReportBadSetting(log, K::ConsolePort, portText, SettingText(settings.Port));
        }
    }
    const QString address = Given(text, K::ConsoleAddress);
    if (!address.isEmpty()) {
        if (IsIpv4Address(address)) {
            settings.Address = address;
        } else {
            ReportBadSetting(log, K::ConsoleAddress, address, settings.Address);
        }
    }
    const QString hosts = Given(text, K::ConsoleHosts);
    // Blank text splits into no names and succeeds with an empty list; one bad name empties Hosts
    // and is reported with an empty default.
    if (!ParseConsoleHosts(hosts, settings.Hosts)) {
        ReportBadSetting(log, K::ConsoleHosts, hosts, QString());
    }
    settings.Certificate = ReadTextSetting(text, K::ConsoleCertificate);
    settings.Key = ReadTextSetting(text, K::ConsoleKey);
    return settings;
}

QString TConsoleSettings::ValueText(TSettingId id) const
{
    switch (id) {
    case TSettingId::ConsolePort: return SettingText(Port);
    case TSettingId::ConsoleAddress: return Address;
    case TSettingId::ConsoleHosts: return Hosts.join(QStringLiteral(", "));
    case TSettingId::ConsoleCertificate: return Certificate;
    case TSettingId::ConsoleKey: return Key;
    default: break;
    }
    return QString(); // not one of the console's keys
}

bool TConsoleSettings::Loopback() const
{
    // Any address beginning "127." counts as loopback, judged by the prefix alone.
    return Address.startsWith(QLatin1String("127."));
}
