#include "console/HostCheckUnit.h"

bool HostAllowed(const QByteArray& hostHeader, const QString& address, const QStringList& hosts)
{
    QString host = QString::fromLatin1(hostHeader).trimmed().toLower();
    if (host.startsWith(QLatin1Char('['))) {
        // An IPv6 literal: the console listens on IPv4 only.
        return false;
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString port = host.mid(colon + 1);
        bool isNumber = false;
        port.toUShort(&isNumber);
        if (!isNumber && !port.isEmpty()) return false;
        host.truncate(colon);
    }
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty()) return false;
    return host == QLatin1String("localhost") || host == address || hosts.contains(host);
}
