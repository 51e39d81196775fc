#include "console/HostCheckUnit.h"

bool HostAllowed(const QByteArray& hostHeader, const QString& address, const QStringList& hosts)
{
    QString host = QString::fromLatin1(hostHeader.trimmed()).toLower(); // ASCII blanks only
    if (host.startsWith(QLatin1Char('['))) {
        // An IPv6 literal: the console listens on IPv4 only.
        return false;
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        // Digits only, checked one by one: a number parser could stop at a
        // zero character and let what follows it through.
        const QString port = host.mid(colon + 1);
        if (port.size() > 5) return false;
        for (const QChar c : port) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        }
        host.truncate(colon);
    }
    if (host.endsWith(QLatin1Char('.'))) host.chop(1);
    if (host.isEmpty()) return false;
    return host == QLatin1String("localhost") || host == address || hosts.contains(host);
}

bool OriginAllowed(const QByteArray& origin, bool secure, int port, const QString& address, const QStringList& hosts)
{
    const QByteArray scheme = secure ? "https://" : "http://";
    if (!origin.startsWith(scheme)) return false;
    const QByteArray hostAndPort = origin.mid(scheme.size());
    if (hostAndPort.isEmpty() || hostAndPort.contains('/')) return false;
    // A browser leaves out the scheme's default port: spelt out here, so
    // that the Host check below sees one.
    const qsizetype colon = hostAndPort.lastIndexOf(':');
    const QByteArray portText = colon < 0 ? QByteArray(secure ? "443" : "80") : hostAndPort.mid(colon + 1);
    if (portText != QByteArray::number(port)) return false;
    // The name alone: no second port, and none of the blanks the Host check
    // forgives (a browser sends an origin exactly).
    const QByteArray name = colon < 0 ? hostAndPort : hostAndPort.left(colon);
    for (const char c : name) {
        if (c == ':' || static_cast<unsigned char>(c) <= ' ') return false;
    }
    return HostAllowed(name, address, hosts);
}
