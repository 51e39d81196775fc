#include "TestProcess.h"

#include "ClientDb.h"
#include "TestSupport.h"

#include "platform/DateTime.h"

#include <QFile>

namespace {

// Lays the folder's Client.mdb first, when there is none: the wiring opens it.
QString PreparedFolder(const TestFolder& folder)
{
    const QString database = folder.File(QStringLiteral("Client.mdb"));
    if (!QFile::exists(database)) LayClientDb(database);
    return folder.Path();
}

} // namespace

TTestProcess::TTestProcess(const TestFolder& folder)
    : TKeystelProcess(PreparedFolder(folder), EncodeDateTime(2024, 5, 1), QStringLiteral("admin"))
{
}
