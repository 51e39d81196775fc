#include "console/ConsoleSettingsUnit.h"

#include "platform/Conversions.h"
#include "settings/LogFileUnit.h"
#include "settings/ProfileFileUnit.h"

#include <QRegularExpression>

#include <arpa/inet.h>


namespace {
const QString Section = QStringLiteral("SysOption");

void ReportBadSetting(TLogFile* log, const QString& key, const QString& value, const QString& fallback)
{
    ReportProblem(log, TLinePriority::Warning,
                  QStringLiteral("Option.ini [SysOption] %1=%2 无效,使用默认值%3").arg(key, value, fallback));
}
} // namespace

bool IsIpv4Address(const QString& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.toLatin1().constData(), &address) == 1 && text == text.trimmed();
}

bool ParseConsoleHosts(const QString& text, QStringList& hosts)
{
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
    TConsoleSettings settings;
    const QString portText = ReadProfileString(fileName, Section, QStringLiteral("ConsolePort"), QString());
    if (!portText.isEmpty()) {
        int port = 0;
        if (TryStrToInt(portText, port) && port >= 0 && port <= 65535) {
            settings.Port = port;
        } else {
            ReportBadSetting(log, QStringLiteral("ConsolePort"), portText, QString::number(DefaultPort));
        }
    }
    const QString address = ReadProfileString(fileName, Section, QStringLiteral("ConsoleAddress"), QString());
    if (!address.isEmpty()) {
        if (IsIpv4Address(address)) {
            settings.Address = address;
        } else {
            ReportBadSetting(log, QStringLiteral("ConsoleAddress"), address, settings.Address);
        }
    }
    const QString hosts = ReadProfileString(fileName, Section, QStringLiteral("ConsoleHosts"), QString());
    if (!ParseConsoleHosts(hosts, settings.Hosts)) {
        ReportBadSetting(log, QStringLiteral("ConsoleHosts"), hosts, QString());
    }
    settings.Certificate = ReadProfileString(fileName, Section, QStringLiteral("ConsoleCertificate"), QString());
    settings.Key = ReadProfileString(fileName, Section, QStringLiteral("ConsoleKey"), QString());
    return settings;
}

bool TConsoleSettings::Loopback() const
{
    return Address.startsWith(QLatin1String("127."));
}
