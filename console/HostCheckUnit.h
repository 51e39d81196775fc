#pragma once
// The Host header a console request must carry: the console's own address,
// "localhost", or one of the ConsoleHosts names (the port, if any, is not
// looked at). Anything else is a page of another site reaching the console
// through a name that resolves to it (DNS rebinding), and gets 421.

#include <QByteArray>
#include <QString>
#include <QStringList>

bool HostAllowed(const QByteArray& hostHeader, const QString& address, const QStringList& hosts);

// The Origin header of a request to the console, when a browser sent one:
// the console's own origin, "scheme://name[:port]", with the scheme it
// serves, the port it serves (or none for the scheme's default) and one of
// the names the Host check takes. Anything else ("null" included) is a page
// of another site, or of another port of this host.
bool OriginAllowed(const QByteArray& origin, bool secure, int port, const QString& address, const QStringList& hosts);
