#include "platform/ErrorDisplay.h"

#include "platform/MessageBox.h"

#include <QApplication>
#include <cstdio>

namespace {

QString& Title()
{
    static QString title;
    return title;
}

} // namespace

void SetApplicationTitle(const QString& title)
{
    Title() = title;
}

QString ApplicationTitle()
{
    return Title().isEmpty() ? QCoreApplication::applicationName() : Title();
}

void ShowError(const QString& message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    MessageBox::Critical(QApplication::activeWindow(), ApplicationTitle(), message);
}
