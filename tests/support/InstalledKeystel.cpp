/*
 * Installs the built program, its libraries and a fresh Client.mdb in a test's "app/" folder, lays
 * Option.ini there, starts the program headless through QProcess and reads its single log back.
 * WaitForListener polls a loopback port until something accepts.
 */
#include "InstalledKeystel.h"

#include "platform/TextCodec.h"

#include "ClientDb.h"
#include "FileContents.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

TInstalledKeystel::TInstalledKeystel(const TestFolder& folder, const QString& program)
    : m_dir(folder.File(QStringLiteral("app"))), m_program(program)
{
    QDir().mkpath(m_dir);
    for (const QString& name : {program, QStringLiteral("libV9RFL32.so"), QStringLiteral("libRFL32.so"),
                                QStringLiteral("libkeystel-console-http.so")}) {
        // QFile::copy refuses to overwrite, so a folder already holding these files fails the
        // test.
        EXPECT_TRUE(QFile::copy(BuiltFile(name), File(name))) << name.toStdString();
    }
    // Only the owner's read, write and execute bits are left on the program.
    QFile::setPermissions(File(program), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An empty database of the test's own: the one in build/bin holds the
    // records of whatever a developer ran there.
    LayClientDb(File(QStringLiteral("Client.mdb")));
}

QString TInstalledKeystel::File(const QString& name) const
{
    return QDir(m_dir).filePath(name);
}

void TInstalledKeystel::LayOptionIni(const QString& text) const
{
    // No operator console unless the test asks for one: the programs of
    // tests running at once would otherwise all want its default port.
    QString laid = text;
    // Any mention counts, whatever its case, even inside another key's value.
    if (!laid.contains(QLatin1String("ConsolePort"), Qt::CaseInsensitive)) {
        const QString section = QStringLiteral("[SysOption]\r\n");
        const qsizetype at = laid.indexOf(section, 0, Qt::CaseInsensitive);
        if (at >= 0) {
            // Example: "[SysOption]\r\nDoorlockPortNo=5\r\n" becomes
            // "[SysOption]\r\nConsolePort=0\r\nDoorlockPortNo=5\r\n"; text without the section
            // gets the section and key prepended.
            laid.insert(at + section.size(), QStringLiteral("ConsolePort=0\r\n"));
        } else {
            laid.prepend(section + QStringLiteral("ConsolePort=0\r\n"));
        }
    }
    // toLatin1 writes one byte per character, so the text must stay within Latin-1.
    SetFileBytes(File(QStringLiteral("Option.ini")), laid.toLatin1());
}

void TInstalledKeystel::Start(QProcess& process, std::function<void()> childSetup) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    if (childSetup) process.setChildProcessModifier(childSetup);
    process.start(File(m_program), {});
    EXPECT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
}

QString TInstalledKeystel::Log() const
{
    const QStringList logs = QDir(m_dir).entryList({QStringLiteral("*.LOG")});
    // With no log or several, the result is empty rather than any one of them.
    if (logs.size() != 1) return QString();
    return FromAnsi(FileBytes(File(logs.first())));
}

bool WaitForListener(std::uint16_t port)
{
    // Up to 200 tries of at most 100 ms connecting and 50 ms sleep: 200 × 150 ms = 30 s at most; a
    // refused connection returns sooner.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(100)) return true;
        QThread::msleep(50);
    }
    return false;
}
