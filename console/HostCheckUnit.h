#pragma once
// The Host header a console request must carry: the console's own address,
// "localhost", or one of the ConsoleHosts names (the port, if any, is not
// looked at). Anything else is a page of another site reaching the console
// through a name that resolves to it (DNS rebinding), and gets 421.

#include <QByteArray>
#include <QString>
#include <QStringList>

bool HostAllowed(const QByteArray& hostHeader, const QString& address, const QStringList& hosts);
