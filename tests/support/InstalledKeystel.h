#pragma once
// A built server program installed in a test's own folder ("app/" in a
// TestFolder): the program (keystel-server, the daemon, unless another is
// named), its encoder libraries, the console's HTTP module and an empty Client.mdb, as an installation
// would have them, with an Option.ini the test lays. The program is started
// with no display (the window program on Qt's offscreen platform) and
// talked to over TCP.

#include <QProcess>
#include <QString>

#include <cstdint>
#include <functional>

class TestFolder;

class TInstalledKeystel {
public:
    // Copies the built files into the folder's "app/" (fails the test when
    // one cannot be copied).
    explicit TInstalledKeystel(const TestFolder& folder, const QString& program = QStringLiteral("keystel-server"));

    // A file of the installation.
    QString File(const QString& name) const;
    // Makes Option.ini hold exactly this text, and ConsolePort=0 in
    // [SysOption] unless the text names ConsolePort (no console).
    void LayOptionIni(const QString& text) const;
    // Starts the program headless. `childSetup`, when given, runs in the
    // child between fork and exec (e.g. to set a resource limit).
    void Start(QProcess& process, std::function<void()> childSetup = {}) const;
    // The day's log as text; empty when there is no log (or more than one).
    QString Log() const;

private:
    QString m_dir;
    QString m_program;
};

// Waits (up to about 30 s) until something accepts connections on the
// loopback port.
bool WaitForListener(std::uint16_t port);
